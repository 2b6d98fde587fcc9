/*
 * ГЛОНАССSoft's selection dialog. It keeps the key file's lines and the service address it was
 * given at creation, and passes both to the shared search thread on every search.
 */
#include "services/ui/glonassselect.h"

#include "services/ui/vnt_api_w.h"

namespace vnt {

TForm_GlonassAPI::TForm_GlonassAPI(const ServiceHost &host, QStringList keyLines, QString address, QWidget *parent)
    : TForm_ObjectSelect(ServiceKind::Glonass, host, parent), m_keyLines(std::move(keyLines)), m_address(std::move(address))
{
    setObjectName(QStringLiteral("Form_GlonassAPI"));
    // Refreshes reuse the same stored lines and address, so a changed key file reaches only a
    // dialog that is built anew.
    startSearch(false);
}

QThread *TForm_GlonassAPI::createSearch(int generation)
{
    return new TThread_FindObjAPI(ServiceKind::Glonass, this, generation, m_keyLines, m_address,
                                  m_host.programDir ? m_host.programDir() : QString());
}

} // namespace vnt
