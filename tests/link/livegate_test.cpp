// Which live answers the update tick may decode, and when the link counts as lost.
#include "crane/cranestate.h"
#include "link/devicesim.h"
#include "link/livegate.h"
#include "link/terminalprotocol.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// A valid crane frame from the simulator, 275 bytes long as the crane cases below expect.
QByteArray crane() { return sim::craneFrame(sim::craneScenario(40, 2)); }
// A valid ЗКТ frame, 147 bytes long as the ЗКТ cases expect.
QByteArray zkt() { return sim::zktFrame({300, 1500, 0x40}); }

// A crane frame whose header is recomputed after the payload was changed, so only the payload
// check can catch it.
QByteArray withPayloadXorBroken()
{
    QByteArray f = crane();
    // Byte 20 lies past the 16-byte header, so every header byte stays unchanged. That includes
    // the stored payload XOR at byte 14, which the header XOR covers. The header check still
    // passes and only the payload XOR no longer matches.
    f[20] = char(f.at(20) ^ 0x10);
    return f;
}

QByteArray busAnswer()
{
    // withCrc8Maxim appends the check byte to the eight given bytes, giving the nine-byte answer
    // the bus cases count on.
    return withCrc8Maxim(QByteArray::fromHex("314206400000dc05"));
}

} // namespace

TEST(AnswerCheck, OnlyWholeIntactFramesOfTheRightKindPass)
{
    struct Case
    {
        const char *what;
        QByteArray block;
        int count;
        QString link;
        QString device;
        bool ok;
        // Each refusal text must contain this part. For accepted rows it is empty, which any text
        // contains, so for those rows only the empty-reason check matters.
        const char *reason; // part of the reason text when refused
    };
    QByteArray headerBroken = crane();
    // Byte 5 is changed inside the header while the header XOR at byte 15 is left stale.
    headerBroken[5] = char(0x01);
    QByteArray lengthLies = crane();
    lengthLies[12] = char(0xFF);
    lengthLies[13] = char(0xFF);
    // The little-endian length at bytes 12–13 becomes 65535, and the header XOR over bytes 0–14 is
    // recomputed, so only the length is wrong. The expected reason reads 65551, which is 65535
    // plus the 16 header bytes.
    lengthLies[15] = char(xorOf(lengthLies, 0, 15));
    // With a correct CRC on nine zero bytes, the refusal has to come from the prefix check.
    QByteArray busZero(9, '\0'); // its CRC is right: zero
    QByteArray busBadCrc = busAnswer();
    // Flipping bit 0 of the last byte, the CRC, damages nothing else.
    busBadCrc[8] = char(busBadCrc.at(8) ^ 0x01);

    // The count is judged against the frame: a count below the frame size is refused as
    // incomplete, while a count larger than the block is accepted. Trailing CR LF after a whole
    // frame is accepted. A frame shifted by two bytes is refused as lacking the preamble.
    const Case cases[] = {
        {"crane frame", crane(), 275, kLinkNtc, "", true, ""},
        {"crane frame + CR LF in the same answer", crane() + "\r\n", 277, kLinkNtc, "", true, ""},
        {"ЗКТ frame for a ЗКТ unit", zkt(), 147, kLinkNtc, kZktCode, true, ""},
        {"ЗКТ frame where a crane is expected", zkt(), 147, kLinkNtc, "", false, "длина кадра 147 вместо 275"},
        {"crane frame where a ЗКТ unit is expected", crane(), 275, kLinkNtc, kZktCode, false, "вместо 147"},
        {"all 0xFF", QByteArray(275, char(0xFF)), 275, kLinkNtc, "", false, "@NTC"},
        {"all zero", QByteArray(275, '\0'), 275, kLinkNtc, "", false, "@NTC"},
        {"two bytes then the frame (shifted stream)", "\r\n" + crane().left(273), 275, kLinkNtc, "", false, "@NTC"},
        {"header check broken", headerBroken, 275, kLinkNtc, "", false, "заголовка"},
        {"payload check broken", withPayloadXorBroken(), 275, kLinkNtc, "", false, "данных"},
        {"cut short", crane(), 200, kLinkNtc, "", false, "неполный"},
        {"header only", crane(), 16, kLinkNtc, "", false, "неполный"},
        {"preamble only", crane(), 10, kLinkNtc, "", false, "неполный"},
        {"nothing", QByteArray(), 0, kLinkNtc, "", false, "@NTC"},
        {"count beyond the buffer", crane(), 5000, kLinkNtc, "", true, ""},
        {"length field of 65535", lengthLies, 275, kLinkNtc, "", false, "длина кадра 65551"},
        {"bus answer", busAnswer(), 9, kLinkRs485, kZktCode, true, ""},
        {"bus answer with its CRC broken", busBadCrc, 9, kLinkRs485, kZktCode, false, "CRC"},
        {"nine zero bytes on the bus", busZero, 9, kLinkRs485, kZktCode, false, "префикс"},
        {"short bus answer", busAnswer(), 8, kLinkRs485, kZktCode, false, "длина ответа 8"},
        {"long bus answer", busAnswer() + "x", 10, kLinkRs485, kZktCode, false, "длина ответа 10"},
    };
    for (const Case &c : cases) {
        // No request is passed here, so bus answers are judged as frames only.
        const AnswerCheck r = checkAnswer(c.block, c.count, c.link, c.device);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.reason.toStdString();
        EXPECT_EQ(r.reason.isEmpty(), c.ok) << c.what;
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << c.what << ": " << r.reason.toStdString();
    }
}

TEST(AnswerCheck, ABusAnswerMustComeFromTheAddressAndForTheCommandAsked)
{
    // Every answer here carries a right CRC: only the request tells them apart.
    const QByteArray request = busReadRequest(0x42);
    struct Case
    {
        const char *what;
        QByteArray answer;
        QByteArray request;
        const char *reason; // empty: accepted
    };
    // Each refused answer differs from the accepted one only in its second or third byte, which
    // the expected reasons name as the address and the command.
    const Case cases[] = {
        {"the unit asked", busAnswer(), request, ""},
        {"another unit on the bus", withCrc8Maxim(QByteArray::fromHex("3155064c0000dc05")), request,
         "ответ адреса 55 вместо 42"},
        {"the default address instead of the learned one", withCrc8Maxim(QByteArray::fromHex("3137064c0000dc05")),
         request, "ответ адреса 37 вместо 42"},
        {"an answer to another command", withCrc8Maxim(QByteArray::fromHex("3142104c0000dc05")), request,
         "ответ на команду 10 вместо 06"},
        {"foreign and damaged: the damage is named", [] {
             // The last byte, the CRC, is damaged on a foreign answer. Only the CRC is named, so
             // the damage is reported ahead of the address mismatch.
             QByteArray a = withCrc8Maxim(QByteArray::fromHex("3155064c0000dc05"));
             a[8] = char(a.at(8) ^ 1);
             return a;
         }(), request, "CRC"},
        {"no request known: judged as a frame only", withCrc8Maxim(QByteArray::fromHex("3155064c0000dc05")), {}, ""},
    };
    for (const Case &c : cases) {
        const AnswerCheck r = checkAnswer(c.answer, 9, kLinkRs485, kZktCode, c.request);
        // An empty reason string marks a row that must be accepted.
        EXPECT_EQ(r.ok, !*c.reason) << c.what << ": " << r.reason.toStdString();
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << c.what << ": " << r.reason.toStdString();
    }
}

TEST(LiveLinkGate, AnAnswerIsJudgedWhenItIsHandedOver)
{
    LiveLinkGate gate;
    const QDateTime t0(QDate(2026, 12, 13), QTime(12, 0, 0));
    // The gate is started at t0 with a 1000 ms reader cycle.
    gate.start(t0, 1000);
    const QByteArray request = busReadRequest(0x42);
    const QByteArray foreign = withCrc8Maxim(QByteArray::fromHex("3155064c0000dc05"));

    // Refused at the hand-over already: the status line never shows it as a plain exchange line.
    const auto first = gate.noteAnswer(foreign, 9, kLinkRs485, kZktCode, "-> 12:00:01:250 - 9", request);
    EXPECT_FALSE(first.accepted);
    EXPECT_EQ(first.status, "-> 12:00:01:250 - 9, кадр отклонён (ответ адреса 55 вместо 42)");
    // The tick judges it against the same request.
    const auto tick = gate.take(foreign, 9, kLinkRs485, kZktCode, t0.addSecs(1));
    EXPECT_FALSE(tick.accepted);
    EXPECT_EQ(tick.status, first.status);

    const auto good = gate.noteAnswer(busAnswer(), 9, kLinkRs485, kZktCode, "-> 12:00:02:250 - 9", request);
    EXPECT_TRUE(good.accepted);
    // An accepted answer keeps its exchange line unchanged.
    EXPECT_EQ(good.status, "-> 12:00:02:250 - 9");
    EXPECT_TRUE(gate.take(busAnswer(), 9, kLinkRs485, kZktCode, t0.addSecs(2)).accepted);
}

TEST(LiveLinkGate, RefusedAnswersAreNamedInTheExchangeLine)
{
    LiveLinkGate gate;
    const QDateTime t0(QDate(2026, 12, 13), QTime(12, 0, 0));
    gate.start(t0, 1000);
    // noteExchangeLine supplies the line that take then extends with the refusal reason.
    gate.noteExchangeLine("-> 12:00:01:250 - 275");
    const auto bad = gate.take(QByteArray(275, char(0xFF)), 275, kLinkNtc, "", t0.addSecs(1));
    EXPECT_FALSE(bad.accepted);
    EXPECT_EQ(bad.status, "-> 12:00:01:250 - 275, кадр отклонён (нет заголовка @NTC)");
    const auto good = gate.take(crane(), 275, kLinkNtc, "", t0.addSecs(2));
    EXPECT_TRUE(good.accepted);
    // recovered stays false because the gate never became stale.
    EXPECT_FALSE(good.recovered);
}

TEST(LiveLinkGate, LostAfterThreeReaderCyclesWithoutAGoodAnswer)
{
    LiveLinkGate gate;
    const QDateTime t0(QDate(2026, 12, 13), QTime(12, 0, 0));
    // Not running: never stale.
    EXPECT_FALSE(gate.becameStale(t0.addSecs(100)));

    gate.start(t0, 1000);
    // The checks here fit three cycles plus one second: 3×1000+1000 = 4000 ms now, and 3×2000+1000
    // = 7000 ms after the restart below, where 66 s is not stale and 67 s is.
    EXPECT_EQ(gate.staleAfterMs(), 4000);
    EXPECT_FALSE(gate.becameStale(t0.addMSecs(3999)));
    EXPECT_TRUE(gate.becameStale(t0.addMSecs(4000)));
    // With no good answer yet, the time shown is the start time.
    EXPECT_EQ(gate.staleStatus(), "Нет данных с 12:00:00"); // none came: since the start
    EXPECT_FALSE(gate.becameStale(t0.addSecs(10)));          // said once
    EXPECT_TRUE(gate.staleShown());

    // Damaged answers do not count as a link.
    EXPECT_FALSE(gate.take(QByteArray(275, '\0'), 275, kLinkNtc, "", t0.addSecs(11)).accepted);
    EXPECT_TRUE(gate.staleShown());

    // The next good answer takes the no-data picture down and restarts the clock.
    const auto back = gate.take(crane(), 275, kLinkNtc, "", t0.addSecs(12));
    EXPECT_TRUE(back.accepted);
    EXPECT_TRUE(back.recovered);
    EXPECT_FALSE(gate.staleShown());
    EXPECT_FALSE(gate.becameStale(t0.addMSecs(15999)));
    // The clock restarts at the good answer at 12 s, so staleness returns at 12 + 4 = 16 s and its
    // status names 12:00:12.
    EXPECT_TRUE(gate.becameStale(t0.addSecs(16)));
    EXPECT_EQ(gate.staleStatus(), "Нет данных с 12:00:12");

    // Switched off: no more checks; a Bluetooth start waits three 2-second cycles.
    gate.stop();
    // After stop, answers are still taken but no staleness is reported until the next start.
    gate.take(crane(), 275, kLinkNtc, "", t0.addSecs(20));
    EXPECT_FALSE(gate.becameStale(t0.addSecs(60)));
    gate.start(t0.addSecs(60), 2000);
    EXPECT_FALSE(gate.becameStale(t0.addSecs(66)));
    EXPECT_TRUE(gate.becameStale(t0.addSecs(67)));
}
