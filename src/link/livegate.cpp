/*
 * Judges each device answer before the live tick may decode it, and tracks whether the link has
 * gone quiet. checkAnswer sends RS485 answers to a bus check: exact size, prefix, CRC-8, and a
 * match with the address and command of the request. It sends every other link kind to an NTC
 * frame check: magic, header XOR, announced length, payload XOR. LiveLinkGate keeps the exchange
 * line and request given to noteAnswer, so a later take() at the tick judges with the same
 * context. Only an answer that take() accepts moves the last-good time. becameStale compares that
 * time against the limit set by start().
 */
#include "link/livegate.h"

#include "crane/cranestate.h"
#include "link/terminalprotocol.h"

#include <QtEndian>

#include <algorithm>

namespace vnt {

namespace {

AnswerCheck refused(const QString &reason)
{
    return AnswerCheck{false, reason};
}

} // namespace

AnswerCheck checkNtcAnswer(const QByteArray &block, int count, int neededSize)
{
    // Clamping keeps a negative count or one past the buffer from being trusted; for example,
    // count 300 on a 275-byte block gives 275.
    const int have = int(std::clamp<qsizetype>(count, 0, block.size()));
    if (have < 4 || !block.startsWith("@NTC"))
        return refused(QStringLiteral("нет заголовка @NTC"));
    // The whole header must be there before bytes 12 to 15 are read below.
    if (have < kNtcHeaderSize)
        return refused(QStringLiteral("кадр неполный"));
    const auto *h = reinterpret_cast<const uchar *>(block.constData());
    if (xorOf(block, 0, 15) != h[15])
        return refused(QStringLiteral("контрольная сумма заголовка"));
    // The payload length is a little-endian 16-bit value in bytes 12 and 13.
    const int payload = qFromLittleEndian<quint16>(h + 12);
    const int frameSize = kNtcHeaderSize + payload;
    // The length is checked before completeness, so a frame announcing the wrong size is refused
    // with the length message even when it is short.
    if (frameSize != neededSize)
        return refused(QStringLiteral("длина кадра %1 вместо %2").arg(frameSize).arg(neededSize));
    if (have < frameSize)
        return refused(QStringLiteral("кадр неполный"));
    // Only the announced payload is XORed, so bytes after the frame never affect the sum.
    if (xorOf(block, kNtcHeaderSize, payload) != h[14])
        return refused(QStringLiteral("контрольная сумма данных"));
    return AnswerCheck{true, {}};
}

AnswerCheck checkBusAnswer(const QByteArray &block, int count, const QByteArray &request)
{
    // The count must equal the answer size exactly, so a longer count is refused as well as a
    // shorter one.
    if (count != kBusStateAnswerSize || block.size() < kBusStateAnswerSize)
        return refused(QStringLiteral("длина ответа %1 вместо %2").arg(count).arg(kBusStateAnswerSize));
    const QByteArray answer = block.left(kBusStateAnswerSize);
    if (uint8_t(answer.at(0)) != kBusPrefix)
        return refused(QStringLiteral("нет префикса шины"));
    if (!crc8MaximValid(answer))
        return refused(QStringLiteral("контрольная сумма CRC-8"));
    // Formats a byte as two uppercase hex digits; for example, 0x0a gives "0A".
    const auto hex = [](char byte) { return QStringLiteral("%1").arg(uint8_t(byte), 2, 16, QLatin1Char('0')).toUpper(); };
    // A request shorter than 3 bytes, such as the default empty one, skips the address and command
    // match.
    if (request.size() >= 3) {
        if (answer.at(1) != request.at(1))
            return refused(QStringLiteral("ответ адреса %1 вместо %2").arg(hex(answer.at(1)), hex(request.at(1))));
        if (answer.at(2) != request.at(2))
            return refused(QStringLiteral("ответ на команду %1 вместо %2").arg(hex(answer.at(2)), hex(request.at(2))));
    }
    return AnswerCheck{true, {}};
}

AnswerCheck checkAnswer(const QByteArray &block, int count, const QString &linkKind,
                        const QString &deviceTypeCode, const QByteArray &request)
{
    // Any link kind other than RS485 is judged as NTC.
    if (linkKind == kLinkRs485)
        return checkBusAnswer(block, count, request);
    return checkNtcAnswer(block, count, answerLength(kLinkNtc, deviceTypeCode));
}

void LiveLinkGate::start(const QDateTime &now, int readerPauseMs)
{
    m_since = now;
    m_running = true;
    // For example, a 1000 ms pause gives 4000 ms and a 2000 ms pause gives 7000 ms. A negative
    // pause counts as 0, which gives 1000 ms.
    m_staleAfterMs = 3 * qMax(0, readerPauseMs) + 1000;
    // Clearing stops a previous run's line and request from entering the first verdicts of this
    // run.
    m_exchangeLine.clear();
    m_request.clear();
}

LiveLinkGate::Outcome LiveLinkGate::judge(const QByteArray &block, int count, const QString &linkKind,
                                          const QString &deviceTypeCode) const
{
    Outcome out;
    const AnswerCheck check = checkAnswer(block, count, linkKind, deviceTypeCode, m_request);
    if (!check.ok) {
        // A refusal is shown after the exchange line when there is one, then the reason in
        // brackets.
        out.status = m_exchangeLine.isEmpty() ? QStringLiteral("Кадр отклонён")
                                              : m_exchangeLine + QStringLiteral(", кадр отклонён");
        out.status += QStringLiteral(" (") + check.reason + u')';
        return out;
    }
    out.accepted = true;
    out.status = m_exchangeLine;
    return out;
}

LiveLinkGate::Outcome LiveLinkGate::noteAnswer(const QByteArray &block, int count, const QString &linkKind,
                                               const QString &deviceTypeCode, const QString &exchangeLine,
                                               const QByteArray &request)
{
    // Both values are stored before judging, so take() at the tick checks against the same
    // request. The stale state is not touched here.
    m_exchangeLine = exchangeLine;
    m_request = request;
    return judge(block, count, linkKind, deviceTypeCode);
}

LiveLinkGate::Outcome LiveLinkGate::take(const QByteArray &block, int count, const QString &linkKind,
                                         const QString &deviceTypeCode, const QDateTime &now)
{
    Outcome out = judge(block, count, linkKind, deviceTypeCode);
    if (!out.accepted)
        return out;
    // recovered is true only for the first accepted answer after the no-data picture went up.
    out.recovered = m_staleShown;
    m_staleShown = false;
    // Only accepted answers move m_since, so a stream of refused answers still lets the link go
    // stale.
    m_since = now;
    return out;
}

bool LiveLinkGate::becameStale(const QDateTime &now)
{
    // Before the first start() m_since is invalid, so nothing is reported. After one report,
    // further ticks stay silent until an accepted answer.
    if (!m_running || m_staleShown || !m_since.isValid())
        return false;
    // For example, with a 4000 ms limit, 3999 ms after the last good answer returns false and 4000
    // ms returns true.
    if (m_since.msecsTo(now) < m_staleAfterMs)
        return false;
    m_staleShown = true;
    return true;
}

QString LiveLinkGate::staleStatus() const
{
    // Shows the time of the last accepted answer, or the start time when none came.
    return QStringLiteral("Нет данных с ") + m_since.toString(QStringLiteral("hh:mm:ss"));
}

} // namespace vnt
