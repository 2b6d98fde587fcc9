/*
 * Ties a LiveRecorder to the record button, the Ctrl+R shortcut, a status-line mark and a
 * one-second timer. Clicks and the shortcut go through Button_RecordClick to start() or stop().
 * start() needs the exchange on and the recorder's files opened; only then do the clock and timer
 * run. Samples from the window are appended only while recording, and a failed append stops the
 * timer and reports the recorder's error. showState() redraws the button and mark from the
 * recorder: a live counter while recording, the kept file's name and line count after it.
 */
#include "reports/ui/liverecording.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace vnt {

namespace {

// Truncates to whole seconds, then splits into hours, minutes and seconds: 3 725 400 ms -> 3725 s
// -> "01:02:05". Hours do not wrap at 24, and the field width of 2 is only a minimum, so 100 hours
// shows "100:00:00".
QString elapsedText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

LiveRecording::LiveRecording(RecordingHost host, QObject *parent) : QObject(parent), m_host(std::move(host))
{
    m_button = new QPushButton(m_host.window);
    m_button->setObjectName(QStringLiteral("Button_Record"));
    m_button->setCheckable(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setToolTip(QStringLiteral("Записать сеанс в файлы отчета (Ctrl+R)"));
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton#Button_Record { background: #3a3a3a; color: #f0f0f0; border: 1px solid #555; "
        "padding: 6px; font-weight: bold; } "
        "QPushButton#Button_Record:checked { background: #8b0000; border-color: #ff4040; }"));
    connect(m_button, &QPushButton::clicked, this, [this] { Button_RecordClick(); });

    m_mark = new QLabel(m_host.window);
    m_mark->setObjectName(QStringLiteral("Label_Record"));
    m_mark->setTextFormat(Qt::PlainText);
    m_mark->hide();

    // Without a parent window no shortcut is made, so only the button can start a recording.
    if (m_host.window) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), m_host.window);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Ctrl+R acts only while the button is visible, that is, in the modes
            // setModeAvailable() allowed.
            if (m_button->isVisible())
                Button_RecordClick();
        });
    }

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer_Record"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &LiveRecording::refreshMark);
    // Draws the idle state at once, so the button starts with its idle text.
    showState();
}

LiveRecording::~LiveRecording()
{
    // Ends a running recording when the capability is destroyed.
    m_recorder.stop();
}

void LiveRecording::setOpener(LiveRecorder::Opener opener)
{
    m_recorder.setOpener(std::move(opener));
}

void LiveRecording::setModeAvailable(bool available)
{
    // Stops first, so hiding the button never leaves a recording running that the user can no
    // longer end. The mark is hidden even when it showed a kept recording.
    stop();
    m_button->setVisible(available);
    m_mark->hide();
}

void LiveRecording::Button_RecordClick()
{
    if (recording())
        stop();
    else
        start();
    // A checkable button toggles its own checked state on click. Redrawing here sets it back to
    // match the recorder when start() failed.
    showState();
}

bool LiveRecording::start()
{
    if (recording())
        return true;
    // Refuses without the exchange; showState() unchecks the button the click has already checked.
    if (!m_host.exchangeOn()) {
        m_host.setStatus(QStringLiteral("Включите обмен, чтобы начать запись."));
        showState();
        return false;
    }
    QString error;
    // Time stamps passed to the recorder are UTC.
    if (!m_recorder.start(m_host.programDir(), m_host.source(), QDateTime::currentDateTimeUtc(), &error)) {
        m_host.setStatus(error);
        m_host.showMessage(error);
        showState();
        return false;
    }
    // m_clock feeds the elapsed time of the mark. The timer refreshes the mark every second even
    // when no samples arrive.
    m_clock.start();
    m_timer->start();
    m_host.setStatus(QStringLiteral("Запись в файл ") + QFileInfo(m_recorder.sensorsPath()).fileName());
    showState();
    return true;
}

void LiveRecording::stop()
{
    if (!recording())
        return;
    m_recorder.stop();
    m_timer->stop();
    showState();
}

void LiveRecording::craneSample(const CraneState &state, LiveRecorder::Origin origin)
{
    // Samples outside a recording are dropped.
    if (recording())
        afterAppend(m_recorder.appendCrane(state, QDateTime::currentDateTimeUtc(), origin));
}

void LiveRecording::zktSample(const ZktState &state, LiveRecorder::Origin origin)
{
    if (recording())
        afterAppend(m_recorder.appendZkt(state, QDateTime::currentDateTimeUtc(), origin));
}

void LiveRecording::afterAppend(LiveRecorder::Append result)
{
    if (result == LiveRecorder::Append::Failed) {
        // The recording ends; the exchange goes on.
        m_timer->stop();
        showState();
        const QString text = m_recorder.errorText() + QStringLiteral("\nОбмен продолжается.");
        m_host.setStatus(m_recorder.errorText());
        m_host.showMessage(text);
        return;
    }
    // Only a written line refreshes the mark, so its line count follows the file. Other non-failed
    // results change nothing.
    if (result == LiveRecorder::Append::Written)
        refreshMark();
}

void LiveRecording::showState()
{
    const bool on = recording();
    m_button->setChecked(on);
    m_button->setText(on ? QStringLiteral("■  Стоп записи") : QStringLiteral("●  Запись"));
    if (on) {
        m_mark->setStyleSheet(QStringLiteral("color: #ff4040; font-weight: bold;"));
        m_mark->setToolTip(QDir::toNativeSeparators(m_recorder.sensorsPath()));
        m_mark->show();
        refreshMark();
        return;
    }
    const QString path = m_recorder.sensorsPath();
    // After a stop the mark shows the kept file only when at least one line was written and the
    // file still exists; otherwise it is hidden.
    if (path.isEmpty() || m_recorder.lineCount() == 0 || !QFileInfo::exists(path)) {
        m_mark->hide();
        return;
    }
    // What was kept, until the next recording or mode change.
    m_mark->setStyleSheet(QString());
    m_mark->setToolTip(QDir::toNativeSeparators(path));
    m_mark->setText(QStringLiteral("Запись сохранена: %1 (строк: %2)")
                        .arg(QFileInfo(path).fileName())
                        .arg(m_recorder.lineCount()));
    m_mark->show();
}

void LiveRecording::refreshMark()
{
    if (!recording())
        return;
    // With 65 s elapsed and 42 lines this reads "●  ЗАПИСЬ 00:01:05, строк: 42".
    m_mark->setText(QStringLiteral("●  ЗАПИСЬ %1, строк: %2").arg(elapsedText(m_clock.elapsed())).arg(m_recorder.lineCount()));
}

} // namespace vnt
