#include "reports/ui/recorderreport.h"

#include "reports/ui/vnt_tog2ctoexcel.h"

#include <QDesktopServices>
#include <QDir>

namespace vnt {

namespace {

// The description's warnings as one message: the first lines, then how many more there are.
QString warningsMessage(const QStringList &warnings)
{
    constexpr int kShown = 15;
    QStringList lines = warnings.mid(0, kShown);
    if (warnings.size() > kShown)
        lines << QStringLiteral("... и еще %1").arg(warnings.size() - kShown);
    return QStringLiteral("Замечания к отчету:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace

RecorderReport::RecorderReport(Window window, QObject *parent)
    : QObject(parent), m_window(std::move(window)),
      m_opener([](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
}

RecorderReport::~RecorderReport()
{
    // A running builder notices the request (and that its display is gone) and ends on its own.
    if (m_thread)
        m_thread->requestInterruption();
}

bool RecorderReport::start(int analysisFileKind, const QString &dumpPath, const QString &programDir, uint8_t mask)
{
    if (m_thread) {
        if (m_window.status)
            m_window.status(QStringLiteral("Отчет уже создается..."));
        return false;
    }
    const RecorderKind kind = analysisFileKind == 4 ? RecorderKind::Og : RecorderKind::Lir;
    RecorderReportJob job;
    ReportRefusal refusal;
    if (!prepareRecorderReport(kind, programDir, dumpPath, mask, QDateTime::currentDateTime(), job, refusal)) {
        if (m_window.status)
            m_window.status(refusal.status);
        if (!refusal.message.isEmpty() && m_window.message)
            m_window.message(refusal.message);
        return false;
    }
    m_passport = job.passport;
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
            if (!outcome.warnings.isEmpty() && m_window.message)
                m_window.message(warningsMessage(outcome.warnings));
        } else if (m_window.message) {
            QString text = outcome.message;
            if (!outcome.warnings.isEmpty())
                text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + warningsMessage(outcome.warnings);
            if (!text.isEmpty())
                m_window.message(text);
        }
        emit finished(outcome.ok, outcome.outputPath);
    };
    RecorderReportThread *thread = kind == RecorderKind::Og
                                       ? static_cast<RecorderReportThread *>(new TOGToExcel(std::move(job), this, display))
                                       : new TLIRToExcel(std::move(job), this, display);
    m_thread = thread;
    thread->start(QThread::NormalPriority);
    return true;
}

} // namespace vnt
