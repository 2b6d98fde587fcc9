#pragma once
// Recording a live session (USB, Bluetooth, API modes): the record button, Ctrl+R and the
// recording mark of the status line. The window hands every good sample over as it reaches
// CraneState or ZktState; the capability appends it to the recording's Sensors file. Refused or
// stale answers never reach it, so they are never recorded.

#include "reports/liverecorder.h"
#include "reports/ui/recordinghost.h"

#include <QElapsedTimer>
#include <QObject>

class QLabel;
class QPushButton;
class QTimer;

namespace vnt {

class LiveRecording : public QObject
{
    Q_OBJECT
public:
    LiveRecording(RecordingHost host, QObject *parent = nullptr);
    ~LiveRecording() override;

    // The record button ("Button_Record") and the status-line mark ("Label_Record"); the window
    // places them.
    QPushButton *button() const { return m_button; }
    QLabel *mark() const { return m_mark; }

    // A mode was chosen: the button shows in the live and service modes only. Any recording ends.
    void setModeAvailable(bool available);

    // The button and Ctrl+R: starts a recording with the exchange on, ends a running one.
    void Button_RecordClick();
    // Starts recording the running exchange; false (and says why) when it cannot.
    bool start();
    // Ends the recording cleanly (exchange off, mode change, window closed). Nothing when idle.
    void stop();
    bool recording() const { return m_recorder.active(); }

    // A good sample reached the current state.
    void craneSample(const CraneState &state, LiveRecorder::Origin origin = LiveRecorder::Origin::Link);
    void zktSample(const ZktState &state, LiveRecorder::Origin origin = LiveRecorder::Origin::Link);

    const LiveRecorder &recorder() const { return m_recorder; }
    // Where the files are opened (tests give a device that fills up).
    void setOpener(LiveRecorder::Opener opener);

private:
    void afterAppend(LiveRecorder::Append result);
    void showState();
    void refreshMark();

    RecordingHost m_host;
    LiveRecorder m_recorder;
    QPushButton *m_button = nullptr;
    QLabel *m_mark = nullptr;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_clock;
};

} // namespace vnt
