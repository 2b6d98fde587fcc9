/*
 * Starts the report for a recorder dump. It picks ЛИР-90 or ОГ-2С by analysis kind and lets
 * prepareRecorderReport check the dump and fill the job. It then runs the matching builder thread
 * through ReportButton, which shows a refusal or the build's progress.
 */
#include "reports/ui/recorderreport.h"

#include "reports/ui/vnt_tog2ctoexcel.h"

namespace vnt {

RecorderReport::RecorderReport(Window window, QObject *parent) : ReportButton(std::move(window), parent) {}

bool RecorderReport::start(int analysisFileKind, const QString &dumpPath, const QString &programDir, uint8_t mask)
{
    if (busy())
        return false;
    // Any kind other than 4 is built as ЛИР.
    const RecorderKind kind = analysisFileKind == 4 ? RecorderKind::Og : RecorderKind::Lir;
    RecorderReportJob job;
    ReportRefusal refusal;
    if (!prepareRecorderReport(kind, programDir, dumpPath, mask, QDateTime::currentDateTime(), job, refusal)) {
        refuse(refusal);
        return false;
    }
    // The passport is copied before the job is moved into the thread.
    m_passport = job.passport;
    run(kind == RecorderKind::Og ? static_cast<RecorderReportThread *>(new TOGToExcel(std::move(job), this, display()))
                                 : new TLIRToExcel(std::move(job), this, display()));
    return true;
}

} // namespace vnt
