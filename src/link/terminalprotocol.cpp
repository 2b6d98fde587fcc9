/*
 * Builds and checks the frames of the terminal exchange: fixed requests, CRC-8 bus frames, and NTC
 * frames whose 16-byte header carries two XOR checks. parseNtcFrame returns NeedMore until a whole
 * frame is buffered, so a caller can parse a growing buffer and drop frameSize bytes on Ok.
 * ReaderState keeps one answer from store until handOverStep delivers it once and clears it.
 */
#include "link/terminalprotocol.h"

#include "crane/cranestate.h"
#include "link/readerhost.h"

#include <QtEndian>

namespace vnt {

QByteArray NtcStateRequest()
{
    static const char bytes[] = {0x40, 0x4E, 0x54, 0x43, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                 0x00, 0x00, 0x03, 0x00, 0x54, 0x4F, 0x2A, 0x3F, 0x41};
    return QByteArray(bytes, sizeof bytes);
}

// Each byte is taken least significant bit first: the low bits of crc and data decide whether the
// shifted crc takes the 0x8C polynomial. For the single byte 0x01 the eight steps give 0x8C, 0x46,
// 0x23, 0x9D, 0xC2, 0x61, 0xBC and 0x5E, so the result is 0x5E.
uint8_t crc8Maxim(const uint8_t *data, int size)
{
    uint8_t crc = 0;
    for (int i = 0; i < size; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 0x01;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

uint8_t crc8Maxim(const QByteArray &bytes)
{
    return crc8Maxim(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

bool crc8MaximValid(const QByteArray &frame)
{
    // One byte cannot hold both data and a checksum, so {0x01, 0x5E} is valid and {0x01} is not.
    if (frame.size() < 2)
        return false;
    return crc8Maxim(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()) - 1)
           == uint8_t(frame.back());
}

QByteArray withCrc8Maxim(const QByteArray &bytes)
{
    QByteArray out = bytes;
    // An empty input yields the single byte 0x00, since the CRC of no bytes stays at its initial
    // 0.
    out.append(char(crc8Maxim(bytes)));
    return out;
}

QByteArray BusInitRequest()
{
    return withCrc8Maxim(QByteArray::fromRawData("\x31\x37\x10", 3));
}

QByteArray busReadRequest(uint8_t address)
{
    QByteArray frame;
    frame.append(char(kBusPrefix));
    frame.append(char(address));
    frame.append(char(kBusCmdReadState));
    return withCrc8Maxim(frame);
}

int answerLength(const QString &linkKind, const QString &deviceTypeCode)
{
    if (linkKind == kLinkRs485)
        return kBusStateAnswerSize;
    return isZktCode(deviceTypeCode) ? kNtcZktAnswerSize : kNtcCraneAnswerSize;
}

uint8_t busAddressFromInitAnswer(const QByteArray &answer)
{
    // Needs at least 11 bytes; a short answer gives 0, which a caller cannot tell apart from a
    // real address 0.
    return answer.size() > kBusAddressOffset ? uint8_t(answer.at(kBusAddressOffset)) : 0;
}

QString exchangeLine(const QTime &time, int byteCount)
{
    // For 14:03:07.045 and 275 bytes the line is "-> 14:03:07:045 - 275", with a colon before the
    // milliseconds.
    return QStringLiteral("-> ") + time.toString(QStringLiteral("hh:mm:ss:zzz"))
           + QStringLiteral(" - ") + QString::number(byteCount);
}

uint8_t xorOf(const QByteArray &bytes, int from, int count)
{
    // The bytes of [from, from + count) that lie inside the array; count < 0 = to the end.
    const qsizetype size = bytes.size();
    // Example: a 10-byte array with from 8 and count 5 gives lo 8 and hi 10, the XOR of bytes 8
    // and 9; from -2 with count 3 covers only byte 0.
    const qsizetype lo = qMax<qsizetype>(0, from);
    const qsizetype hi = count < 0 ? size : qMin<qsizetype>(size, qsizetype(from) + qsizetype(count));
    uint8_t x = 0;
    for (qsizetype i = lo; i < hi; ++i)
        x ^= uint8_t(bytes.at(i));
    return x;
}

QByteArray buildNtcFrame(const QByteArray &payload, uint32_t receiver, uint32_t sender)
{
    // Payloads longer than the 16-bit length field cannot be framed; cut them so the header
    // never lies about the size.
    const QByteArray body = payload.left(65535);
    QByteArray frame(kNtcHeaderSize, '\0');
    auto *h = reinterpret_cast<uchar *>(frame.data());
    h[0] = '@';
    h[1] = 'N';
    h[2] = 'T';
    h[3] = 'C';
    qToLittleEndian<quint32>(receiver, h + 4);
    qToLittleEndian<quint32>(sender, h + 8);
    qToLittleEndian<quint16>(quint16(body.size()), h + 12);
    // Byte 14 must be set before byte 15, because the header XOR covers bytes 0..14 and so
    // includes the payload XOR.
    h[14] = xorOf(body);
    h[15] = xorOf(frame, 0, 15);
    frame.append(body);
    return frame;
}

NtcParseResult parseNtcFrame(const QByteArray &bytes, int maxPayload)
{
    NtcParseResult result;
    static const char preamble[] = "@NTC";
    const int have = int(bytes.size());
    // Only the bytes present are compared, so "@N" is NeedMore while a wrong byte anywhere in the
    // first four is Bad at once.
    for (int i = 0; i < 4 && i < have; ++i) {
        if (bytes.at(i) != preamble[i]) {
            result.status = NtcParseStatus::Bad;
            return result;
        }
    }
    if (have < kNtcHeaderSize) {
        result.status = NtcParseStatus::NeedMore;
        return result;
    }
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData());
    if (xorOf(bytes, 0, 15) != h[15]) {
        result.status = NtcParseStatus::Bad;
        return result;
    }
    const int length = qFromLittleEndian<quint16>(h + 12);
    if (length > maxPayload) {
        result.status = NtcParseStatus::Bad;
        return result;
    }
    if (have < kNtcHeaderSize + length) {
        result.status = NtcParseStatus::NeedMore;
        return result;
    }
    const QByteArray payload = bytes.mid(kNtcHeaderSize, length);
    if (xorOf(payload) != h[14]) {
        result.status = NtcParseStatus::Bad;
        return result;
    }
    result.status = NtcParseStatus::Ok;
    result.frame.receiver = qFromLittleEndian<quint32>(h + 4);
    result.frame.sender = qFromLittleEndian<quint32>(h + 8);
    result.frame.payload = payload;
    // Bytes after the frame stay with the caller: a header declaring 3 payload bytes in a 25-byte
    // buffer gives frameSize 19.
    result.frameSize = kNtcHeaderSize + length;
    return result;
}

void ReaderState::clear()
{
    block.fill('\0', kBlockSize);
    count = 0;
    request.clear();
}

void ReaderState::store(const QByteArray &answer)
{
    block.fill('\0', kBlockSize);
    // A 1500-byte answer keeps its first 1024 bytes and a count of 1024; request and status are
    // left as they are.
    count = int(qMin<qsizetype>(answer.size(), kBlockSize));
    std::copy_n(answer.constData(), count, block.data());
}

bool handOverStep(ReaderState &state, ReaderHost &host, const QTime &now)
{
    if (state.count <= 0)
        return false;
    // The status is set before delivery so the host gets this line; clear runs afterwards, so a
    // second call before the next store returns false.
    state.status = exchangeLine(now, state.count);
    host.deliverBlock(state.block, state.count, state.status, state.request);
    state.clear();
    return true;
}

} // namespace vnt
