#pragma once
// The serial reader: polls the terminal (or the ЗКТ unit on an RS485 bus) once a second and hands
// every answer to the main window.
//
// Use from the main window (which implements ReaderHost):
//   auto *reader = new TThread_ReadCOM(this);
//   connect(reader, &QThread::finished, reader, &QObject::deleteLater);
//   reader->start();
//   ...
//   reader->requestInterruption();   // never wait() for it: it may be inside a hand-over
// Keep it in a QPointer; it frees itself through deleteLater when it ends.

#include "link/readerhost.h"

#include <QPointer>
#include <QThread>

namespace vnt {

class TThread_ReadCOM : public QThread
{
    Q_OBJECT
public:
    // `host` must implement the reader calls; its handOverTarget() is read here, on the GUI thread.
    explicit TThread_ReadCOM(ReaderHost *host, QObject *parent = nullptr);

    static constexpr int kPauseMs = 1000;
    static constexpr int kReadTimeoutMs = 2000;
    static constexpr int kWriteTimeoutMs = 500;
    static constexpr int kBusInitWaitMs = 500;
    // A port that is busy at the start (the previous reader is still letting go of it after a
    // quick off and on) is tried again for this long before the start is refused.
    static constexpr int kOpenRetryMs = 1500;
    static constexpr int kOpenRetryStepMs = 100;

    // The bus address learned at the RS485 start (for tests and diagnostics; read after the end).
    int busAddress() const { return m_busAddress; }

protected:
    void run() override;

private:
    ReaderHost *m_host;
    QPointer<QObject> m_target;
    int m_busAddress = -1;
};

} // namespace vnt
