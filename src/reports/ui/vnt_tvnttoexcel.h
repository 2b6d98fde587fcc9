#pragma once
// The service report builder thread: the workbook of a Wialon trace or a sensors report
// (reports/servicereport.h) built off the GUI thread. Every status and percentage change, then
// the outcome, goes to the GUI thread through HandOver. It frees itself when it ends; a stop
// request (or the display going away) ends the build without a workbook.

#include "reports/servicereport.h"
#include "reports/ui/vnt_tlirtoexcel.h"

#include <QPointer>
#include <QThread>

namespace vnt {

class TVNTToExcel : public QThread
{
    Q_OBJECT
public:
    TVNTToExcel(ServiceReportJob job, QObject *target, ReportDisplay display);

protected:
    void run() override;

private:
    ServiceReportJob m_job;
    QPointer<QObject> m_target;
    ReportDisplay m_display;
};

} // namespace vnt
