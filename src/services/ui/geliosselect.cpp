/*
 * Gelios's selection dialog. Searches run the Gelios search thread with the key file's lines, and
 * a picked entry is named by its title rather than by its hint.
 */
#include "services/ui/geliosselect.h"

#include <QListWidgetItem>

namespace vnt {

TForm_GeliosAPI::TForm_GeliosAPI(const ServiceHost &host, QStringList keyLines, QWidget *parent)
    : TForm_ObjectSelect(ServiceKind::Gelios, host, parent), m_keyLines(std::move(keyLines))
{
    setObjectName(QStringLiteral("Form_GeliosAPI"));
    // The search starts in the derived constructor so that the virtual createSearch resolves to
    // the Gelios override.
    startSearch(false);
}

QThread *TForm_GeliosAPI::createSearch(int generation)
{
    return new TThread_FindObjGelios(this, generation, m_keyLines, m_host.programDir ? m_host.programDir() : QString());
}

// As in the base dialog, the ID is the entry's tag written as a decimal number; only the source of
// the name differs.
ServiceSelection TForm_GeliosAPI::selectionOf(const QListWidgetItem *item) const
{
    // The hint holds the device text: the name comes from the title.
    return {QString::number(item->data(RoleTag).toLongLong()), item->data(RoleTitle).toString()};
}

} // namespace vnt
