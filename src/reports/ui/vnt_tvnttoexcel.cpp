/*
 * Runs one service report build off the GUI thread. Each status and percent change, then the
 * outcome, is handed to the target through handOver. An interruption request or a destroyed target
 * cancels the build, and the object deletes itself when it finishes.
 */
#include "reports/ui/vnt_tvnttoexcel.h"

#include "base/handover.h"

namespace vnt {

TVNTToExcel::TVNTToExcel(ServiceReportJob job, QObject *target, ReportDisplay display)
    : m_job(std::move(job)), m_target(target), m_display(std::move(display))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TVNTToExcel::run()
{
    ReportProgress progress;
    progress.update = [this](const QString &status, int percent) {
        if (m_target && m_display.progress)
            handOver(m_target.data(), [&] { m_display.progress(status, percent); });
    };
    progress.cancelled = [this] { return isInterruptionRequested() || !m_target; };
    const ReportOutcome outcome = buildServiceReport(m_job, progress);
    if (m_target && m_display.finished)
        handOver(m_target.data(), [&] { m_display.finished(outcome); });
}

} // namespace vnt
