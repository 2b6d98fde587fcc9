/*
 * Builds the АвтоГРАФ selection dialog. It starts its object search on construction, with a
 * TThread_FindObjAG given the key lines and the program folder, and on closing sets up the device
 * as a ЛИР-90 model.
 */
#include "services/ui/autographselect.h"

#include <QListWidgetItem>

namespace vnt {

TForm_API_AG::TForm_API_AG(const ServiceHost &host, QStringList keyLines, QWidget *parent)
    : TForm_ObjectSelect(ServiceKind::AvtoGraf, host, parent), m_keyLines(std::move(keyLines))
{
    setObjectName(QStringLiteral("Form_API_AG"));
    startSearch(false);
}

QThread *TForm_API_AG::createSearch(int generation)
{
    // An empty program folder is passed when the host gives no programDir function.
    return new TThread_FindObjAG(this, generation, m_keyLines,
                                 m_host.programDir ? m_host.programDir() : QString());
}

ServiceSelection TForm_API_AG::selectionOf(const QListWidgetItem *item) const
{
    return {item->data(RoleHint).toString(), item->data(RoleTitle).toString()};
}

void TForm_API_AG::closingStep()
{
    // The service's cranes carry ЛИР-90С limiters: their tables and the crane drawing.
    if (m_host.setUpDevice) {
        ObjectModel model;
        model.lir90 = true;
        m_host.setUpDevice(model);
    }
}

} // namespace vnt
