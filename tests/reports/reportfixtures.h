#pragma once
// Generators of analysis files for the tests and benchmarks: recorder records and dumps of the
// three recorder kinds, Wialon trace and service sensors lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

namespace vnt::fixtures {

using Record32 = std::array<uint8_t, 32>;
using Record26 = std::array<uint8_t, 26>;

// The sample values a 32-byte record carries (bytes 6..30).
struct LirValues
{
    int16_t AL = 0, L = 0, R = 0, P = 0, Q = 0, G = 0, V = 0;
    uint8_t KOC_hi = 0x08, N = 0, GH = 0, M = 0, VR_hi = 0, KOC_lo = 0, DV_lo = 0, DV_hi = 0, VR_lo = 0, ERR = 0;
};

inline void put16(uint8_t *p, int16_t v)
{
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

// Sets byte 31 so that all 32 bytes add up to 255 modulo 256.
inline void sealRecord(Record32 &r)
{
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i)
        sum += r[size_t(i)];
    r[31] = uint8_t((255 - sum) & 0xFF);
}

// A sealed record with six time bytes as they stand in the file and the given values.
inline Record32 record32(const std::array<uint8_t, 6> &timeBytes, const LirValues &v)
{
    Record32 r{};
    for (int i = 0; i < 6; ++i)
        r[size_t(i)] = timeBytes[size_t(i)];
    put16(&r[6], v.AL);
    put16(&r[8], v.L);
    put16(&r[10], v.R);
    put16(&r[12], v.P);
    put16(&r[14], v.Q);
    put16(&r[16], v.G);
    put16(&r[18], v.V);
    r[20] = v.KOC_hi;
    r[21] = 0x5A; // not used by the decoder
    r[22] = v.N;
    r[23] = v.GH;
    r[24] = v.M;
    r[25] = v.VR_hi;
    r[26] = v.KOC_lo;
    r[27] = v.DV_lo;
    r[28] = v.DV_hi;
    r[29] = v.VR_lo;
    r[30] = v.ERR;
    sealRecord(r);
    return r;
}

inline uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// ЛИР time bytes: day, month, year, seconds, minutes, hours in BCD.
inline std::array<uint8_t, 6> lirTime(int d, int mo, int y, int h, int mi, int s)
{
    return {bcd(d), bcd(mo), bcd(y), bcd(s), bcd(mi), bcd(h)};
}
// ОГ-2С time bytes: year, month, day, hours, minutes, seconds in binary.
inline std::array<uint8_t, 6> og2cTime(int d, int mo, int y, int h, int mi, int s)
{
    return {uint8_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
}

// A dump of `records` 32-byte slots after `firstOffset` bytes of 0xFF; `make(n, rec)` fills slot
// n and returns false to leave it erased (all 0xFF: the check byte rule fails).
inline QByteArray dump32(int records, int firstOffset, const std::function<bool(int, Record32 &)> &make)
{
    QByteArray out(firstOffset + qsizetype(records) * 32, char(0xFF));
    for (int n = 0; n < records; ++n) {
        Record32 r{};
        if (make(n, r))
            std::memcpy(out.data() + firstOffset + qsizetype(n) * 32, r.data(), 32);
    }
    return out;
}

// An ordinary sample for record n: values that change with n, a time that advances by seconds.
inline LirValues sampleValues(int n)
{
    LirValues v;
    v.AL = int16_t(1000 + n % 7000);
    v.L = int16_t(1050 + n % 3000);
    v.R = int16_t(500 + n % 2000);
    v.P = int16_t(-(n % 300));
    v.Q = int16_t(n % 5000);
    v.G = int16_t(n % 3600);
    v.V = int16_t(n % 100);
    v.KOC_hi = (n % 50) == 0 ? 0x00 : 0x08;
    v.N = uint8_t(n % 4);
    v.GH = uint8_t(n % 12);
    v.M = uint8_t(n % 120);
    v.VR_hi = uint8_t(n);
    v.KOC_lo = uint8_t(n >> 3);
    v.DV_lo = uint8_t(n * 7);
    v.DV_hi = uint8_t(n * 3);
    v.VR_lo = uint8_t(n * 5);
    v.ERR = uint8_t(n % 97 == 0 ? 3 : 0);
    return v;
}

// ОГМ240 record: the time packed into bytes 0..3, everything else as given.
inline Record26 ogm240Record(int d, int mo, int y, int h, int mi, int s)
{
    Record26 r{};
    r[0] = uint8_t((y & 0x3F) | ((mo >> 2) & 3) << 6);
    r[1] = uint8_t((s & 0x3F) | (mo & 3) << 6);
    r[2] = uint8_t((mi & 0x3F) | ((d >> 3) & 3) << 6);
    r[3] = uint8_t((h & 0x1F) | (d & 7) << 5);
    return r;
}

// An ОГМ240 file: format name at 18, crane name at 69 (Windows-1251, zero-terminated), the
// marker "tpchr" at `markerAt`, the stated count at marker + 13, records from marker + 17.
inline QByteArray ogm240File(const QByteArray &formatName, const QByteArray &craneName, int markerAt,
                             quint32 statedCount, const QList<Record26> &records)
{
    QByteArray out(markerAt + 17, '\0');
    std::memcpy(out.data() + 18, formatName.constData(), size_t(std::min<qsizetype>(formatName.size(), 19)));
    std::memcpy(out.data() + 69, craneName.constData(), size_t(std::min<qsizetype>(craneName.size(), 19)));
    std::memcpy(out.data() + markerAt, "tpchr", 5);
    for (int i = 0; i < 4; ++i)
        out[markerAt + 13 + i] = char((statedCount >> (8 * i)) & 0xFF);
    for (const Record26 &r : records)
        out.append(reinterpret_cast<const char *>(r.data()), 26);
    return out;
}

// A Wialon trace line: 51 quoted columns; column 0 the time text, 16..29 the sensor values in
// trace order (L, DV, VR, ERR, AL, P, R, Q, G, V, KOC, N, ГХ, M), 50 the coordinates.
inline QString traceLine(const QString &time, const QStringList &sensors14, const QString &coords)
{
    QStringList cols;
    for (int i = 0; i < 51; ++i)
        cols << QStringLiteral("\"\"");
    cols[0] = u'"' + time + u'"';
    for (int i = 0; i < sensors14.size() && i < 14; ++i)
        cols[16 + i] = u'"' + sensors14[i] + u'"';
    cols[50] = u'"' + coords + u'"';
    return cols.join(u';');
}

// A sensors line: time; 23 values (L R Q G V KOC N ГХ M DV VR ERR AL P To Qs Ht c20 c50 c80 c100
// c255 CNT); lat; lon; (every field followed by ";", as the downloads write them).
inline QString sensorsLine(const QString &time, const QStringList &values23, const QString &lat, const QString &lon)
{
    QString line = time + u';';
    for (const QString &v : values23)
        line += v + u';';
    return line + lat + u';' + lon + u';';
}

inline const QString kSensorsHeader = QStringLiteral(
    "Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;Широта;Долгота");

} // namespace vnt::fixtures
