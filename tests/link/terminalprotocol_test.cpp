/*
 * Tests the terminal link's byte protocol and read loop: request frames and their checksums, NTC
 * frame parsing, answer lengths, and how a reader stores an answer and hands it to the host.
 * ScriptStream and LeftoverStream stand in for a serial port as ByteStream implementations. They
 * let readAnswer and ReaderSession::exchange be timed and let the order of discard, write and read
 * be checked. test::FakeHost records statuses, deliveries and presses of the exchange switch, so
 * the tests see what a session passed on and when it stayed silent.
 */
#include "fakehost.h"

#include "link/readercycle.h"
#include "link/terminalprotocol.h"
#include "support/testutil.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <climits>
#include <gtest/gtest.h>

using namespace vnt;
using vnt::test::hex;

namespace {

// Turns hex text such as "313706" into raw bytes for building requests and checksum inputs.
QByteArray bytesOf(const char *hexText)
{
    return QByteArray::fromHex(QByteArray(hexText));
}

} // namespace

TEST(TerminalProtocol, RequestBytes)
{
    // The NTC state request is 19 bytes: the "@NTC" preamble and the rest of a 16-byte header,
    // then the payload "*?A".
    EXPECT_EQ(hex(NtcStateRequest()), "40 4E 54 43 00 00 00 00 01 00 00 00 03 00 54 4F 2A 3F 41");
    // The bus init request is 31 37 10 followed by its CRC-8/Maxim, 0xAB, as the checksum table
    // below confirms for 313710.
    EXPECT_EQ(hex(BusInitRequest()), "31 37 10 AB");
    // A read request is 31, the bus address and 06, then the checksum of those three bytes.
    EXPECT_EQ(hex(busReadRequest(0x37)), hex(withCrc8Maxim(bytesOf("313706"))));
    EXPECT_EQ(hex(busReadRequest(0x42).left(3)), "31 42 06");
    // The constant request is exactly the NTC frame of the payload "*?A".
    EXPECT_EQ(buildNtcFrame("*?A", 0, 1), NtcStateRequest());
}

TEST(TerminalProtocol, Crc8Maxim)
{
    struct Case
    {
        QByteArray bytes;
        uint8_t crc;
    };
    // "123456789" giving 0xA1 is the standard check value of CRC-8/Maxim; an empty input gives 0.
    const Case cases[] = {
        {"123456789", 0xA1},       {bytesOf("313710"), 0xAB}, {bytesOf("313736"), 0x55},
        {bytesOf("313738"), 0x4A}, {bytesOf("31374B"), 0x50}, {bytesOf("313752"), 0x51},
        {bytesOf("313772"), 0x72}, {bytesOf("31371300"), 0xDA}, {QByteArray(), 0x00},
    };
    for (const Case &c : cases)
        EXPECT_EQ(crc8Maxim(c.bytes), c.crc) << hex(c.bytes).toStdString();

    // A frame is valid when its last byte equals the checksum of the bytes before it; changing
    // that byte by one fails, and the single byte 31 fails as well.
    EXPECT_TRUE(crc8MaximValid(bytesOf("313710AB")));
    EXPECT_FALSE(crc8MaximValid(bytesOf("313710AC")));
    EXPECT_FALSE(crc8MaximValid(bytesOf("31")));
}

TEST(TerminalProtocol, AnswerLengthAndAddress)
{
    // The expected answer length depends on link kind and device code: an NTC link expects 275
    // bytes unless the code is ЗКТ (147), and the RS485 bus answer is 9.
    EXPECT_EQ(answerLength("NTC", ""), 275);
    EXPECT_EQ(answerLength("NTC", "90С"), 275);
    EXPECT_EQ(answerLength("NTC", "ЗКТ"), 147);
    EXPECT_EQ(answerLength("RS485", "ЗКТ"), 9);

    // The bus address is byte 10 of the init answer, so 11 bytes are enough and anything shorter
    // gives 0.
    QByteArray init(21, '\0');
    init[10] = char(0x42);
    EXPECT_EQ(busAddressFromInitAnswer(init), 0x42);
    EXPECT_EQ(busAddressFromInitAnswer(init.left(11)), 0x42);
    EXPECT_EQ(busAddressFromInitAnswer(init.left(10)), 0); // missing answer byte 10
    EXPECT_EQ(busAddressFromInitAnswer({}), 0);
}

TEST(TerminalProtocol, ExchangeLine)
{
    // Fields are written with two digits and milliseconds with three, so 42 ms becomes 042.
    EXPECT_EQ(exchangeLine(QTime(9, 5, 7, 42), 275), "-> 09:05:07:042 - 275");
    EXPECT_EQ(exchangeLine(QTime(23, 59, 59, 999), 9), "-> 23:59:59:999 - 9");
}

TEST(TerminalProtocol, NtcFrameParse)
{
    // 21 bytes: the 16-byte header before the 5 payload bytes.
    const QByteArray good = buildNtcFrame("hello", 7, 9);
    ASSERT_EQ(good.size(), 21);
    // Bytes after a complete frame are not part of it; frameSize tells the caller where the frame
    // ends.
    const NtcParseResult ok = parseNtcFrame(good + "tail");
    ASSERT_EQ(ok.status, NtcParseStatus::Ok);
    EXPECT_EQ(ok.frameSize, 21);
    EXPECT_EQ(ok.frame.payload, "hello");
    EXPECT_EQ(ok.frame.receiver, 7u);
    EXPECT_EQ(ok.frame.sender, 9u);

    // Returns a copy of the good frame with the low bit of one byte flipped, breaking one field or
    // checksum at a time.
    auto flipped = [&](int at) {
        QByteArray b = good;
        b[at] = char(b.at(at) ^ 0x01);
        return b;
    };
    // A 600-byte payload: the frame is complete but longer than the 512 cap passed to the parser
    // below.
    QByteArray hugeLength = buildNtcFrame(QByteArray(600, 'x'));
    struct Case
    {
        const char *what;
        QByteArray bytes;
        NtcParseStatus status;
    };
    // Incomplete input asks for more bytes, while a wrong preamble, a changed byte under a
    // checksum or a length over the cap is Bad at once. 15 bytes fall short of the 16-byte header,
    // and 20 bytes fall short of the 21-byte frame.
    const Case cases[] = {
        {"empty", {}, NtcParseStatus::NeedMore},
        {"preamble only", "@NT", NtcParseStatus::NeedMore},
        {"header short", good.left(15), NtcParseStatus::NeedMore},
        {"payload short", good.left(20), NtcParseStatus::NeedMore},
        {"wrong preamble", "#NTC" + good.mid(4), NtcParseStatus::Bad},
        {"header xor", flipped(15), NtcParseStatus::Bad},
        {"receiver changed", flipped(5), NtcParseStatus::Bad},
        {"payload xor", flipped(18), NtcParseStatus::Bad},
        {"length over the cap", hugeLength, NtcParseStatus::Bad},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseNtcFrame(c.bytes, 512).status, c.status) << c.what;
}

TEST(TerminalProtocol, ReaderStateKeepsFirst1024Bytes)
{
    ReaderState st;
    QByteArray big(2000, '\0');
    // The values 0..250 repeat, so a shifted copy would not compare equal.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    st.store(big);
    // Only the first 1024 of the 2000 bytes are kept, and count says so.
    EXPECT_EQ(st.count, 1024);
    EXPECT_EQ(st.block, big.left(1024));

    // A shorter answer sets count to its own size; block stays 1024 bytes, zero past the answer.
    st.store("abc");
    EXPECT_EQ(st.count, 3);
    EXPECT_EQ(st.block.size(), 1024);
    EXPECT_EQ(st.block.left(4), QByteArray("abc\0", 4)); // no leftovers of the longer answer
}

TEST(TerminalProtocol, HandOverStep)
{
    test::FakeHost host;
    ReaderState st;
    const QTime at(12, 0, 1, 5);

    // With count 0 the step returns false and tells the host nothing.
    EXPECT_FALSE(handOverStep(st, host, at)); // nothing received: nothing shown
    EXPECT_TRUE(host.deliveries.isEmpty());
    EXPECT_TRUE(host.statuses.isEmpty());

    struct Case
    {
        int answer;
        int delivered;
    };
    // Answers of 275 and 147 bytes are delivered whole, and the one of 2000 was cut to 1024 by
    // store. uint8_t(2000) is 208; it only gives each round a distinct request.
    for (const Case c : {Case{275, 275}, Case{147, 147}, Case{2000, 1024}}) {
        st.store(QByteArray(c.answer, 'A'));
        st.request = busReadRequest(uint8_t(c.answer));
        ASSERT_TRUE(handOverStep(st, host, at));
        const test::Delivery d = host.deliveries.last();
        EXPECT_EQ(d.request, busReadRequest(uint8_t(c.answer))); // the request goes with its answer
        // The request is cleared once handed over, so it cannot go out with the next answer.
        EXPECT_TRUE(st.request.isEmpty());
        EXPECT_EQ(d.count, c.delivered);
        EXPECT_EQ(d.block.size(), 1024);
        EXPECT_EQ(d.block.left(c.delivered), QByteArray(c.delivered, 'A'));
        EXPECT_TRUE(d.line.endsWith(" - " + QString::number(c.delivered))) << d.line.toStdString();
        EXPECT_EQ(d.line, exchangeLine(at, c.delivered));
        // The reader's own status becomes the same exchange line the host got.
        EXPECT_EQ(st.status, d.line);
        // The reader's buffer is cleared for the next answer.
        EXPECT_EQ(st.count, 0);
        EXPECT_EQ(st.block, QByteArray(1024, '\0'));
    }
}

namespace {

// Answers from a script: each readSome returns the next chunk; an empty script means silence
// (waits out the time-out like a real port).
class ScriptStream : public ByteStream
{
public:
    // Chunks still to be returned, in order. A chunk longer than asked for is split, and its rest
    // goes back in front.
    QList<QByteArray> chunks;
    bool broken = false;
    QByteArray written;

    bool write(const QByteArray &bytes) override
    {
        written += bytes;
        return !broken;
    }
    // Silence sleeps for the whole time-out given, so the time a caller takes shows how long it
    // asked to wait.
    QByteArray readSome(int maxBytes, int timeoutMs) override
    {
        // A broken stream returns nothing at once, without sleeping.
        if (broken)
            return {};
        if (chunks.isEmpty()) {
            QThread::msleep(timeoutMs);
            return {};
        }
        QByteArray c = chunks.takeFirst();
        if (c.size() > maxBytes) {
            chunks.prepend(c.mid(maxBytes));
            c.truncate(maxBytes);
        }
        return c;
    }
    bool isBroken() const override { return broken; }
    // Only counts the discards; scripted chunks stay.
    void discardInput() override { ++discards; }
    int discards = 0;
};

} // namespace

TEST(ReaderCycle, ReadAnswer)
{
    {
        ScriptStream s; // arrives in pieces, stops at the asked length
        s.chunks = {"abc", "defgh", "ijk"};
        // Eleven bytes are scripted, but the answer stops at the nine asked for.
        EXPECT_EQ(readAnswer(s, 9, 1000), "abcdefghi");
    }
    {
        ScriptStream s; // a short answer ends with the time-out
        s.chunks = {"abc"};
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(readAnswer(s, 9, 200), "abc");
        // The read waited out the 200 ms time-out; 150 leaves room for timer slack.
        EXPECT_GE(t.elapsed(), 150);
    }
    {
        ScriptStream s; // a broken link gives nothing at once
        s.broken = true;
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(readAnswer(s, 275, 2000).isEmpty());
        // Well under the 2000 ms time-out: the broken link ends the read instead of a wait.
        EXPECT_LT(t.elapsed(), 500);
    }
    {
        ScriptStream s; // a whole NTC frame ends the wait before the time-out
        // The frame is 46 bytes, 16 of header and 30 of payload, and arrives in two parts.
        // ntcFrameComplete ends the read once the second part makes it whole, though 1024 bytes
        // were asked for.
        const QByteArray frame = buildNtcFrame(QByteArray(30, 'z'));
        s.chunks = {frame.left(10), frame.mid(10)};
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(readAnswer(s, 1024, 3000, ntcFrameComplete), frame);
        EXPECT_LT(t.elapsed(), 1000);
    }
}

TEST(TerminalProtocol, XorOfTakesOnlyBytesInsideTheArray)
{
    // Bytes 01 02 04 08 10 have one bit each, so every xor shows exactly which bytes were taken.
    const QByteArray b = QByteArray::fromHex("0102040810");
    struct Case
    {
        int from, count;
        uint8_t expected;
    };
    // A negative count runs to the end, the range is clipped to the array, and a start at or past
    // the end gives 0. (-2, 3) covers indices -2..0 and keeps only 01. (INT_MIN, INT_MAX) ends
    // before index 0 and gives 0. (2, INT_MAX) gives 04^08^10 = 1C with no overflow.
    const Case cases[] = {
        {0, -1, 0x1F},      {1, 2, 0x06},       {3, 100, 0x18},       {5, 1, 0},
        {-2, 3, 0x01},      {-5, -1, 0x1F},     {INT_MAX, 1, 0},      {INT_MAX, INT_MAX, 0},
        {2, INT_MAX, 0x1C}, {INT_MIN, INT_MAX, 0}, {1, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xorOf(b, c.from, c.count), c.expected) << c.from << " " << c.count;
}

namespace {

// A line on which bytes of an earlier answer still wait when the next request goes out.
class LeftoverStream : public ByteStream
{
public:
    // Two bytes left from an earlier answer, which a reader must not take as the start of the new
    // one.
    QByteArray inbox = "\r\n"; // the tail of the previous answer
    QByteArray answer;
    QStringList log;

    bool write(const QByteArray &) override
    {
        log << "write";
        // The answer arrives only after the request is written, behind whatever is still in the
        // inbox.
        inbox += answer;
        return true;
    }
    QByteArray readSome(int maxBytes, int) override
    {
        const QByteArray out = inbox.left(maxBytes);
        inbox.remove(0, out.size());
        return out;
    }
    bool isBroken() const override { return false; }
    void discardInput() override
    {
        log << "discard";
        inbox.clear();
    }
};

} // namespace

TEST(ReaderCycle, EachAnswerIsReadFromItsOwnFirstByte)
{
    LeftoverStream s;
    // 16 header bytes plus 259 payload bytes make exactly the 275 the exchange asks for.
    s.answer = buildNtcFrame(QByteArray(259, 'a'));
    vnt::test::FakeHost host;
    ReaderSession session(&host, &host, {});
    EXPECT_EQ(session.exchange(s, NtcStateRequest(), 275, 500), 275);
    EXPECT_EQ(session.state().block.left(275), s.answer);
    // Input is discarded before the request is written. In the other order the discard would drop
    // the answer, and with no discard the stale "\r\n" would sit in front of it.
    EXPECT_EQ(s.log, (QStringList{"discard", "write"}));
}

TEST(ReaderCycle, StopRequestEndsAReadWithinASlice)
{
    ScriptStream silent;
    QElapsedTimer t;
    t.start();
    // The stop callback turns true after 100 ms, while the silent stream never answers.
    const QByteArray got = readAnswer(silent, 275, 2000, {}, [&] { return t.elapsed() >= 100; });
    EXPECT_TRUE(got.isEmpty());
    // The bound holds only if readAnswer waits in pieces of about kReadSliceMs and checks the
    // callback between them; a single 2000 ms wait would overrun it.
    EXPECT_LT(t.elapsed(), 100 + 3 * kReadSliceMs);
}

TEST(ReaderCycle, AReaderNoLongerCurrentChangesNothing)
{
    vnt::test::FakeHost host;
    QThread other;
    // Calls from this thread now come from a reader the host no longer treats as current.
    host.currentReader = &other; // the switch went off and on: another reader is current
    ReaderSession session(&host, &host, {});
    session.showStatus("Порт COM5 закрыт.");
    session.pressExchangeOff();
    session.state().store(QByteArray(275, 'x'));
    session.handOverAnswer();
    // None of the three calls reached the host.
    EXPECT_TRUE(host.statuses.isEmpty());
    EXPECT_EQ(host.exchangeOffPresses, 0);
    EXPECT_TRUE(host.deliveries.isEmpty());

    // Once this thread is current again, the same call goes through.
    host.currentReader = QThread::currentThread();
    session.pressExchangeOff();
    EXPECT_EQ(host.exchangeOffPresses, 1);
}
