/*
 * Fort Monitor's selection dialog. It keeps the key file's lines and passes them, with no address,
 * to the shared search thread each time a search starts.
 */
#include "services/ui/fortmonitorselect.h"

#include "services/ui/vnt_api_w.h"

namespace vnt {

TForm_FortAPI::TForm_FortAPI(const ServiceHost &host, QStringList keyLines, QWidget *parent)
    : TForm_ObjectSelect(ServiceKind::FortMonitor, host, parent), m_keyLines(std::move(keyLines))
{
    setObjectName(QStringLiteral("Form_FortAPI"));
    // The search starts here rather than in the base constructor because createSearch is virtual:
    // only after the base part is built does the call reach this class's override.
    startSearch(false);
}

QThread *TForm_FortAPI::createSearch(int generation)
{
    // The server comes from the key file (line 3).
    return new TThread_FindObjAPI(ServiceKind::FortMonitor, this, generation, m_keyLines, QString(),
                                  m_host.programDir ? m_host.programDir() : QString());
}

} // namespace vnt
