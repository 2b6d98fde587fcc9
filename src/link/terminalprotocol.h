#pragma once
// The terminal exchange: request bytes, answer lengths, the CRC-8 of the RS485 bus frames, the
// NTC frame layout, the exchange line and the reader state with its hand-over step.

#include <QByteArray>
#include <QString>
#include <QTime>

#include <cstdint>

namespace vnt {

class ReaderHost;

inline const QString kLinkNtc = QStringLiteral("NTC");
inline const QString kLinkRs485 = QStringLiteral("RS485");

// The constant state request of an NTC terminal:
// 40 4E 54 43 00 00 00 00 01 00 00 00 03 00 54 4F 2A 3F 41.
QByteArray NtcStateRequest();

// CRC-8/MAXIM (Dallas 1-Wire): reflected polynomial 0x8C, initial 0, no final XOR.
// "123456789" gives 0xA1.
uint8_t crc8Maxim(const QByteArray &bytes);
uint8_t crc8Maxim(const uint8_t *data, int size);
// True when the last byte is the CRC-8/MAXIM of the bytes before it (needs at least 2 bytes).
bool crc8MaximValid(const QByteArray &frame);
// Appends the CRC-8/MAXIM of `bytes` to a copy of them.
QByteArray withCrc8Maxim(const QByteArray &bytes);

constexpr uint8_t kBusPrefix = 0x31;
constexpr uint8_t kBusDefaultAddress = 0x37;
constexpr uint8_t kBusCmdReadSettings = 0x10;
constexpr uint8_t kBusCmdReadState = 0x06;

// 31 37 10 AB: asks the unit on the bus for its settings; answer byte 10 is its address.
QByteArray BusInitRequest();
// 31 <address> 06 <crc>: asks the unit for its state (9-byte answer).
QByteArray busReadRequest(uint8_t address);

// Answer lengths the serial reader reads.
constexpr int kBusInitAnswerSize = 21;
constexpr int kBusStateAnswerSize = 9;
constexpr int kBusAddressOffset = 10;
constexpr int kNtcCraneAnswerSize = 275;
constexpr int kNtcZktAnswerSize = 147;

// The answer length of one cycle: "RS485" → 9; "NTC" → 147 for a ЗКТ unit, else 275.
int answerLength(const QString &linkKind, const QString &deviceTypeCode);

// The bus address taken from the answer to BusInitRequest: byte 10, 0 when the answer is shorter.
uint8_t busAddressFromInitAnswer(const QByteArray &answer);

// "-> hh:mm:ss:zzz - N"
QString exchangeLine(const QTime &time, int byteCount);

// ---- NTC frames ----------------------------------------------------------------------------
// 16-byte header: "@NTC", receiver u32 LE, sender u32 LE, payload length u16 LE, payload XOR,
// header XOR (bytes 0..14); then the payload.
constexpr int kNtcHeaderSize = 16;

// XOR of the bytes [from, from + count) that lie inside `bytes` (count < 0: up to the end).
uint8_t xorOf(const QByteArray &bytes, int from = 0, int count = -1);

QByteArray buildNtcFrame(const QByteArray &payload, uint32_t receiver = 0, uint32_t sender = 1);

struct NtcFrame
{
    uint32_t receiver = 0;
    uint32_t sender = 0;
    QByteArray payload;
};

enum class NtcParseStatus {
    Ok,       // a whole, valid frame starts at offset 0
    NeedMore, // the bytes so far are a valid beginning; wait for more
    Bad       // no frame starts at offset 0 (wrong preamble or a checksum fails)
};

struct NtcParseResult
{
    NtcParseStatus status = NtcParseStatus::NeedMore;
    NtcFrame frame;
    int frameSize = 0; // bytes taken by the frame when Ok
};

// Parses a frame at the start of `bytes`. Never reads beyond the buffer; a declared payload
// longer than `maxPayload` is Bad (keeps a garbled length from stalling a stream).
NtcParseResult parseNtcFrame(const QByteArray &bytes, int maxPayload = 65535);

// ---- Reader state and the hand-over step ---------------------------------------------------

// One reader's block buffer, the byte count of the last answer, the request that answer was
// read for, and its status text.
struct ReaderState
{
    static constexpr int kBlockSize = 1024;

    QByteArray block = QByteArray(kBlockSize, '\0');
    int count = 0;
    QByteArray request; // what was sent for the answer in `block` (checked against it at the tick)
    QString status;

    void clear();
    // Keeps the first 1024 bytes of a longer answer; the rest of the buffer is zeros.
    void store(const QByteArray &answer);
};

// Runs on the GUI thread. Count 0: does nothing and returns false. Otherwise builds the exchange
// line for `now`, stores it as the status, delivers the block with its request to the host and
// clears the buffer.
bool handOverStep(ReaderState &state, ReaderHost &host, const QTime &now = QTime::currentTime());

} // namespace vnt
