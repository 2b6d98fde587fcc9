#pragma once
// The report download of a service (through its client and the driver): runs the service's reports
// for the selected object and saves the files in the reports folder, showing progress in the main
// window's status bar.

#include "services/ui/servicehost.h"
#include "services/serviceclient.h"

#include <QPointer>
#include <QThread>

namespace vnt {

class TThread_LoadRPTWialon : public QThread
{
    Q_OBJECT
public:
    // `owner` is the services page; the thread's hand-overs do nothing once it is gone.
    TThread_LoadRPTWialon(QPointer<QObject> owner, const ServiceHost &host, ServiceKind kind, QStringList keyLines,
                          QString address, ServiceSelection selection, ReportRequest request);

protected:
    void run() override;

private:
    template <typename Fn>
    void toWindow(Fn fn);

    QPointer<QObject> m_owner;
    ServiceHost m_host;
    ServiceKind m_kind;
    QStringList m_keyLines;
    QString m_address;
    QString m_programDir;
    ServiceSelection m_selection;
    ReportRequest m_request;
    int m_shownPercent = -1;
};

} // namespace vnt
