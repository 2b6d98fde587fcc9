#pragma once
// Wialon Hosting report download: runs the server's report templates for the selected unit and
// saves the tables (or the PDF document) in the reports folder, showing progress in the main
// window's status bar.

#include "services/ui/servicehost.h"
#include "services/wialon.h"

#include <QPointer>
#include <QThread>

namespace vnt {

class TThread_LoadRPTWialon : public QThread
{
    Q_OBJECT
public:
    // `owner` is the services page; the thread's hand-overs do nothing once it is gone.
    TThread_LoadRPTWialon(QPointer<QObject> owner, const ServiceHost &host, QStringList keyLines, QString address,
                          ServiceSelection selection, ReportRequest request);

protected:
    void run() override;

private:
    template <typename Fn>
    void toWindow(Fn fn);

    QPointer<QObject> m_owner;
    ServiceHost m_host;
    QStringList m_keyLines;
    QString m_address;
    QString m_programDir;
    ServiceSelection m_selection;
    ReportRequest m_request;
    int m_shownPercent = -1;
};

} // namespace vnt
