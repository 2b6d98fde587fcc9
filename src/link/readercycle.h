#pragma once
// The part of a live reader that the serial and the Bluetooth reader share: a byte stream to the
// device, the pause that watches for a stop request, one request-and-answer exchange, and the
// guarded hand-overs to the main window.

#include "link/terminalprotocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vnt {

class ReaderHost;

// A link to the device as the reader thread sees it. Implementations live in the reader thread.
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    // Sends all bytes (or gives up after the stream's own write time-out). False when nothing
    // could be sent.
    virtual bool write(const QByteArray &bytes) = 0;

    // Waits at most `timeoutMs` for bytes and returns what arrived (at most `maxBytes`), possibly
    // nothing. Must return at once when the link is broken, and must not return early with
    // nothing while the link is healthy and time is left (so callers never spin).
    virtual QByteArray readSome(int maxBytes, int timeoutMs) = 0;

    // The peer is gone for good (device unplugged, pty closed, socket dropped).
    virtual bool isBroken() const = 0;

    // Drops every byte that has arrived but was not read: the tail of an answer longer than
    // asked for, bytes after a frame, an answer that came after its read time. Called just
    // before each request so every answer is read from its own first byte.
    virtual void discardInput() = 0;
};

// Reads until `maxBytes` arrived, `complete` says the answer is whole, the link broke,
// `timeoutMs` passed, or `stop` says to give up. Waits in slices of at most kReadSliceMs so a
// stop request ends the read quickly. Returns the bytes received (maybe fewer, maybe none).
QByteArray readAnswer(ByteStream &stream, int maxBytes, int timeoutMs,
                      const std::function<bool(const QByteArray &)> &complete = {},
                      const std::function<bool()> &stop = {});
constexpr int kReadSliceMs = 50;

// True when `bytes` begin with an NTC frame whose declared length they already cover.
bool ntcFrameComplete(const QByteArray &bytes);

// One reader run's state and its calls to the main window. Every call to the host goes through
// vnt::handOver to the host's target, and none is made once that target is gone.
class ReaderSession
{
public:
    // `stopRequested` is polled by pause(); typically [this]{ return isInterruptionRequested(); }.
    ReaderSession(ReaderHost *host, QObject *target, std::function<bool()> stopRequested);

    ReaderState &state() { return m_state; }
    bool stopRequested() const;
    bool hostAlive() const { return !m_target.isNull(); }

    // Sleeps `ms` in short slices; returns false (early) when a stop was asked for.
    bool pause(int ms);

    // Sets the status text and shows it (ShowReaderStatus).
    void showStatus(const QString &text);
    // HandOver of the previous answer (nothing when its count is 0).
    void handOverAnswer();
    void pressExchangeOff();

    // Runs `fn(host)` on the GUI thread while this thread waits. False when the host is gone.
    // Nothing runs when the host no longer counts this thread as its reader (the exchange was
    // switched off and on again), so a reader that is ending cannot disturb its successor.
    bool call(const std::function<void(ReaderHost &)> &fn);

    // Drops unread input, sends `request` and reads the answer into the block buffer; returns
    // the byte count. A stop request cuts the read short.
    int exchange(ByteStream &stream, const QByteArray &request, int maxBytes, int timeoutMs,
                 const std::function<bool(const QByteArray &)> &complete = {});

    static constexpr int kPauseSliceMs = 50;

private:
    ReaderHost *m_host;
    QPointer<QObject> m_target;
    std::function<bool()> m_stopRequested;
    ReaderState m_state;
};

} // namespace vnt
