/*
 * Holds the request-and-answer work that every live reader shares. readAnswer reads a ByteStream
 * in short slices until the answer is whole, the limit or deadline is reached, the link breaks or
 * a stop is asked for. ntcFrameComplete serves as its completeness test for NTC frames.
 * ReaderSession keeps one reader run's state. Its exchange() drops old input, sends the request
 * and stores the answer together with the request. Its calls to the main window go through
 * handOver and run only while the target exists and still counts this thread as its reader.
 */
#include "link/readercycle.h"

#include "base/handover.h"
#include "link/readerhost.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtEndian>

namespace vnt {

QByteArray readAnswer(ByteStream &stream, int maxBytes, int timeoutMs,
                      const std::function<bool(const QByteArray &)> &complete,
                      const std::function<bool()> &stop)
{
    QByteArray answer;
    if (maxBytes <= 0)
        return answer;
    // A single deadline covers the whole answer, not each slice.
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    while (answer.size() < maxBytes) {
        if (stop && stop())
            break;
        const int left = int(deadline.remainingTime());
        if (left <= 0)
            break;
        // Asks only for the bytes still missing and waits at most one slice, so a stop is noticed
        // within about kReadSliceMs.
        const QByteArray chunk =
            stream.readSome(maxBytes - int(answer.size()), qMin(left, kReadSliceMs));
        // Trims a chunk that holds more than was asked for.
        answer.append(chunk.left(maxBytes - answer.size()));
        // The completeness test runs after every chunk, and never on an empty answer.
        if (complete && !answer.isEmpty() && complete(answer))
            break;
        // An empty chunk on a healthy link just loops until the deadline.
        if (chunk.isEmpty() && stream.isBroken())
            break;
    }
    return answer;
}

bool ntcFrameComplete(const QByteArray &bytes)
{
    // Without the whole header, bytes 12 and 13 may not exist yet.
    if (bytes.size() < kNtcHeaderSize || !bytes.startsWith("@NTC"))
        return false;
    const int length =
        qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData()) + 12);
    return bytes.size() >= kNtcHeaderSize + length;
}

ReaderSession::ReaderSession(ReaderHost *host, QObject *target, std::function<bool()> stopRequested)
    : m_host(host), m_target(target), m_stopRequested(std::move(stopRequested))
{
}

bool ReaderSession::stopRequested() const
{
    // With no callback, no stop is ever reported.
    return m_stopRequested && m_stopRequested();
}

bool ReaderSession::pause(int ms)
{
    QDeadlineTimer deadline(qMax(0, ms));
    while (!deadline.hasExpired()) {
        if (stopRequested())
            return false;
        // For example, a 120 ms pause sleeps 50, 50 and then 20 ms.
        QThread::msleep(qMin<qint64>(kPauseSliceMs, qMax<qint64>(1, deadline.remainingTime())));
    }
    // The final check catches a stop asked for during the last sleep.
    return !stopRequested();
}

bool ReaderSession::call(const std::function<void(ReaderHost &)> &fn)
{
    QObject *target = m_target.data();
    if (!target || !m_host)
        return false;
    ReaderHost *host = m_host;
    // The guard becomes null if the target is destroyed before the queued lambda runs.
    QPointer<QObject> guard(target);
    const QThread *self = QThread::currentThread();
    bool ran = false;
    const bool delivered = handOver(target, [&] {
        // The target may have been destroyed while the call waited in the queue.
        if (guard && host->isCurrentReader(self)) {
            fn(*host);
            ran = true;
        }
    });
    // True only when the hand-over happened and the lambda actually ran fn.
    return delivered && ran;
}

void ReaderSession::showStatus(const QString &text)
{
    // The status is kept even when the host is gone.
    m_state.status = text;
    call([&](ReaderHost &host) { host.showReaderStatus(text); });
}

void ReaderSession::handOverAnswer()
{
    if (m_state.count <= 0)
        return;
    // A failed call clears the state, so the same answer is not handed over later.
    if (!call([&](ReaderHost &host) { handOverStep(m_state, host); }))
        m_state.clear(); // nobody to take it; drop it
}

void ReaderSession::pressExchangeOff()
{
    call([](ReaderHost &host) { host.pressExchangeOff(); });
}

int ReaderSession::exchange(ByteStream &stream, const QByteArray &request, int maxBytes,
                            int timeoutMs, const std::function<bool(const QByteArray &)> &complete)
{
    // Dropping old input first means the read starts at the first byte of this request's answer.
    stream.discardInput();
    stream.write(request);
    m_state.store(readAnswer(stream, maxBytes, timeoutMs, complete, [this] { return stopRequested(); }));
    // The request is stored with its answer, so the host can match RS485 address and command.
    m_state.request = request;
    return m_state.count;
}

} // namespace vnt
