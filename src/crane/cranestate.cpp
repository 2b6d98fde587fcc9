/*
 * Turns a terminal answer block into a CraneState and that state into the 18 chart values, and
 * maps each device type to its label and table file names. FillFromFrame resets the whole state
 * first, so time, CNT and coordinates come out empty or zero after it. ComputeChartValues then
 * scales the word fields to their units and passes the byte fields through unchanged.
 */
#include "crane/cranestate.h"

namespace vnt {

WordBytes splitReportWord(long long value)
{
    // Going through unsigned splits a negative value as its two's-complement bits: -1 gives lo
    // 0xFF, hi 0xFF, and 300 gives lo 44, hi 1. Bits above the high byte are dropped.
    const auto v = static_cast<unsigned long long>(value);
    return WordBytes{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
}

uint8_t lowByte(long long value)
{
    // The same modular conversion: 300 keeps 44, -1 keeps 255.
    return static_cast<uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
}

void FillFromFrame(CraneState &state, const QByteArray &block)
{
    FillFromFrame(state, reinterpret_cast<const uint8_t *>(block.constData()), int(block.size()));
}

void FillFromFrame(CraneState &state, const uint8_t *block, int size)
{
    // The reset means fields not read from the block never carry over from an earlier sample.
    state = CraneState{};
    // Bytes past the end read as zero, so a short block yields zeroed words instead of reading
    // outside it.
    auto byteAt = [&](int i) -> uint8_t { return i < size ? block[i] : 0; };
    // Little-endian signed word: bytes 0x10, 0xFF give 0xFF10, read as -240.
    auto word = [&](int i) -> int16_t {
        return static_cast<int16_t>(static_cast<uint16_t>(byteAt(i) | (byteAt(i + 1) << 8)));
    };
    state.L = word(96);
    state.R = word(98);
    state.Q = word(100);
    state.G = word(102);
    state.V = word(104);
    state.KOC_lo = byteAt(106);
    state.KOC_hi = byteAt(107);
    // N, GH and M take only the even byte of their two-byte slots; bytes 109, 111 and 113 are not
    // read.
    state.N = byteAt(108);
    state.GH = byteAt(110);
    state.M = byteAt(112);
    state.DV_lo = byteAt(114);
    state.DV_hi = byteAt(115);
    state.VR_lo = byteAt(116);
    state.VR_hi = byteAt(117);
    state.ERR = byteAt(118);
    state.AL = word(120);
    state.P = word(122);
}

void ComputeChartValues(const CraneState &s, ChartValues &v)
{
    // Each word field is divided by its stored scale, so AL 4550 gives 45.50 degrees, while P, G
    // and V are tenths, so 123 gives 12.3.
    v[ChartAL] = double(s.AL) / 100;
    v[ChartL] = double(s.L) / 100;
    v[ChartR] = double(s.R) / 100;
    v[ChartP] = double(s.P) / 10;
    v[ChartQ] = double(s.Q) / 100;
    v[ChartG] = double(s.G) / 10;
    v[ChartV] = double(s.V) / 10;
    v[ChartKOC_hi] = s.KOC_hi;
    v[ChartN] = s.N;
    v[ChartGH] = s.GH;
    v[ChartM] = s.M;
    v[ChartVR_hi] = s.VR_hi;
    v[ChartKOC_lo] = s.KOC_lo;
    v[ChartDV_lo] = s.DV_lo;
    v[ChartDV_hi] = s.DV_hi;
    v[ChartVR_lo] = s.VR_lo;
    v[ChartERR] = s.ERR;
    v[ChartCNT] = s.CNT;
}

ChartValues ComputeChartValues(const CraneState &state)
{
    ChartValues v{};
    ComputeChartValues(state, v);
    return v;
}

QString deviceTag(DeviceType type, bool cyrillicC)
{
    switch (type) {
    case DeviceType::Lir90C: return cyrillicC ? QStringLiteral("90С") : QStringLiteral("90C");
    case DeviceType::Og2C: return QStringLiteral("ОГ2С");
    case DeviceType::Ogm240: return QStringLiteral("240");
    case DeviceType::Zkt: return QStringLiteral("ЗКТ");
    }
    // A DeviceType value outside the enumerators falls through to an empty string.
    return {};
}

QString errorTableFile(DeviceType type)
{
    switch (type) {
    case DeviceType::Lir90C: return QStringLiteral("errks90.vnt");
    case DeviceType::Og2C: return QStringLiteral("errks2с.vnt"); // Cyrillic с
    case DeviceType::Ogm240: return QStringLiteral("errks240.vnt");
    case DeviceType::Zkt: return QStringLiteral("errZKT.vnt");
    }
    return {};
}

QString graphicsTableFile(DeviceType type)
{
    switch (type) {
    case DeviceType::Lir90C: return QStringLiteral("grfks90.vnt");
    case DeviceType::Og2C: return QStringLiteral("grfks2c.vnt"); // Latin c
    // Ogm240 shares the Lir90C graphics table.
    case DeviceType::Ogm240: return QStringLiteral("grfks90.vnt");
    case DeviceType::Zkt: return QStringLiteral("grfZKT.vnt");
    }
    return {};
}

} // namespace vnt
