/*
 * Produces the simulated devices' answers. craneScenario and ZktUnit::sample turn a time and a
 * seed into readings, and craneFrame and zktFrame pack those readings into NTC terminal frames.
 * ZktUnit::handleFrame answers bus commands and keeps the unit's settings and test overrides
 * between calls. RequestParser buffers incoming bytes and splits them, according to its mode, into
 * NTC requests or bus frames with a valid check byte. Simulator::onBytes feeds the parser, answers
 * each whole request in order and concatenates the replies. Scenario time is either the caller's
 * seconds or, with stepPerRequest, the count of state requests answered so far.
 */
#include "link/devicesim.h"

#include "link/terminalprotocol.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace vnt::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic hash noise in [-1, 1] for (seed, whole second, channel).
double noise(uint32_t seed, double seconds, uint32_t channel)
{
    // Only the whole second enters, so every call within the same second returns the same value
    // for a channel; each reading passes its own channel number.
    uint32_t x = seed * 0x9E3779B1u ^ uint32_t(int64_t(std::floor(seconds))) * 0x85EBCA6Bu
                 ^ channel * 0xC2B2AE35u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    // Maps the full 32-bit range linearly: 0 gives -1 and 0xFFFFFFFF gives 1.
    return (double(x) / double(0xFFFFFFFFu)) * 2.0 - 1.0;
}

double wrap(double seconds, double period)
{
    // fmod keeps the sign of its first argument, so negative times are shifted into range:
    // wrap(-10, 130) gives 120.
    double u = std::fmod(seconds, period);
    return u < 0 ? u + period : u;
}

// Linear move from a to b while u runs from u0 to u1 (held outside).
double ramp(double u, double u0, double u1, double a, double b)
{
    // No division by zero when u0 == u1, because every u then falls into one of the two held
    // cases. For example, ramp(15, 5, 25, 10, 60) = 10 + 50 · 10 / 20 = 35.
    if (u <= u0)
        return a;
    if (u >= u1)
        return b;
    return a + (b - a) * (u - u0) / (u1 - u0);
}

int16_t scaled(double value, double scale)
{
    // Rounds and saturates to the int16 range: 25.0 m at scale 100 gives 2500, and 400 m would
    // give 32767. Callers cast the result to uint16, so negative values go out as two's
    // complement.
    const double v = std::round(value * scale);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

void putU16(QByteArray &block, int offset, uint16_t value)
{
    // Writes two bytes at offset; the caller keeps offset + 2 within the block.
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar *>(block.data()) + offset);
}

} // namespace

// ---- Crane ----------------------------------------------------------------------------------

CraneSample craneScenario(double seconds, uint32_t seed)
{
    const double u = wrap(seconds, kCraneCycleSeconds);
    CraneSample s;

    // Boom angle: raise, hold, the overload dip, back, and down at the end.
    double angle = 10.0;
    // Each branch holds its ramp's end values outside its window: before 5 s the boom sits at 10°,
    // and from 25 s to 75 s it holds at 60°.
    if (u < 75)
        angle = ramp(u, 5, 25, 10, 60);
    else if (u < 85)
        angle = ramp(u, 75, 80, 60, 54); // the limiter stops the lowering; the boom waits
    else if (u < 117)
        angle = ramp(u, 85, 95, 54, 60);
    else
        angle = ramp(u, 117, 127, 60, 10);
    const double length = u < 112 ? ramp(u, 25, 40, 10.5, 25.0) : ramp(u, 112, 117, 25.0, 10.5);
    const double slew = u < 105 ? ramp(u, 40, 55, 0, 90) : ramp(u, 105, 112, 90, 0);
    double load = u < 95 ? ramp(u, 60, 75, 0, 4.0) : ramp(u, 95, 105, 4.0, 0);
    // Noise is added only while the hook is loaded, so an empty hook reads exactly 0; max stops
    // the noise from pushing a small load negative.
    if (load > 0.05)
        load += 0.02 * noise(seed, seconds, 1);
    load = std::max(0.0, load);

    s.angleDeg = angle;
    s.lengthM = length;
    s.slewDeg = slew;
    s.loadT = load;
    // At u = 75 the boom is at 60° and 25 m with 4 t, so R = 25 · 0.5 + 0.5 = 13.0 and M = 4 · 13
    // / 58 · 100 ≈ 90. At u = 80 the boom is at 54°, so R ≈ 15.19 and M ≈ 105, which is past 100
    // and trips the overload.
    s.radiusM = length * std::cos(angle * kPi / 180.0) + 0.5;
    s.moment = int(std::lround(load * s.radiusM / kRatedMomentTm * 100.0));
    s.N = 4;
    s.GH = 1;
    // With 4 t this is (4000 + 150) / 4 = 1037.5 kgf, varied by at most ±0.5 %.
    s.forceKgf = (load * 1000.0 + 150.0) / s.N * (1.0 + 0.005 * noise(seed, seconds, 2));
    s.wind = 3.5 + 0.5 * noise(seed, seconds, 3);

    // Only the first 5 s of the cycle count as setup; this changes the KOC_hi and DV_hi bytes.
    const bool setup = u < 5;
    s.KOC_lo = 0x01; // sensors healthy
    s.KOC_hi = setup ? 0x00 : 0x08;

    // Inputs, as the limiter's input captions name them: D1 hoist up, D2 hoist down, D3 slew
    // left, D4 slew right, D5 boom down, D6 boom up, D7 boom extend, D8 boom retract; D9
    // outriggers set, D10 engine running.
    uint8_t dv = 0;
    // Each input bit is set over the same window as the ramp it drives above, so the inputs and
    // the readings move together.
    if (u >= 60 && u < 75)
        dv |= 0x01;
    if (u >= 95 && u < 105)
        dv |= 0x02;
    if (u >= 40 && u < 55)
        dv |= 0x04;
    if (u >= 105 && u < 112)
        dv |= 0x08;
    // Bit 0x10 covers both boom-down windows, including the 75..80 s lowering into the overload.
    if ((u >= 75 && u < 80) || (u >= 117 && u < 127))
        dv |= 0x10;
    if ((u >= 5 && u < 25) || (u >= 85 && u < 95))
        dv |= 0x20;
    if (u >= 25 && u < 40)
        dv |= 0x40;
    if (u >= 112 && u < 117)
        dv |= 0x80;
    s.DV_lo = dv;
    s.DV_hi = setup ? 0x02 : 0x03;

    // Relays are held on while their motions are allowed and drop to stop them, so a broken
    // wire stops the crane too: K1 (hoist up, boom down, boom extend) drops in an overload, K2
    // (the pre-warning stage) from 90 %; K3 is on while any motion is commanded.
    const bool overload = s.moment > 100;
    uint8_t vr = 0;
    // Overload is strictly above 100 %, so exactly 100 keeps bit 0x01 set; bit 0x02 clears from 90
    // % (at u = 75, M = 90).
    if (!overload)
        vr |= 0x01;
    if (s.moment < 90)
        vr |= 0x02;
    if (dv != 0)
        vr |= 0x04;
    s.VR_hi = vr;
    s.VR_lo = 0x01; // supply relay
    s.ERR = overload ? kOverloadError : 0;
    return s;
}

QByteArray craneFrame(const CraneSample &s)
{
    // The payload is zero-filled, so bytes that are not written, such as o + 13, o + 15, o + 17
    // and o + 23, stay 0.
    QByteArray payload(kNtcCraneAnswerSize - kNtcHeaderSize, '\0');
    // Block bytes 96..123 are payload bytes 80..107.
    const int o = 80;
    // Lengths, radius, load and angle go out in hundredths, and slew, wind and force in tenths:
    // 90° of slew is sent as 900.
    putU16(payload, o + 0, uint16_t(scaled(s.lengthM, 100)));
    putU16(payload, o + 2, uint16_t(scaled(s.radiusM, 100)));
    putU16(payload, o + 4, uint16_t(scaled(s.loadT, 100)));
    putU16(payload, o + 6, uint16_t(scaled(s.slewDeg, 10)));
    putU16(payload, o + 8, uint16_t(scaled(s.wind, 10)));
    payload[o + 10] = char(s.KOC_lo);
    payload[o + 11] = char(s.KOC_hi);
    payload[o + 12] = char(s.N);
    payload[o + 14] = char(s.GH);
    // The moment has a single byte, so it is clamped to 0..255.
    payload[o + 16] = char(std::clamp(s.moment, 0, 255));
    payload[o + 18] = char(s.DV_lo);
    payload[o + 19] = char(s.DV_hi);
    payload[o + 20] = char(s.VR_lo);
    payload[o + 21] = char(s.VR_hi);
    payload[o + 22] = char(s.ERR);
    putU16(payload, o + 24, uint16_t(scaled(s.angleDeg, 100)));
    putU16(payload, o + 26, uint16_t(scaled(s.forceKgf, 10)));
    return buildNtcFrame(payload, 1, 0);
}

// ---- ЗКТ ------------------------------------------------------------------------------------

QByteArray zktFrame(const ZktSample &sample)
{
    QByteArray payload(kNtcZktAnswerSize - kNtcHeaderSize, '\0');
    // Offsets are block positions minus the header size, so the level lands at block byte 100.
    putU16(payload, 100 - kNtcHeaderSize, sample.level);
    payload[104 - kNtcHeaderSize] = char(sample.status);
    putU16(payload, 108 - kNtcHeaderSize, sample.threshold);
    return buildNtcFrame(payload, 1, 0);
}

ZktUnit::ZktUnit(uint8_t address) : m_address(address) {}

ZktSample ZktUnit::sample(double seconds, uint32_t seed) const
{
    const double u = wrap(seconds, kZktCycleSeconds);
    double level = 300;
    if (u >= 20 && u < 45)
        level = u < 30 ? ramp(u, 20, 30, 300, 2200) : ramp(u, 35, 45, 2200, 300);
    level += 25 * noise(seed, seconds, 11);
    const bool bodyUp = u >= 12 && u < 40;
    ZktSample s;
    // Noise moves the level by up to ±25 before it is clamped to 0..4000.
    s.level = uint16_t(std::clamp(std::lround(level), 0L, 4000L));
    s.threshold = m_threshold;
    bool d1 = bodyUp;
    // A test override set over the bus replaces the computed value until it is cleared.
    if (m_forceD1)
        d1 = *m_forceD1;
    // With the default threshold of 1500 and no noise, the level crosses upward at about 26.3 s
    // and back down at about 38.7 s. The body is up from 12 s to 40 s, so bit 0x04 is set for
    // roughly 26.3..38.7 s.
    bool lep = s.level >= m_threshold;
    if (m_forceK2)
        lep = *m_forceK2;
    uint8_t status = 0x40; // range code 2
    if (d1)
        status |= 0x01;
    if (d1 && lep)
        status |= 0x04; // relay K1
    if (lep)
        status |= 0x08; // power line, relay K2
    s.status = status;
    return s;
}

int busFrameLength(uint8_t code)
{
    switch (code) {
    // Lengths count every byte of the frame: 4 is prefix, address, code and check byte. Code 0x0F
    // carries four value bytes, giving 3 + 4 + 1 = 8.
    case 0x06: case 0x10: case 0x36: case 0x38: case 0x4B: case 0x52: case 0x72:
        return 4;
    case 0x0D: case 0x0E: case 0x13: case 0x14:
        return 5;
    case 0x0F:
        return 8;
    default:
        return 0;
    }
}

QByteArray ZktUnit::settingsAnswer(uint8_t answerAddress) const
{
    QByteArray a(kBusInitAnswerSize - 1, '\0');
    a[0] = char(kBusPrefix);
    // The answer echoes the address the request used, so a request sent to the default address is
    // answered from that address.
    a[1] = char(answerAddress);
    a[2] = char(kBusCmdReadSettings);
    a[3] = 0;
    // Bytes 4..7 hold the serial in little-endian order; byte 3 stays 0.
    qToLittleEndian<quint32>(m_serial, reinterpret_cast<uchar *>(a.data()) + 4);
    a[8] = char(m_fwMajor);
    a[9] = char(m_fwMinor);
    a[10] = char(m_address);
    a[11] = char(m_d1Setting);
    putU16(a, 12, m_threshold);
    a[14] = char(m_delay);
    return withCrc8Maxim(a);
}

QString ZktUnit::settingsText() const
{
    auto forced = [](const std::optional<bool> &f) {
        return !f ? QStringLiteral("-") : *f ? QStringLiteral("on") : QStringLiteral("off");
    };
    // The address in decimal as the station's tuning dialog shows it, with the wire byte beside it.
    return QStringLiteral("address %1 (0x%2), serial %3, threshold %4, delay %5, D1 setting %6, test K2 %7, test D1 %8")
        .arg(int(m_address))
        .arg(QString::number(m_address, 16).rightJustified(2, QLatin1Char('0')).toUpper())
        .arg(m_serial)
        .arg(m_threshold)
        .arg(m_delay)
        .arg(m_d1Setting)
        .arg(forced(m_forceK2), forced(m_forceD1));
}

QByteArray ZktUnit::handleFrame(const QByteArray &frame, double seconds, uint32_t seed)
{
    // Drops frames that are too short, lack the prefix, are addressed elsewhere or have a length
    // that does not match their code. The check byte is not verified here.
    if (frame.size() < 4 || uint8_t(frame.at(0)) != kBusPrefix)
        return {};
    const uint8_t to = uint8_t(frame.at(1));
    if (to != m_address && to != kBusDefaultAddress)
        return {};
    const uint8_t code = uint8_t(frame.at(2));
    if (busFrameLength(code) != frame.size())
        return {};
    // Result 0 accepts the value and 1 rejects it; the answer carries the address the request was
    // sent to.
    auto done = [&](uint8_t result = 0) {
        QByteArray a;
        a.append(char(kBusPrefix));
        a.append(char(to));
        a.append(char(code));
        a.append(char(result));
        return withCrc8Maxim(a);
    };
    auto ack = [&] {
        QByteArray a;
        a.append(char(kBusPrefix));
        a.append(char(to));
        return a;
    };
    // v is the first value byte. A 4-byte frame has none, so v is 0 there.
    const uint8_t v = frame.size() > 4 ? uint8_t(frame.at(3)) : 0;
    switch (code) {
    case kBusCmdReadSettings:
        return settingsAnswer(to);
    case kBusCmdReadState: {
        const ZktSample s = sample(seconds, seed);
        QByteArray a;
        a.append(char(kBusPrefix));
        a.append(char(to));
        a.append(char(code));
        a.append(char(s.status));
        a.append(char(s.level & 0xFF));
        a.append(char(s.level >> 8));
        a.append(char(s.threshold & 0xFF));
        a.append(char(s.threshold >> 8));
        return withCrc8Maxim(a);
    }
    case 0x0D:
        // The D1 setting accepts only 0 or 1, and a rejected value leaves the old setting in
        // place.
        if (v > 1)
            return done(1);
        m_d1Setting = v;
        return done();
    case 0x0E:
        // The delay is accepted in the range 0..30.
        if (v > 30)
            return done(1);
        m_delay = v;
        return done();
    case 0x0F:
        // The four serial bytes follow the code, little-endian, at bytes 3..6.
        m_serial = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(frame.constData()) + 3);
        return done();
    case 0x13:
        // The threshold is sent in tens: v = 150 sets 1500, and 255 sets at most 2550.
        m_threshold = uint16_t(v) * 10;
        return done();
    case 0x14:
        // Addresses 1..254 are accepted. The new address applies from the next frame, and this
        // answer still carries the old one.
        if (v == 0 || v > 254)
            return done(1);
        m_address = v;
        return done();
    // The test outputs are acknowledged with the two bytes 31, address (no code, no check byte).
    case 0x36: m_forceK2 = true; return ack();
    case 0x38: m_forceK2 = false; return ack();
    case 0x4B: m_forceD1 = true; return ack();
    case 0x52: m_forceD1 = false; return ack();
    case 0x72:
        // Clears both overrides, so sample() goes back to the computed D1 and K2 values.
        m_forceK2.reset();
        m_forceD1.reset();
        return ack();
    default:
        return {};
    }
}

QString commandText(const QByteArray &frame)
{
    // The bytes are written as uppercase hex without separators.
    return QStringLiteral("*!UC RS485,") + QString::fromLatin1(frame.toHex().toUpper());
}

QString answerText(const QByteArray &frame)
{
    return QStringLiteral("*@UC RS485,") + QString::fromLatin1(frame.toHex().toUpper());
}

std::optional<QByteArray> frameFromCommandText(const QString &text)
{
    static const QString prefix = QStringLiteral("*!UC RS485,");
    QString t = text.trimmed();
    // Quotes are removed anywhere in the text before the prefix is checked.
    t.remove(QLatin1Char('"'));
    if (!t.startsWith(prefix))
        return std::nullopt;
    const QString digits = t.mid(prefix.size()).trimmed();
    // Requires an even count of 2..128 hex digits, which yields 1..64 bytes.
    if (digits.isEmpty() || digits.size() % 2 != 0 || digits.size() > 128)
        return std::nullopt;
    for (QChar c : digits) {
        if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(digits.toLatin1());
}

// ---- Requests ---------------------------------------------------------------------------------

void RequestParser::feed(const QByteArray &bytes, double seconds)
{
    // Bytes held longer than kPendingSeconds are dropped before new ones are appended. For
    // example, a header at 10 s that never completes is cleared by bytes arriving at 12.5 s, and
    // those bytes start a fresh wait at 12.5 s.
    if (!m_buffer.isEmpty() && seconds - m_pendingSince > kPendingSeconds)
        m_buffer.clear(); // what waits is an unfinished frame nobody will finish
    if (m_buffer.isEmpty())
        m_pendingSince = seconds;
    // next() uses this time to restart the wait after it takes a frame.
    m_lastFeed = seconds;
    feed(bytes);
}

void RequestParser::feed(const QByteArray &bytes)
{
    // This overload does not touch the timestamps.
    m_buffer.append(bytes);
    // A flood of garbage must not grow without end: keep the newest bytes.
    if (m_buffer.size() > kMaxBuffer)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffer);
}

std::optional<Request> RequestParser::next()
{
    while (!m_buffer.isEmpty()) {
        if (m_mode == Mode::Ntc) {
            // Everything before the first '@' is discarded, and a buffer without any '@' is
            // cleared.
            const qsizetype at = m_buffer.indexOf('@');
            if (at < 0) {
                m_buffer.clear();
                return std::nullopt;
            }
            m_buffer.remove(0, at);
            const NtcParseResult r = parseNtcFrame(m_buffer, 512);
            if (r.status == NtcParseStatus::NeedMore)
                return std::nullopt;
            if (r.status == NtcParseStatus::Bad) {
                // Dropping a single byte lets the scan find the next '@', even one inside the
                // rejected bytes.
                m_buffer.remove(0, 1);
                continue;
            }
            m_buffer.remove(0, r.frameSize);
            // Bytes left after a whole frame count as waiting from the last feed.
            m_pendingSince = m_lastFeed;
            Request req;
            // The state request must match "*?A" exactly. A command only has to start with the
            // prefix and is checked later by the simulator.
            if (r.frame.payload == QByteArray("*?A")) {
                req.kind = Request::NtcState;
                return req;
            }
            if (r.frame.payload.startsWith("*!UC RS485,")) {
                req.kind = Request::NtcCommand;
                req.bytes = r.frame.payload;
                return req;
            }
            continue; // a valid frame we do not serve
        }

        // Bus frames: 0x31, address, code, values, CRC.
        const qsizetype at = m_buffer.indexOf(char(kBusPrefix));
        if (at < 0) {
            m_buffer.clear();
            return std::nullopt;
        }
        m_buffer.remove(0, at);
        // The code byte is needed before the frame length is known.
        if (m_buffer.size() < 3)
            return std::nullopt;
        const int length = busFrameLength(uint8_t(m_buffer.at(2)));
        if (length == 0) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < length)
            return std::nullopt;
        const QByteArray frame = m_buffer.left(length);
        // Skipping one byte on a bad check lets a real frame that starts inside the rejected bytes
        // still be found.
        if (!crc8MaximValid(frame)) {
            m_buffer.remove(0, 1);
            continue;
        }
        m_buffer.remove(0, length);
        m_pendingSince = m_lastFeed;
        Request req;
        req.kind = Request::Bus;
        req.bytes = frame;
        return req;
    }
    return std::nullopt;
}

// ---- Simulator --------------------------------------------------------------------------------

Simulator::Simulator(const Config &config)
    : m_config(config),
      m_parser(config.device == Config::Device::Zkt && config.link == Config::Link::Rs485
                   ? RequestParser::Mode::Bus
                   : RequestParser::Mode::Ntc),
      m_unit(config.address)
{
}

double Simulator::scenarioTime(double seconds) const
{
    // With stepPerRequest, the first state answer gets time 0, the next 1, and so on, one second
    // per answer.
    return m_config.stepPerRequest ? double(m_stateRequests) : seconds;
}

QByteArray Simulator::onBytes(const QByteArray &in, double seconds)
{
    m_parser.feed(in, seconds);
    QByteArray out;
    // Drains every whole request in the buffer; a request that gets no answer adds nothing to the
    // output.
    while (auto request = m_parser.next())
        out.append(answer(*request, seconds));
    return out;
}

QByteArray Simulator::answer(const Request &request, double seconds)
{
    const bool crane = m_config.device == Config::Device::Crane;
    switch (request.kind) {
    case Request::NtcState: {
        // Time is taken before the count rises, so the first stepped answer is at 0.
        const double t = scenarioTime(seconds);
        ++m_stateRequests;
        if (crane)
            return craneFrame(craneScenario(t, m_config.seed));
        return zktFrame(m_unit.sample(t, m_config.seed));
    }
    case Request::NtcCommand: {
        // The crane answers no commands.
        if (crane)
            return {};
        const auto frame = frameFromCommandText(QString::fromLatin1(request.bytes));
        // Command text must give a frame whose length matches its code and whose check byte is
        // valid; anything else gets no reply.
        if (!frame || frame->size() < 4 || busFrameLength(uint8_t(frame->at(2))) != frame->size()
            || !crc8MaximValid(*frame))
            return {};
        const QByteArray reply = m_unit.handleFrame(*frame, scenarioTime(seconds), m_config.seed);
        if (reply.isEmpty())
            return {};
        // The unit's reply is returned as answer text inside an NTC frame.
        return buildNtcFrame(answerText(reply).toLatin1(), 1, 0);
    }
    case Request::Bus: {
        // The code is read before handling, and a state request is counted only when the unit
        // actually replied.
        const bool state = uint8_t(request.bytes.at(2)) == kBusCmdReadState;
        const QByteArray reply =
            m_unit.handleFrame(request.bytes, scenarioTime(seconds), m_config.seed);
        if (state && !reply.isEmpty())
            ++m_stateRequests;
        return reply;
    }
    }
    return {};
}

} // namespace vnt::sim
