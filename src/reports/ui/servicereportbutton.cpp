/*
 * Starts one service report: nothing happens while a builder runs, a refused preparation shows its
 * reason, and otherwise a TVNTToExcel builder made for this button's display runs.
 */
#include "reports/ui/servicereportbutton.h"

#include "reports/ui/vnt_tvnttoexcel.h"

namespace vnt {

ServiceReport::ServiceReport(Window window, QObject *parent) : ReportButton(std::move(window), parent) {}

bool ServiceReport::start(int analysisFileKind, const QString &reportPath, const QString &programDir)
{
    if (busy())
        return false;
    ServiceReportJob job;
    ReportRefusal refusal;
    if (!prepareServiceReport(analysisFileKind, programDir, reportPath, QDateTime::currentDateTime(), job, refusal)) {
        refuse(refusal);
        return false;
    }
    run(new TVNTToExcel(std::move(job), this, display()));
    return true;
}

} // namespace vnt
