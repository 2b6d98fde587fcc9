#include "reports/ui/servicereportbutton.h"

#include "reports/ui/vnt_tvnttoexcel.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace vnt {

ServiceReport::ServiceReport(Window window, QObject *parent)
    : QObject(parent), m_window(std::move(window)),
      m_opener([](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
}

ServiceReport::~ServiceReport()
{
    if (m_thread)
        m_thread->requestInterruption();
}

bool ServiceReport::start(int analysisFileKind, const QString &reportPath, const QString &programDir)
{
    if (m_thread) {
        if (m_window.status)
            m_window.status(QStringLiteral("Отчет уже создается..."));
        return false;
    }
    ServiceReportJob job;
    ReportRefusal refusal;
    if (!prepareServiceReport(analysisFileKind, programDir, reportPath, QDateTime::currentDateTime(), job, refusal)) {
        if (m_window.status)
            m_window.status(refusal.status);
        if (!refusal.message.isEmpty() && m_window.message)
            m_window.message(refusal.message);
        return false;
    }
    ReportDisplay display;
    display.progress = [this](const QString &status, int percent) {
        if (m_window.status)
            m_window.status(status);
        if (m_window.progress)
            m_window.progress(percent);
    };
    display.finished = [this](const ReportOutcome &outcome) {
        if (m_window.progress)
            m_window.progress(0);
        if (m_window.status)
            m_window.status(outcome.status);
        if (outcome.ok) {
            if (m_window.comment)
                m_window.comment(QDir::toNativeSeparators(outcome.outputPath));
            if (m_opener)
                m_opener(outcome.outputPath);
        } else if (!outcome.message.isEmpty() && m_window.message) {
            m_window.message(outcome.message);
        }
        emit finished(outcome.ok, outcome.outputPath);
    };
    auto *thread = new TVNTToExcel(std::move(job), this, display);
    m_thread = thread;
    thread->start(QThread::NormalPriority);
    return true;
}

} // namespace vnt
