#pragma once
// The one current crane sample, the 18 chart values derived from it, and the device types.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace vnt {

struct CraneState
{
    QString time;        // "dd.mm.yyyy hh:mm:ss" local; empty for live terminal samples
    int16_t AL = 0;      // boom angle, 1/100 degree
    int16_t L = 0;       // boom length, 1/100 m
    int16_t R = 0;       // working radius, 1/100 m
    int16_t P = 0;       // force, 1/10 кгс
    int16_t Q = 0;       // load, 1/100 t
    int16_t G = 0;       // slew angle, 1/10 degree
    int16_t V = 0;       // charted only, 1/10
    uint8_t KOC_hi = 0;  // status flags; bit 3 set = normal work, clear = setup
    uint8_t N = 0;
    uint8_t GH = 0;      // ГХ: load-chart (regime) number
    uint8_t M = 0;       // degree of loading, %
    uint8_t VR_hi = 0;   // relays K1..K8
    uint8_t KOC_lo = 0;
    uint8_t DV_lo = 0;   // inputs D1..D8
    uint8_t DV_hi = 0;   // inputs D9..D16
    uint8_t VR_lo = 0;
    uint8_t ERR = 0;     // error code, 0 = none
    uint8_t CNT = 0;
    QString coordinates; // "lat,lon" as delivered, empty without position

    bool operator==(const CraneState &) const = default;
};

// Chart parameter indices, in the order of the CraneState fields.
enum ChartParam : int {
    ChartAL = 0, ChartL, ChartR, ChartP, ChartQ, ChartG, ChartV, ChartKOC_hi, ChartN, ChartGH,
    ChartM, ChartVR_hi, ChartKOC_lo, ChartDV_lo, ChartDV_hi, ChartVR_lo, ChartERR, ChartCNT,
    ChartParamCount
};
using ChartValues = std::array<double, ChartParamCount>;

// A 16-bit report word (KOC, DV, VR) given as one integer: low byte = value mod 256,
// high byte = value / 256 (little-endian byte order of the word).
struct WordBytes
{
    uint8_t lo = 0;
    uint8_t hi = 0;
};
WordBytes splitReportWord(long long value);
// N, ГХ, M, ERR, CNT keep the low 8 bits of what a source delivers.
uint8_t lowByte(long long value);

// Crane terminal answer block.
constexpr int kCraneFrameSize = 275;
constexpr int kZktFrameSize = 147;
constexpr int kCraneWordsOffset = 96; // bytes 96..123 hold the 14 crane words

// Clears the state and copies the crane words of a terminal block. A block shorter than 124 bytes
// leaves the words it does not reach at zero.
void FillFromFrame(CraneState &state, const QByteArray &block);
void FillFromFrame(CraneState &state, const uint8_t *block, int size);

void ComputeChartValues(const CraneState &state, ChartValues &values);
ChartValues ComputeChartValues(const CraneState &state);

// Which device a source carries.
enum class DeviceType { Lir90C, Og2C, Ogm240, Zkt };

// Text of the device label: "90C" (Latin C) from the table loader, "90С" (Cyrillic С) from files
// and the Wialon object set-up.
QString deviceTag(DeviceType type, bool cyrillicC = false);
// Error and graphics table file names (without the leading separator).
QString errorTableFile(DeviceType type);
QString graphicsTableFile(DeviceType type);

// DeviceTypeCode: "ЗКТ" selects the ЗКТ decoders and view, any other text the crane ones.
inline const QString kZktCode = QStringLiteral("ЗКТ");
inline bool isZktCode(const QString &code) { return code == kZktCode; }

} // namespace vnt
