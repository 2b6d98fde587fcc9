#pragma once
// The device simulator's logic (used by vnt-sim): a scripted crane limiter behind an NTC
// terminal, and a ЗКТ unit reached through an NTC terminal or directly on its RS485 bus.
// Everything here is pure and deterministic for a given seed and time.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vnt::sim {

// ---- Crane ----------------------------------------------------------------------------------
// One lift cycle of kCraneCycleSeconds, repeated (u = seconds into the cycle); inputs as the
// ЛИР captions name them:
//    0..5    setup mode (KOC_hi bit 3 clear), boom parked at 10°, 10.5 m
//    5..25   boom raised 10° -> 60°                      (D6 "Подъем стрелы")
//   25..40   boom extended 10.5 m -> 25 m                (D7 "Выдвижен. стрелы")
//   40..55   slew left 0° -> 90°                         (D3 "Поворот влево")
//   60..75   load hoisted 0 -> 4 t, M up to about 90 %   (D1 "Подъем крюка")
//   75..80   boom lowered 60° -> 54° (D5): the radius grows, M passes 100 %: ERR 7, relay K1
//            drops and the lowering stops
//   80..85   boom held in the overload
//   85..95   boom raised back to 60° (D6), M about 90 %, ERR 0
//   95..105  load lowered to 0                           (D2 "Опускание крюка")
//  105..112  slew right back to 0°                       (D4 "Поворот вправо")
//  112..117  boom retracted to 10.5 m                    (D8 "Втягивание стрелы")
//  117..127  boom lowered to 10°                         (D5 "Опускание стрелы")
// Relays are held on while their motions are allowed and drop to stop them: K1 (cut-off of
// hoist up, boom down and extend) drops in an overload, K2 (pre-warning) from 90 %; K3 is on
// while any motion is commanded.
// Radius = L·cos(angle) + 0.5 m; moment = Q·R against a rated 58 t·m; P is the rope force of
// 4 falls with a 150 kg hook block; V is a wind reading near 3.5 m/s; D9 (outriggers set) and
// D10 (engine running) stay on after setup. Small seeded noise rides on Q, P and V.
constexpr double kCraneCycleSeconds = 130.0;
constexpr double kRatedMomentTm = 58.0;
constexpr uint8_t kOverloadError = 7;

struct CraneSample
{
    double angleDeg = 0;
    double lengthM = 0;
    double radiusM = 0;
    double loadT = 0;
    double slewDeg = 0;
    double forceKgf = 0;
    double wind = 0;
    int moment = 0; // percent
    uint8_t N = 4, GH = 1;
    uint8_t KOC_lo = 0, KOC_hi = 0, DV_lo = 0, DV_hi = 0, VR_lo = 0, VR_hi = 0, ERR = 0;
};

CraneSample craneScenario(double seconds, uint32_t seed);
// The 275-byte terminal answer (NTC header, payload 259 bytes, crane words at bytes 96..123).
QByteArray craneFrame(const CraneSample &sample);

// ---- ЗКТ unit -------------------------------------------------------------------------------
// One work cycle of kZktCycleSeconds: the truck drives (level about 300), stops, raises the body
// (12..40 s), and creeps under a power line: the level climbs to about 2200 and falls back,
// crossing the threshold (power line detected, bit 3; relay K1, bit 2, while the body is up).
// Range code 2 (bit 6) throughout.
constexpr double kZktCycleSeconds = 60.0;

struct ZktSample
{
    uint16_t level = 0;
    uint16_t threshold = 0;
    uint8_t status = 0;
};

// The 147-byte terminal answer: level u16 LE at byte 100, status at 104, threshold u16 LE at 108.
QByteArray zktFrame(const ZktSample &sample);

class ZktUnit
{
public:
    explicit ZktUnit(uint8_t address = 0x37);

    uint8_t address() const { return m_address; }
    uint32_t serial() const { return m_serial; }
    uint16_t threshold() const { return m_threshold; }
    uint8_t d1Setting() const { return m_d1Setting; }
    uint8_t delay() const { return m_delay; }

    ZktSample sample(double seconds, uint32_t seed) const;

    // Handles one bus frame (already checked: prefix, length and CRC). Answers frames addressed
    // to the unit's address or to the default 0x37 the tuning tool uses; returns the answer bytes
    // or nothing when the frame is not for this unit or its code is unknown.
    QByteArray handleFrame(const QByteArray &frame, double seconds, uint32_t seed);

    QByteArray settingsAnswer(uint8_t answerAddress) const;

    // One line of the unit's settings and test outputs, e.g.
    // "address 55 (0x37), serial 2405017, threshold 1500, delay 5, D1 setting 0, test K2 -, test D1 -";
    // vnt-sim prints it whenever a command changes it, so a tuning session can be followed.
    QString settingsText() const;

private:
    uint8_t m_address;
    uint32_t m_serial = 2405017;
    uint8_t m_fwMajor = 2, m_fwMinor = 3;
    uint8_t m_d1Setting = 0;
    uint8_t m_delay = 5;
    uint16_t m_threshold = 1500;
    std::optional<bool> m_forceK2; // test outputs (0x36 / 0x38), cleared by 0x72
    std::optional<bool> m_forceD1; // 0x4B / 0x52
};

// Length of a bus frame by its command code (0 = unknown code).
int busFrameLength(uint8_t code);

// ЗКТ command text forms.
QString commandText(const QByteArray &frame);             // "*!UC RS485,313710AB"
QString answerText(const QByteArray &frame);              // "*@UC RS485,..."
std::optional<QByteArray> frameFromCommandText(const QString &text); // parses "*!UC RS485,<HEX>"

// ---- Request recognition ----------------------------------------------------------------------

struct Request
{
    enum Kind { NtcState, NtcCommand, Bus } kind = NtcState;
    QByteArray bytes; // NtcCommand: the payload text; Bus: the checked frame
};

// Accumulates received bytes and picks out whole requests; garbage is skipped byte by byte.
class RequestParser
{
public:
    enum class Mode { Ntc, Bus };
    explicit RequestParser(Mode mode) : m_mode(mode) {}

    void feed(const QByteArray &bytes);
    // As feed(), at `seconds` on the caller's clock: a frame begun more than kPendingSeconds
    // earlier and still not whole (a header announcing a payload that never came) is given up,
    // so it cannot swallow the requests that follow it.
    void feed(const QByteArray &bytes, double seconds);
    std::optional<Request> next();
    int pending() const { return int(m_buffer.size()); }

    static constexpr int kMaxBuffer = 4096;
    static constexpr double kPendingSeconds = 2.0; // the station's read time

private:
    Mode m_mode;
    QByteArray m_buffer;
    double m_pendingSince = 0; // when the bytes now held began to wait
    double m_lastFeed = 0;
};

// ---- The whole simulator ----------------------------------------------------------------------

struct Config
{
    enum class Device { Crane, Zkt } device = Device::Crane;
    enum class Link { Ntc, Rs485 } link = Link::Ntc;
    uint32_t seed = 1;
    bool stepPerRequest = false; // scenario time = number of state requests answered so far
    uint8_t address = 0x37;      // ЗКТ bus address
};

class Simulator
{
public:
    explicit Simulator(const Config &config);

    // Takes received bytes and returns the answer bytes to send (maybe none). `seconds` is the
    // wall time since start; ignored with stepPerRequest.
    QByteArray onBytes(const QByteArray &in, double seconds);

    const ZktUnit &unit() const { return m_unit; }
    int stateRequests() const { return m_stateRequests; }

private:
    QByteArray answer(const Request &request, double seconds);
    double scenarioTime(double seconds) const;

    Config m_config;
    RequestParser m_parser;
    ZktUnit m_unit;
    int m_stateRequests = 0;
};

} // namespace vnt::sim
