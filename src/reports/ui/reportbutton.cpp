/*
 * Base of the report buttons. It holds the window's callbacks, at most one builder thread, and the
 * action that opens a finished workbook (by default the desktop's handler for the file). A
 * subclass calls busy(), then either refuse() or run() with a thread built on display().
 * display()'s callbacks route status, progress, comment and messages to the window and emit
 * finished.
 */
#include "reports/ui/reportbutton.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace vnt {

namespace {

// The description's warnings as one message: the first lines, then how many more there are.
QString warningsMessage(const QStringList &warnings)
{
    // With 20 warnings the message holds the first 15 and then "... и еще 5".
    constexpr int kShown = 15;
    QStringList lines = warnings.mid(0, kShown);
    if (warnings.size() > kShown)
        lines << QStringLiteral("... и еще %1").arg(warnings.size() - kShown);
    return QStringLiteral("Замечания к отчету:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace

ReportButton::ReportButton(Window window, QObject *parent)
    : QObject(parent), m_window(std::move(window)),
      m_opener([](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
}

ReportButton::~ReportButton()
{
    // A running builder notices the request (and that its display is gone) and ends on its own.
    if (m_thread)
        m_thread->requestInterruption();
}

bool ReportButton::busy()
{
    // Busy while m_thread holds a thread; a second press only says so on the status line.
    if (!m_thread)
        return false;
    if (m_window.status)
        m_window.status(QStringLiteral("Отчет уже создается..."));
    return true;
}

void ReportButton::refuse(const ReportRefusal &refusal)
{
    // Every window callback is optional and is checked before it is called.
    if (m_window.status)
        m_window.status(refusal.status);
    if (!refusal.message.isEmpty() && m_window.message)
        m_window.message(refusal.message);
}

ReportDisplay ReportButton::display()
{
    ReportDisplay display;
    display.progress = [this](const QString &status, int percent) {
        if (m_window.status)
            m_window.status(status);
        if (m_window.progress)
            m_window.progress(percent);
    };
    // The progress bar is reset first. On success the path goes to the comment, the workbook is
    // opened and any warnings are shown. On failure the message and warnings share one box,
    // separated by a blank line, and nothing is shown when both are empty.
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
    return display;
}

void ReportButton::run(QThread *thread)
{
    // Stored before start so that busy() refuses a second report at once.
    m_thread = thread;
    thread->start(QThread::NormalPriority);
}

} // namespace vnt
