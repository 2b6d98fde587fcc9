#pragma once
// Generated recorder dumps for the report tests: every record is built here byte by byte with its
// check byte, so the tests know exactly which cells a report must hold.

#include "base/textcodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vnt::test {

class DumpBytes
{
public:
    explicit DumpBytes(qsizetype size) : bytes(size, '\0') {}
    QByteArray bytes;

    void put8(qint64 at, int v) { bytes[at] = char(uint8_t(v)); }
    void put16(qint64 at, int v)
    {
        put8(at, v & 0xFF);
        put8(at + 1, (v >> 8) & 0xFF);
    }
    void put32(qint64 at, uint32_t v)
    {
        put16(at, int(v & 0xFFFF));
        put16(at + 2, int(v >> 16));
    }
    void putText(qint64 at, const QString &text)
    {
        const QByteArray t = toCp1251(text);
        for (qsizetype i = 0; i < t.size(); ++i)
            bytes[at + i] = t[i];
    }
    void putBytes(qint64 at, const std::vector<int> &v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            put8(at + qint64(i), v[i]);
    }
    // Sets the record's check byte `checkAt` so that the 8-bit sum of bytes 0..checkAt is 0xFF.
    void seal(qint64 record, int checkAt)
    {
        uint8_t sum = 0;
        for (int i = 0; i < checkAt; ++i)
            sum = uint8_t(sum + uint8_t(bytes[record + i]));
        put8(record + checkAt, uint8_t(0xFF - sum));
    }
    // A record whose check fails.
    void spoil(qint64 record, int checkAt) { put8(record + checkAt, uint8_t(bytes[record + checkAt]) ^ 0x01); }
};

inline int bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// Passport block of a .rpk dump.
inline void putPassport(DumpBytes &d, const QString &model, const QString &version)
{
    d.putText(270337, model);
    d.putText(270357, version);
    d.putText(270377, QStringLiteral("ОГП-0412"));
    d.putText(270397, QStringLiteral("КС-55713"));
    d.putText(270507, QStringLiteral("Проверено ОТК"));
}

// One 32-byte ЛИР-90 operational record (the playback record) for record number k.
struct Lir90Record
{
    int day, month, year, sec, min, hour;
    int al, l, r, p, q, g, v;
    int b20, b21, b22, b23, b24, b25, b26, b27, b28, b29, b30;
};

inline Lir90Record lir90Record(int k)
{
    Lir90Record r;
    r.day = k % 28 + 1;
    r.month = k / 28 % 12 + 1;
    r.year = 24;
    r.sec = k % 60;
    r.min = k / 60 % 60;
    r.hour = k / 3600 % 24;
    r.al = 4500 + k % 300;
    r.l = 1230 + k % 1000;
    r.r = -5 + k % 11;
    r.p = 1000 - k % 2000;
    r.q = 250 + k % 500;
    r.g = -1800 + k % 3600;
    r.v = k % 150;
    r.b20 = k & 0xFF;
    r.b21 = (k * 3) & 0xFF;
    r.b22 = k % 7;
    r.b23 = k % 13;
    r.b24 = k % 101;
    r.b25 = 0xA5;
    r.b26 = (k * 7) & 0xFF;
    r.b27 = 0x0F;
    r.b28 = 0xF0;
    r.b29 = (k * 11) & 0xFF;
    r.b30 = k % 5;
    return r;
}

inline void putLir90Record(DumpBytes &d, qint64 at, const Lir90Record &r, bool bcdTime = true)
{
    const auto t = [&](int v) { return bcdTime ? bcd(v) : v; };
    if (bcdTime)
        d.putBytes(at, {t(r.day), t(r.month), t(r.year), t(r.sec), t(r.min), t(r.hour)});
    else
        d.putBytes(at, {r.year, r.month, r.day, r.hour, r.min, r.sec}); // ОГ-2С frame
    const int words[] = {r.al, r.l, r.r, r.p, r.q, r.g, r.v};
    for (int i = 0; i < 7; ++i)
        d.put16(at + 6 + 2 * i, words[i]);
    d.putBytes(at + 20, {r.b20, r.b21, r.b22, r.b23, r.b24, r.b25, r.b26, r.b27, r.b28, r.b29, r.b30});
    d.seal(at, 31);
}

// A 10-byte event record: value 0-1, value 2-3, byte 4, three date bytes 5-7, byte 8, check 9.
inline void putEvent10(DumpBytes &d, qint64 at, int w0, int w2, int b4, int d5, int d6, int d7, int b8)
{
    d.put16(at, w0);
    d.put16(at + 2, w2);
    d.putBytes(at + 4, {b4, d5, d6, d7, b8});
    d.seal(at, 9);
}

// ---------------------------------------------------------------------------------------------
// Whole dumps of each model, as the shipped descriptions read them.

constexpr qsizetype kRpkSize = 272000;

// Operational record k of the ЛИР-90С area is left out when its check fails or its day is not a
// BCD day.
inline bool lir90cOperBadCheck(int k) { return k % 97 == 5; }
inline bool lir90cOperBadDay(int k) { return k % 89 == 7 && !lir90cOperBadCheck(k); }
// Overload ring: records 0..29 written, record 5 with day 00; pointer votes for record 20.
inline bool lir90cOverloadWritten(int i) { return i < 30; }
// КДС ring: records 140..149 and 0..4 written; pointer votes for record 145.
inline bool lir90cKdsWritten(int i) { return i >= 140 || i < 5; }
// Journal ring (AddrCycle): 100 records of 16 bytes at 262200, 32-bit pointer at 262100 -> record 98.
inline bool lir90cJournalWritten(int i) { return i >= 98 || i < 2; }

inline QByteArray lir90cDump(const QString &version, int operRecords = 7260)
{
    DumpBytes d(kRpkSize);
    putPassport(d, QStringLiteral("ЛИР-90С"), version);
    for (int k = 0; k < operRecords; ++k) {
        const qint64 at = qint64(k) * 32;
        putLir90Record(d, at, lir90Record(k));
        if (lir90cOperBadCheck(k))
            d.spoil(at, 31);
        if (lir90cOperBadDay(k)) {
            d.put8(at, 0x32);
            d.seal(at, 31);
        }
    }
    for (int i = 0; i < 2600; ++i)
        if (lir90cOverloadWritten(i))
            putEvent10(d, 234340 + i * 10, 1000 + i, -3 * i, i, i == 5 ? 0 : bcd(i % 28 + 1), 0x02, 0x24, 2 * i);
    d.put16(234077, 2020 + 200);
    d.put16(234079, 2020 + 200);
    d.put16(234081, 2020 + 200);
    for (int i = 0; i < 150; ++i) {
        if (!lir90cKdsWritten(i))
            continue;
        const qint64 at = 260344 + i * 10; // value 0-1, code 2, date-time 3-8 (d, m, y, s, min, h)
        d.put16(at, 300 + i);
        d.putBytes(at + 2, {i % 50, bcd(i % 28 + 1), 0x03, 0x24, bcd(i % 60), bcd(15), bcd(10)});
        d.seal(at, 9);
    }
    d.put16(234083, 28024 + 1450);
    d.put16(234085, 1);
    d.put16(234087, 28024 + 1450);
    // Single values of the description.
    d.put32(262000, 125);        // Time x 60
    d.put32(262004, 123456);     // Int
    d.put16(262008, -1234);      // ShortInt x 0,01
    d.put16(262010, 5000);       // UShortInt, two addresses
    d.put16(262012, 7000);
    d.putBytes(262014, {0xDE, 0xAD, 0xBE, 0xEF}); // Hex
    d.put32(262018, 0x3FA00000u); // Float 1.25
    d.putBytes(262022, {0x05, 0x01, 0x24}); // Data
    d.put8(262025, 3);           // UChar "3 шт"
    for (int i = 0; i < 100; ++i) {
        if (!lir90cJournalWritten(i))
            continue;
        const qint64 at = 262200 + i * 16;
        d.putBytes(at, {bcd(i % 28 + 1), 0x04, 0x24, 0x00, 0x45, 0x08});
        d.put16(at + 6, 1500 + i);
        d.put8(at + 8, i % 9);
        d.put8(at + 10, i % 2);
        d.seal(at, 15);
    }
    d.put32(262100, 262200 + 98 * 16); // 32-bit pointer and its complement
    d.put32(262104, ~uint32_t(262200 + 98 * 16));
    return d.bytes;
}

// ЛИР-90Б: overloads 0..49 written (record 7 spoiled); small tables with counts 3, 41, 20, 0;
// operational ring pointer -> record 7000, records 7000..7167 and 0..99 written (record 7100
// spoiled).
inline bool lir90bOperWritten(int k) { return k >= 7000 || k < 100; }
inline uint8_t lir90bOperByte(int k, int i) { return uint8_t((k * 7 + i * 13) & 0xFF); }

inline QByteArray lir90bDump()
{
    DumpBytes d(kRpkSize);
    putPassport(d, QStringLiteral("ЛИР-90Б"), QStringLiteral("12"));
    for (int i = 0; i < 50; ++i) {
        const qint64 at = 766 + i * 10;
        d.put16(at, 2000 + i);
        d.put16(at + 2, -i);
        d.putBytes(at + 4, {i, bcd(i % 28 + 1), 0x05, 0x23});
        d.seal(at, 8);
        if (i == 7)
            d.spoil(at, 8);
    }
    const int counts[] = {3, 41, 20, 0};
    const qint64 at[] = {262256, 262420, 262584, 262668};
    for (int t = 0; t < 4; ++t) {
        d.put16(at[t], counts[t]);
        for (int i = 0; i < 41; ++i) {
            d.put16(at[t] + 2 + i * 4, 100 * (t + 1) + i);
            d.put16(at[t] + 4 + i * 4, -(100 * (t + 1) + i));
        }
    }
    d.put32(263000, 0x20240105u); // Data size 4: bytes 05 01 24 20
    for (int k = 0; k < 7168; ++k) {
        if (!lir90bOperWritten(k))
            continue;
        const qint64 rec = 32768 + qint64(k) * 32;
        for (int i = 0; i < 31; ++i)
            d.put8(rec + i, lir90bOperByte(k, i));
        d.putBytes(rec + 25, {bcd(k % 28 + 1), 0x06, 0x24});
        d.seal(rec, 30);
        d.put8(rec + 31, k % 3 == 0 ? 0x91 : (k % 3 == 1 ? 0xA0 : 0x00));
        if (k == 7100)
            d.spoil(rec, 30);
    }
    const uint32_t p = 32768 + 7000 * 32;
    d.put32(382, p);
    d.put32(386, ~p);
    return d.bytes;
}

// ЛИР-70: records 0..199 written, record i stamped 10.01 at minute (i + 150) % 200 after 08:00, so
// record 49 is the newest; record 300 is dated 30.02 (left out); record 120 spoiled.
inline bool lir70Written(int i) { return i < 200; }
inline int lir70Minute(int i) { return (i + 150) % 200; }

inline QByteArray lir70Dump()
{
    DumpBytes d(kRpkSize);
    putPassport(d, QStringLiteral("ЛИР-70"), QStringLiteral("2"));
    const auto put = [&](int i, int day, int month, int minuteOfDay) {
        const qint64 at = qint64(i) * 24;
        const int h = 8 + minuteOfDay / 60, m = minuteOfDay % 60;
        d.putBytes(at, {bcd(i % 60), bcd(m), bcd(h), bcd(day), bcd(month)});
        d.put16(at + 5, 1000 + i);
        d.put8(at + 7, (500 + i) & 0xFF);
        d.put8(at + 8, ((500 + i) >> 8) | 0xFC); // only bits 0-1 count
        d.put16(at + 9, -i);
        d.put16(at + 11, 2 * i);
        d.put16(at + 13, 3 * i);
        d.put16(at + 15, -4 * i);
        d.putBytes(at + 17, {i & 0xFF, 0xF0, 0x3C, 0x81, i % 100, 0xAF});
        d.seal(at, 23);
    };
    for (int i = 0; i < 200; ++i)
        put(i, 10, 1, lir70Minute(i));
    d.spoil(120 * 24, 23);
    put(300, 30, 2, 0);
    d.putBytes(265000, {0x00, 0x40, 0x10, 0x02, 0x00}); // fixed point 528.25
    d.putBytes(265010, {0x30, 0x14, 0x05, 0x01, 0x24});  // 14:30 05.01.2024
    return d.bytes;
}

// ОГ-2С: frame pointer copies (10,3),(10,3),(7,9) -> newest 393, window 259537..392; frames
// 262140..262143 and 0..9 written (frame 5 with day 40, frame 100000 outside the window);
// overload pointer 6154 x 3 -> record 1; records 0..5 written, record 3 with year 40.
constexpr qint64 kOgSize = 8388608 + 6144 + 21880;
inline bool ogFrameWritten(int f) { return f >= 262140 || f < 10 || f == 100000; }

inline QByteArray og2cDump()
{
    DumpBytes d(kOgSize);
    const qint64 e = 8388608;
    for (int f : {262140, 262141, 262142, 262143, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100000}) {
        Lir90Record r = lir90Record(f % 1000);
        r.year = f == 2 ? 5 : 24;
        r.month = 1;
        r.day = f == 5 ? 40 : 5;
        putLir90Record(d, qint64(f) * 32, r, false);
    }
    d.putBytes(e + 2064, {10, 3, 0, 10, 3, 0, 7, 9, 0});
    d.put16(e + 2073, 6154);
    d.put16(e + 2075, 6154);
    d.put16(e + 2077, 6154);
    for (int i = 0; i < 6; ++i)
        putEvent10(d, e + 6144 + i * 10, 500 + i, -7 * i, i, i == 3 ? 40 : 24, 1, 5 + i, 9 - i);
    d.putText(e, QStringLiteral("ОГ2С-001"));
    d.putBytes(e + 16, {24, 1, 5});
    d.put32(e + 20, 4242);
    d.put32(e + 24, 3725);
    d.put16(e + 28, 1234);
    return d.bytes;
}

} // namespace vnt::test
