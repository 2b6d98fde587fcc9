/*
 * Runs one recorder report build on its own thread. Each status and percent change is handed to
 * the target's GUI thread. The build stops when interruption is requested or the target is
 * destroyed. Any exception becomes an error outcome, and the outcome is handed over last.
 */
#include "reports/ui/vnt_tlirtoexcel.h"

#include "base/handover.h"

namespace vnt {

RecorderReportThread::RecorderReportThread(RecorderReportJob job, QObject *target, ReportDisplay display)
    : m_job(std::move(job)), m_target(target), m_display(std::move(display))
{
    // The object frees itself once its thread has finished, so the starter never deletes it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void RecorderReportThread::run()
{
    ReportProgress progress;
    progress.update = [this](const QString &status, int percent) {
        if (m_target && m_display.progress)
            handOver(m_target.data(), [&] { m_display.progress(status, percent); });
    };
    // m_target is a QPointer, so a destroyed target reads as null and cancels the build.
    progress.cancelled = [this] { return isInterruptionRequested() || !m_target; };
    ReportOutcome outcome;
    try {
        outcome = buildRecorderReport(m_job, progress);
    } catch (...) {
        // buildRecorderReport turns what it expects into a message; nothing else may end the
        // program from a builder thread either.
        outcome = ReportOutcome();
        outcome.status = QStringLiteral("Отчет не создан: ошибка при построении отчета.");
        outcome.message = outcome.status;
    }
    if (m_target && m_display.finished)
        handOver(m_target.data(), [&] { m_display.finished(outcome); });
}

} // namespace vnt
