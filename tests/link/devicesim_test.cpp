#include "crane/cranestate.h"
#include "link/devicesim.h"
#include "link/terminalprotocol.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

using namespace vnt;
using namespace vnt::sim;
using vnt::test::hex;

namespace {

// An NTC header check written out here, independent of the protocol code under test.
void expectValidNtc(const QByteArray &block, int payloadLength)
{
    ASSERT_EQ(block.size(), 16 + payloadLength);
    EXPECT_EQ(block.left(4), QByteArray("@NTC"));
    const auto *b = reinterpret_cast<const uint8_t *>(block.constData());
    EXPECT_EQ(b[12] | (b[13] << 8), payloadLength);
    uint8_t payloadXor = 0;
    for (int i = 16; i < block.size(); ++i)
        payloadXor ^= b[i];
    EXPECT_EQ(b[14], payloadXor);
    uint8_t headerXor = 0;
    for (int i = 0; i < 15; ++i)
        headerXor ^= b[i];
    EXPECT_EQ(b[15], headerXor);
}

uint16_t u16(const QByteArray &b, int at)
{
    return uint16_t(uint8_t(b.at(at)) | (uint8_t(b.at(at + 1)) << 8));
}

QByteArray bus(const char *hexText)
{
    return withCrc8Maxim(QByteArray::fromHex(hexText));
}

} // namespace

TEST(DeviceSim, CraneFrameDecodesToScenario)
{
    for (double t : {0.0, 30.0, 70.0, 80.0, 129.0}) {
        const CraneSample s = craneScenario(t, 5);
        const QByteArray block = craneFrame(s);
        expectValidNtc(block, 259);

        CraneState st;
        FillFromFrame(st, block);
        EXPECT_NEAR(st.AL / 100.0, s.angleDeg, 0.01);
        EXPECT_NEAR(st.L / 100.0, s.lengthM, 0.01);
        EXPECT_NEAR(st.R / 100.0, s.radiusM, 0.01);
        EXPECT_NEAR(st.Q / 100.0, s.loadT, 0.01);
        EXPECT_NEAR(st.G / 10.0, s.slewDeg, 0.1);
        EXPECT_EQ(st.M, s.moment);
        EXPECT_EQ(st.ERR, s.ERR);
        EXPECT_EQ(st.KOC_hi, s.KOC_hi);
        EXPECT_EQ(st.DV_lo, s.DV_lo);
        EXPECT_EQ(st.VR_hi, s.VR_hi);
    }
}

TEST(DeviceSim, CraneLiftCycle)
{
    // Setup at the start of the cycle only.
    EXPECT_EQ(craneScenario(2, 1).KOC_hi & 0x08, 0);
    EXPECT_NE(craneScenario(10, 1).KOC_hi & 0x08, 0);

    // Radius follows the boom: R = L cos(angle) + 0.5.
    for (double t = 0; t < kCraneCycleSeconds; t += 7) {
        const CraneSample s = craneScenario(t, 1);
        EXPECT_NEAR(s.radiusM, s.lengthM * std::cos(s.angleDeg * M_PI / 180) + 0.5, 1e-9);
        EXPECT_GE(s.angleDeg, 10 - 1e-9);
        EXPECT_LE(s.angleDeg, 60 + 1e-9);
    }

    const CraneSample raised = craneScenario(30, 1);
    EXPECT_NEAR(raised.angleDeg, 60, 1e-9);
    EXPECT_EQ(raised.DV_lo, 0x40); // "D7 / Выдвижен. стрелы"

    const CraneSample hoisted = craneScenario(75, 1);
    EXPECT_GE(hoisted.moment, 85);
    EXPECT_LE(hoisted.moment, 100);
    EXPECT_EQ(hoisted.ERR, 0);

    const CraneSample overload = craneScenario(84, 1);
    EXPECT_GT(overload.moment, 100);
    EXPECT_EQ(overload.ERR, kOverloadError);
    EXPECT_FALSE(overload.VR_hi & 0x01); // the cut-off relay has dropped
    EXPECT_EQ(overload.DV_lo, 0);         // and the lowering has stopped

    // Each motion lights the input its ЛИР caption names, and the crane really moves that way.
    auto angle = [](const CraneSample &c) { return c.angleDeg; };
    auto length = [](const CraneSample &c) { return c.lengthM; };
    auto load = [](const CraneSample &c) { return c.loadT; };
    auto slew = [](const CraneSample &c) { return c.slewDeg; };
    const struct
    {
        double t;
        uint8_t dv;
        const char *caption;
        std::function<double(const CraneSample &)> measure;
        int sign;
    } motions[] = {{15, 0x20, "D6 / Подъем стрелы", angle, +1},    {30, 0x40, "D7 / Выдвижен. стрелы", length, +1},
                   {45, 0x04, "D3 / Поворот влево", slew, +1},     {65, 0x01, "D1 / Подъем крюка", load, +1},
                   {77, 0x10, "D5 / Опускание стрелы", angle, -1}, {100, 0x02, "D2 / Опускание крюка", load, -1},
                   {108, 0x08, "D4 / Поворот вправо", slew, -1},   {114, 0x80, "D8 / Втягивание стрелы", length, -1},
                   {120, 0x10, "D5 / Опускание стрелы", angle, -1}};
    for (const auto &m : motions) {
        const CraneSample s = craneScenario(m.t, 1);
        EXPECT_EQ(s.DV_lo, m.dv) << m.caption;
        const double change = m.measure(craneScenario(m.t + 1, 1)) - m.measure(craneScenario(m.t - 1, 1));
        EXPECT_GT(change * m.sign, 0.1) << m.caption;
        EXPECT_EQ(s.VR_hi & 0x01, 0x01) << m.caption; // no overload: the cut-off relay is held
    }

    const CraneSample recovered = craneScenario(96, 1);
    EXPECT_LE(recovered.moment, 100);
    EXPECT_EQ(recovered.ERR, 0);

    // The motions repeat every cycle; the same seed and time give the same sample.
    const CraneSample again = craneScenario(84 + kCraneCycleSeconds, 3);
    EXPECT_EQ(again.angleDeg, overload.angleDeg);
    EXPECT_EQ(again.slewDeg, overload.slewDeg);
    EXPECT_EQ(again.ERR, overload.ERR);
    EXPECT_EQ(craneFrame(craneScenario(84, 3)), craneFrame(craneScenario(84, 3)));
}

TEST(DeviceSim, ZktFrameLayout)
{
    const ZktSample s{1234, 1500, 0x49};
    const QByteArray block = zktFrame(s);
    expectValidNtc(block, 131);
    EXPECT_EQ(u16(block, 100), 1234);
    EXPECT_EQ(uint8_t(block.at(104)), 0x49);
    EXPECT_EQ(u16(block, 108), 1500);
}

TEST(DeviceSim, ZktPowerLineApproach)
{
    ZktUnit unit;
    const ZktSample driving = unit.sample(5, 1);
    EXPECT_EQ(driving.status & 0x09, 0);
    const ZktSample under = unit.sample(32, 1);
    EXPECT_GT(under.level, under.threshold);
    EXPECT_EQ(under.status & 0x0D, 0x0D); // body up, K1, power line
    EXPECT_EQ(under.status & 0x40, 0x40);
}

TEST(DeviceSim, ZktBusSettingsAndState)
{
    ZktUnit unit(0x42);
    const QByteArray settings = unit.handleFrame(BusInitRequest(), 0, 1);
    ASSERT_EQ(settings.size(), 21);
    EXPECT_TRUE(crc8MaximValid(settings));
    EXPECT_EQ(hex(settings.left(4)), "31 37 10 00");
    EXPECT_EQ(busAddressFromInitAnswer(settings), 0x42);
    EXPECT_EQ(u16(settings, 12), 1500);

    const QByteArray state = unit.handleFrame(busReadRequest(0x42), 32, 1);
    ASSERT_EQ(state.size(), 9);
    EXPECT_TRUE(crc8MaximValid(state));
    EXPECT_EQ(hex(state.left(3)), "31 42 06");
    const ZktSample s = unit.sample(32, 1);
    EXPECT_EQ(uint8_t(state.at(3)), s.status);
    EXPECT_EQ(u16(state, 4), s.level);
    EXPECT_EQ(u16(state, 6), s.threshold);

    EXPECT_TRUE(unit.handleFrame(busReadRequest(0x43), 0, 1).isEmpty()); // another unit's address
}

TEST(DeviceSim, ZktTuningCommands)
{
    struct Case
    {
        const char *what;
        QByteArray frame;
        uint8_t result;
    };
    ZktUnit unit;
    const Case cases[] = {
        {"threshold 1230", bus("3137137B"), 0},
        {"delay 12", bus("31370E0C"), 0},
        {"delay 31 refused", bus("31370E1F"), 1},
        {"D1 setting 1", bus("31370D01"), 0},
        {"serial 2503000", bus("31370F58312600"), 0},
    };
    for (const Case &c : cases) {
        const QByteArray a = unit.handleFrame(c.frame, 5, 1);
        ASSERT_EQ(a.size(), 5) << c.what;
        EXPECT_TRUE(crc8MaximValid(a)) << c.what;
        EXPECT_EQ(uint8_t(a.at(2)), uint8_t(c.frame.at(2))) << c.what;
        EXPECT_EQ(uint8_t(a.at(3)), c.result) << c.what;
    }
    EXPECT_EQ(unit.threshold(), 1230);
    EXPECT_EQ(unit.delay(), 12);
    EXPECT_EQ(unit.d1Setting(), 1);
    EXPECT_EQ(unit.serial(), 2503000u);
    EXPECT_EQ(unit.settingsText(),
              "address 55 (0x37), serial 2503000, threshold 1230, delay 12, D1 setting 1, test K2 -, test D1 -");
    // The test outputs are acknowledged with two bytes.
    EXPECT_EQ(unit.handleFrame(bus("313736"), 5, 1), QByteArray::fromHex("3137"));
    EXPECT_EQ(unit.handleFrame(bus("31374B"), 5, 1), QByteArray::fromHex("3137"));
    // The test outputs show in the state while the truck drives with the body down...
    EXPECT_EQ(unit.sample(5, 1).status & 0x09, 0x09);
    // ...until the reset.
    unit.handleFrame(bus("313772"), 5, 1);
    EXPECT_EQ(unit.sample(5, 1).status & 0x09, 0);

    // A new address takes effect for later frames.
    unit.handleFrame(bus("31371405"), 5, 1);
    EXPECT_EQ(unit.address(), 5);
    EXPECT_EQ(busAddressFromInitAnswer(unit.handleFrame(BusInitRequest(), 5, 1)), 5);
    EXPECT_EQ(unit.handleFrame(busReadRequest(5), 5, 1).size(), 9);
}

TEST(DeviceSim, BusParserSkipsGarbage)
{
    RequestParser p(RequestParser::Mode::Bus);
    QByteArray stream = QByteArray::fromHex("00FF31") // noise, a lone prefix
                        + QByteArray::fromHex("313710AC") // bad CRC
                        + BusInitRequest() + QByteArray::fromHex("3137");
    p.feed(stream);
    auto r = p.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Request::Bus);
    EXPECT_EQ(r->bytes, BusInitRequest());
    EXPECT_FALSE(p.next()); // "31 37" waits for the rest
    p.feed(QByteArray::fromHex("06") + QByteArray(1, char(crc8Maxim(QByteArray::fromHex("313706")))));
    r = p.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, busReadRequest(0x37));

    // A flood without a frame does not grow the buffer without end.
    p.feed(QByteArray(100000, char(0x31)));
    EXPECT_LE(p.pending(), RequestParser::kMaxBuffer);
    while (p.next()) {
    }
}

TEST(DeviceSim, SimulatorAnswersByMode)
{
    {
        Simulator sim({Config::Device::Crane, Config::Link::Ntc, 1, true, 0x37});
        // Garbage, a request split across two reads, and a second request.
        QByteArray out = sim.onBytes("xx@NTyy" + NtcStateRequest().left(7), 0);
        EXPECT_TRUE(out.isEmpty());
        out = sim.onBytes(NtcStateRequest().mid(7) + NtcStateRequest(), 0);
        ASSERT_EQ(out.size(), 2 * 275);
        expectValidNtc(out.left(275), 259);
        // With step-per-request the second answer is the scenario one second later.
        EXPECT_EQ(out.mid(275), craneFrame(craneScenario(1, 1)));
    }
    {
        Simulator sim({Config::Device::Zkt, Config::Link::Ntc, 1, true, 0x37});
        EXPECT_EQ(sim.onBytes(NtcStateRequest(), 0).size(), 147);
        // A tuning command as text in an NTC frame is answered as text in an NTC frame.
        const QByteArray cmd = buildNtcFrame("*!UC RS485," + bus("3137137B").toHex().toUpper());
        const QByteArray out = sim.onBytes(cmd, 0);
        const NtcParseResult r = parseNtcFrame(out);
        ASSERT_EQ(r.status, NtcParseStatus::Ok);
        EXPECT_EQ(r.frame.payload, "*@UC RS485," + bus("31371300").toHex().toUpper());
        EXPECT_EQ(out.mid(27, 8), "31371300"); // the hex digits start at byte 27
        EXPECT_EQ(sim.unit().threshold(), 1230);
        // A command with a wrong check byte gets no answer.
        EXPECT_TRUE(sim.onBytes(buildNtcFrame("*!UC RS485,3137137B00"), 0).isEmpty());
        EXPECT_TRUE(sim.onBytes(buildNtcFrame("*!UC RS485,ZZ"), 0).isEmpty());
    }
    {
        Simulator sim({Config::Device::Zkt, Config::Link::Rs485, 1, true, 0x42});
        EXPECT_TRUE(sim.onBytes(NtcStateRequest(), 0).isEmpty()); // not a bus frame
        const QByteArray init = sim.onBytes(BusInitRequest(), 0);
        EXPECT_EQ(busAddressFromInitAnswer(init), 0x42);
        EXPECT_EQ(sim.onBytes(busReadRequest(0x42), 0).size(), 9);
        EXPECT_EQ(sim.stateRequests(), 1);
    }
}

TEST(DeviceSim, HeaderWhosePayloadNeverComesIsGivenUp)
{
    // A header announcing 300 payload bytes, then nothing more of it.
    QByteArray header = buildNtcFrame(QByteArray(300, 'p')).left(kNtcHeaderSize);
    Simulator sim(Config{});
    EXPECT_TRUE(sim.onBytes(header, 10.0).isEmpty());
    // Within the read time a request after it is still taken as part of the frame.
    EXPECT_TRUE(sim.onBytes(NtcStateRequest(), 11.0).isEmpty());
    // Later the unfinished frame is dropped and the next request is answered at once.
    EXPECT_EQ(sim.onBytes(NtcStateRequest(), 12.5).size(), 275);
    EXPECT_EQ(sim.onBytes(NtcStateRequest(), 13.5).size(), 275);
}
