#pragma once
// What the live update tick may believe. Readers hand every answer over as it came; the tick
// decodes only answers that are whole, intact frames of the kind the device sends, keeps the last
// good sample for everything else, and tells the user when no good answer has come for a while.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vnt {

// The verdict on one answer; `reason` says in a few Russian words why it was refused.
struct AnswerCheck
{
    bool ok = false;
    QString reason;
};

// An NTC answer: "@NTC", header XOR (bytes 0..14) in byte 15, the announced payload all there,
// payload XOR in byte 14, and a frame of `neededSize` bytes (275 for a crane limiter, 147 for a
// ЗКТ unit). Bytes after a whole frame within the same answer are ignored.
AnswerCheck checkNtcAnswer(const QByteArray &block, int count, int neededSize);

// An RS485 state answer: 9 bytes, bus prefix 0x31, its CRC-8/MAXIM in the last byte, and, when
// the request is known, the address (byte 1) and command (byte 2) of that request: a whole answer
// from another unit on the bus, or to another command, is not this unit's state.
AnswerCheck checkBusAnswer(const QByteArray &block, int count, const QByteArray &request = {});

// Picks the check by link kind ("NTC" / "RS485") and device type code.
AnswerCheck checkAnswer(const QByteArray &block, int count, const QString &linkKind,
                        const QString &deviceTypeCode, const QByteArray &request = {});

// The live link's health as the main window sees it, one instance per window. The window
// reports exchange starts, delivered answers and its ticks; the gate says what to show.
class LiveLinkGate
{
public:
    // The exchange was switched on. `readerPauseMs` is the reader's pause (1000 ms serial,
    // 2000 ms Bluetooth): the link counts as lost when no good answer came for three reader
    // cycles (three pauses plus one tick).
    void start(const QDateTime &now, int readerPauseMs);
    // The exchange was switched off: no more stale checks until the next start.
    void stop() { m_running = false; }

    // The exchange line of the answer just handed over ("-> hh:mm:ss:zzz - N").
    void noteExchangeLine(const QString &line)
    {
        m_exchangeLine = line;
        m_request.clear();
    }

    struct Outcome
    {
        bool accepted = false;  // decode and draw it
        bool recovered = false; // the no-data picture was up and must be taken down first
        QString status;         // for the status line when refused (the exchange line + why)
    };

    // An answer as the reader hands it over, with its exchange line and the request it answers:
    // judged at once, so the status line never shows a refused answer as a plain exchange line,
    // not even until the next tick. `status` is what the status line shows now (the exchange
    // line, or the refusal); `accepted` says whether it counts as an answer of the link. The
    // request is kept for take().
    Outcome noteAnswer(const QByteArray &block, int count, const QString &linkKind,
                       const QString &deviceTypeCode, const QString &exchangeLine,
                       const QByteArray &request);
    // Judges one delivered answer at the tick (against the request noted with it).
    Outcome take(const QByteArray &block, int count, const QString &linkKind,
                 const QString &deviceTypeCode, const QDateTime &now);

    // Called on ticks without a new answer: true exactly once when the link has just been
    // found lost (the window then shows "НЕТ ДАННЫХ" and staleStatus()).
    bool becameStale(const QDateTime &now);
    bool staleShown() const { return m_staleShown; }
    // "Нет данных с hh:mm:ss": since the last good answer, or since the start when none came.
    QString staleStatus() const;
    int staleAfterMs() const { return m_staleAfterMs; }

private:
    Outcome judge(const QByteArray &block, int count, const QString &linkKind, const QString &deviceTypeCode) const;

    QDateTime m_since;
    QString m_exchangeLine;
    QByteArray m_request;
    int m_staleAfterMs = 4000;
    bool m_running = false;
    bool m_staleShown = false;
};

} // namespace vnt
