/*
 * Turns one recorder record, or one split CSV report line, into CraneState fields. Binary records
 * are checked before anything is written: a byte sum for the 32-byte ЛИР-90 and ОГ-2С layouts, a
 * year range for ОГМ240. The shared field copy and the small digit writers then fill the fields
 * and build the time text. A CSV line is read through a column table per report kind, and every
 * mapped column is parsed into a value array before any is stored, so a bad or missing column
 * returns BadField with the state unchanged. The same tables supply the column names used in error
 * messages.
 */
#include "reports/recorddecoders.h"

#include "base/timerules.h"
#include "reports/reportfiles.h"

#include <cmath>

namespace vnt {

namespace {

// Little-endian signed word: bytes 0x34, 0x12 give 0x1234, and 0xFF, 0xFF give -1.
int16_t word16(const uint8_t *p)
{
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

// Bytes 6..30 of a 32-byte record, shared by ЛИР-90 and ОГ-2С.
void copyLirFields(const uint8_t *r, CraneState &s)
{
    s.AL = word16(r + 6);
    s.L = word16(r + 8);
    s.R = word16(r + 10);
    s.P = word16(r + 12);
    s.Q = word16(r + 14);
    s.G = word16(r + 16);
    s.V = word16(r + 18);
    // KOC, DV and VR come as separate high and low bytes at offsets that are not adjacent (20/26,
    // 28/27, 25/29), so they are copied byte by byte rather than as words.
    s.KOC_hi = r[20];
    s.N = r[22];
    s.GH = r[23];
    s.M = r[24];
    s.VR_hi = r[25];
    s.KOC_lo = r[26];
    s.DV_lo = r[27];
    s.DV_hi = r[28];
    s.VR_lo = r[29];
    s.ERR = r[30];
}

// Two characters of a byte: hexadecimal digits (ЛИР BCD bytes) or decimal, at least two digits.
void putHex(QChar *&p, uint8_t b)
{
    // Each nibble becomes one digit, so the BCD byte 0x25 prints as "25"; a nibble above 9 prints
    // as a letter.
    static const char digits[] = "0123456789ABCDEF";
    *p++ = QLatin1Char(digits[b >> 4]);
    *p++ = QLatin1Char(digits[b & 15]);
}

// Below 100 the value gets two digits with a leading zero (7 gives "07"); from 100 on it gets
// three (123 gives "123").
void putDec(QChar *&p, unsigned v)
{
    if (v >= 100)
        *p++ = QLatin1Char(char('0' + v / 100));
    *p++ = QLatin1Char(char('0' + v / 10 % 10));
    *p++ = QLatin1Char(char('0' + v % 10));
}

void putLiteral(QChar *&p, const char *text)
{
    while (*text)
        *p++ = QLatin1Char(*text++);
}

// day "." month ".20" year " " hours ":" minutes ":" seconds.
template <typename Put>
QString timeText(Put put, unsigned day, unsigned month, unsigned year, unsigned hours, unsigned minutes,
                 unsigned seconds)
{
    // Six fields of at most three characters plus seven separator characters make at most 25
    // characters, within the buffer.
    QChar buf[32];
    QChar *p = buf;
    put(p, day);
    *p++ = u'.';
    put(p, month);
    putLiteral(p, ".20");
    put(p, year);
    *p++ = u' ';
    put(p, hours);
    *p++ = u':';
    put(p, minutes);
    *p++ = u':';
    put(p, seconds);
    return QString(buf, p - buf);
}

// Round to nearest, halves away from zero.
int roundHalfAway(double v)
{
    // std::lround turns 2.5 into 3 and -2.5 into -3.
    return int(std::lround(v));
}

} // namespace

bool lirRecordValid(const uint8_t *record)
{
    unsigned sum = 0;
    for (int i = 0; i < kLirRecordSize; ++i)
        sum += record[i];
    // Only the low byte of the sum counts: 31 zero bytes followed by 0xFF pass, as does any record
    // whose bytes total 255, 511, 767 and so on.
    return (sum & 0xFF) == 0xFF;
}

QString lirRecordTimeText(const uint8_t *r)
{
    // The lambda narrows each value to a byte for putHex, so timeText calls it the same way it
    // calls putDec.
    auto hex = [](QChar *&p, unsigned b) { putHex(p, uint8_t(b)); };
    return timeText(hex, r[0], r[1], r[2], r[5], r[4], r[3]);
}

QString og2cRecordTimeText(const uint8_t *r)
{
    return timeText(putDec, r[2], r[1], r[0], r[3], r[4], r[5]);
}

bool decodeLirRecord(const uint8_t *record, CraneState &state)
{
    // The check runs first, so a record that fails it changes neither the time nor any field.
    if (!lirRecordValid(record))
        return false;
    state.time = lirRecordTimeText(record);
    copyLirFields(record, state);
    return true;
}

bool decodeOg2cRecord(const uint8_t *record, CraneState &state)
{
    if (!lirRecordValid(record))
        return false;
    state.time = og2cRecordTimeText(record);
    copyLirFields(record, state);
    return true;
}

bool ogm240RecordValid(const uint8_t *record)
{
    // The top two bits of byte 0 belong to the month, so they are masked off before the range
    // test.
    const int year = record[0] & 0x3F;
    return year >= 1 && year <= 30;
}

QString ogm240RecordTimeText(const uint8_t *r)
{
    // The day is split over two bytes: r[2] = 0x80 gives 2 * 8 = 16, r[3] = 0x60 gives 3, so day
    // 19.
    const unsigned day = ((r[2] >> 6) & 3) * 8 + ((r[3] >> 5) & 7);
    // The month takes the top two bits of bytes 0 and 1: r[0] = 0x40 and r[1] = 0x80 give 1 * 4 +
    // 2 = 6.
    const unsigned month = ((r[0] >> 6) & 3) * 4 + ((r[1] >> 6) & 3);
    const unsigned year = r[0] & 0x3F;
    const unsigned hours = r[3] & 0x1F;
    const unsigned minutes = r[2] & 0x3F;
    const unsigned seconds = r[1] & 0x3F;
    return timeText(putDec, day, month, year, hours, minutes, seconds);
}

bool decodeOgm240Record(const uint8_t *r, CraneState &s)
{
    if (!ogm240RecordValid(r))
        return false;
    s.time = ogm240RecordTimeText(r);

    // Whole units plus a fraction in 1/256, computed in single precision, then scaled by 100 and
    // rounded to the nearest whole number, halves away from zero.
    const float al = float(r[5] & 0x7F) + float(r[4]) / 256.0f;
    // r[5] = 12 and r[4] = 128 give 12.5, hence AL 1250; bit 7 of r[5] is left out here and sets
    // KOC_hi below.
    int AL = roundHalfAway(100.0 * double(al));
    // Values above 12500 are folded back: 12550 becomes 50.
    if (AL > 12500)
        AL = 12600 - AL;
    s.AL = int16_t(AL);

    // r[7] = 3 and r[6] = 255 give 300 + 100 = 400; the sum is truncated, not rounded. Bit 7 of
    // r[7] is taken later as error code 13.
    s.L = int16_t(std::trunc(double((r[7] & 0x3F) * 100) + double(r[6]) / 2.55));

    const float rad = float(r[15] & 0x7F) + float(r[14]) / 256.0f;
    int R = roundHalfAway(100.0 * double(rad));
    // R and Q fold against 12700, not 12600: 12600 becomes 100.
    if (R > 12500)
        R = 12700 - R;
    s.R = int16_t(R);

    // 15 bits of bytes 10-11; raw 1000 gives 244.141, rounded to 244. Bit 15 goes into VR_hi
    // below.
    const unsigned pRaw = unsigned(r[10] | (r[11] << 8)) & 0x7FFF;
    const float p = float(pRaw) * 2.44141f / 10.0f;
    s.P = int16_t(roundHalfAway(double(p)));

    const float q = float(r[13] & 0x7F) + float(r[12]) / 256.0f;
    int Q = roundHalfAway(100.0 * double(q));
    if (Q > 12500)
        Q = 12700 - Q;
    s.Q = int16_t(Q);

    // Bit 0 of r[9] is the ninth bit: r[9] = 1 and r[8] = 44 give 300, times 10 is 3000. Bits 1-3
    // of r[9] go into GH, bits 4-7 into ERR.
    s.G = int16_t((((r[9] & 1) * 256) + r[8]) * 10);
    s.V = 0;

    s.KOC_hi = (r[5] & 0x80) ? 0xF7 : 0xFF;
    s.KOC_lo = r[25];
    s.N = r[23] & 0x0F;
    // r[23] = 0x23 gives N = 3 and a high nibble of 2, so GH = 10 plus bits 1-3 of r[9].
    s.GH = uint8_t((r[23] >> 4) * 5 + ((r[9] >> 1) & 7));
    s.M = r[22];
    // Bit 0 comes from the top bit of r[11], bit 1 from the top bit of r[13].
    s.VR_hi = uint8_t(((r[11] >> 7) & 1) | (((r[13] >> 7) & 1) << 1));
    s.VR_lo = 0;

    // Bit k of byte 24 sets inputBit[k]; bit 0 alone gives DV_lo 0x20.
    static const uint8_t inputBit[8] = {0x20, 0x10, 0x40, 0x80, 0x01, 0x02, 0x08, 0x04};
    uint8_t dv = 0;
    for (int k = 0; k < 8; ++k) {
        if (r[24] & (1 << k))
            dv |= inputBit[k];
    }
    s.DV_lo = dv;
    s.DV_hi = 0;

    // Each set flag overwrites the code; the last one in this order wins.
    uint8_t err = 0;
    // With r[25] = 0x05 the code is 3 (bit 2 after bit 0); flags in r[9] then r[7] override it,
    // and no flag at all leaves 0.
    for (int k = 0; k < 8; ++k) {
        if (r[25] & (1 << k))
            err = uint8_t(1 + k);
    }
    for (int k = 4; k < 8; ++k) {
        if (r[9] & (1 << k))
            err = uint8_t(9 + k - 4);
    }
    // Bit 7 of r[7] overrides every other flag.
    if (r[7] & 0x80)
        err = 13;
    s.ERR = err;
    return true;
}

// ---------------------------------------------------------------- CSV lines

namespace {

// The order must match the names arrays of traceColumnName and sensorsColumnName, which are
// indexed by int(target).
enum class Target { L, R, Q, G, V, AL, P, N, GH, M, ERR, CNT, KOC, DV, VR };

struct ColumnMap
{
    // Zero-based column index in the split line.
    int column;
    Target target;
};

// Reads every integer column first, so a bad field leaves the state untouched.
template <size_t N>
CsvDecodeResult readIntegers(const std::vector<QByteArrayView> &fields, const ColumnMap (&map)[N], qint64 (&values)[N])
{
    CsvDecodeResult result;
    for (size_t i = 0; i < N; ++i) {
        const int col = map[i].column;
        // A missing column gives BadField with an empty fieldText, which the callers leave as it
        // is.
        if (size_t(col) >= fields.size()) {
            result.status = CsvDecodeStatus::BadField;
            result.column = col;
            return result;
        }
        if (!parseReportInteger(fields[size_t(col)], &values[i])) {
            result.status = CsvDecodeStatus::BadField;
            result.column = col;
            // The raw bytes are kept as Latin-1 here; the callers decode them again in the file's
            // encoding.
            result.fieldText = QString::fromLatin1(fields[size_t(col)].data(), fields[size_t(col)].size());
            return result;
        }
    }
    return result;
}

template <size_t N>
void store(const ColumnMap (&map)[N], const qint64 (&values)[N], CraneState &s)
{
    for (size_t i = 0; i < N; ++i) {
        const qint64 v = values[i];
        switch (map[i].target) {
        // Only the low 16 bits are kept: 65535 becomes -1, 40000 becomes -25536.
        case Target::L: s.L = int16_t(uint16_t(v)); break;
        case Target::R: s.R = int16_t(uint16_t(v)); break;
        case Target::Q: s.Q = int16_t(uint16_t(v)); break;
        case Target::G: s.G = int16_t(uint16_t(v)); break;
        case Target::V: s.V = int16_t(uint16_t(v)); break;
        case Target::AL: s.AL = int16_t(uint16_t(v)); break;
        case Target::P: s.P = int16_t(uint16_t(v)); break;
        case Target::N: s.N = lowByte(v); break;
        case Target::GH: s.GH = lowByte(v); break;
        case Target::M: s.M = lowByte(v); break;
        case Target::ERR: s.ERR = lowByte(v); break;
        case Target::CNT: s.CNT = lowByte(v); break;
        case Target::KOC: {
            const WordBytes w = splitReportWord(v);
            s.KOC_lo = w.lo;
            s.KOC_hi = w.hi;
            break;
        }
        case Target::DV: {
            const WordBytes w = splitReportWord(v);
            s.DV_lo = w.lo;
            s.DV_hi = w.hi;
            break;
        }
        case Target::VR: {
            const WordBytes w = splitReportWord(v);
            s.VR_lo = w.lo;
            s.VR_hi = w.hi;
            break;
        }
        }
    }
}

// Parse order; the first entry that fails in this order is the one reported.
constexpr ColumnMap kTraceColumns[] = {
    {16, Target::L},  {17, Target::DV}, {18, Target::VR}, {19, Target::ERR}, {20, Target::AL},
    {21, Target::P},  {22, Target::R},  {23, Target::Q},  {24, Target::G},   {25, Target::V},
    {26, Target::KOC}, {27, Target::N}, {28, Target::GH}, {29, Target::M},
};

constexpr ColumnMap kSensorsColumns[] = {
    {1, Target::L},   {2, Target::R},   {3, Target::Q},   {4, Target::G},    {5, Target::V},
    {6, Target::KOC}, {7, Target::N},   {8, Target::GH},  {9, Target::M},    {10, Target::DV},
    {11, Target::VR}, {12, Target::ERR}, {13, Target::AL}, {14, Target::P},  {23, Target::CNT},
};

} // namespace

CsvDecodeResult decodeTraceFields(const std::vector<QByteArrayView> &fields, FieldTextDecoder decodeText,
                                  CraneState &state)
{
    // An empty line reports column -1 and changes nothing.
    if (fields.empty())
        return {CsvDecodeStatus::Empty, -1, {}};
    qint64 values[std::size(kTraceColumns)];
    CsvDecodeResult result = readIntegers(fields, kTraceColumns, values);
    if (result.status != CsvDecodeStatus::Decoded) {
        // Only a present but unparsable field has text to decode again; a missing one stays empty.
        if (!result.fieldText.isEmpty())
            result.fieldText = decodeText(fields[size_t(result.column)]);
        return result;
    }
    store(kTraceColumns, values, state);
    // fields[0] exists here, since readIntegers has already required column 29.
    state.time = decodeText(fields[0]);
    // A line without the coordinates column has no position: never the previous line's.
    state.coordinates = fields.size() > 50 ? decodeText(fields[50]).trimmed() : QString();
    return result;
}

CsvDecodeResult decodeSensorsFields(const std::vector<QByteArrayView> &fields, FieldTextDecoder decodeText,
                                    CraneState &state, LocalOffsetCache *offsets)
{
    if (fields.empty())
        return {CsvDecodeStatus::Empty, -1, {}};
    qint64 values[std::size(kSensorsColumns)];
    CsvDecodeResult result = readIntegers(fields, kSensorsColumns, values);
    if (result.status != CsvDecodeStatus::Decoded) {
        if (!result.fieldText.isEmpty())
            result.fieldText = decodeText(fields[size_t(result.column)]);
        return result;
    }
    store(kSensorsColumns, values, state);
    // Latitude and longitude; a line without them (or with both empty) has no position, never
    // the previous line's.
    state.coordinates.clear();
    // Both columns must be present: a line of 25 fields gets no coordinates, and latitude "55.1"
    // with an empty longitude gives "55.1, ".
    if (fields.size() > 25) {
        const QString lat = decodeText(fields[24]).trimmed();
        const QString lon = decodeText(fields[25]).trimmed();
        if (!lat.isEmpty() || !lon.isEmpty())
            state.coordinates = lat + QStringLiteral(", ") + lon;
    }
    qint64 utc = 0;
    const QByteArrayView t = fields[0];
    // A time that does not parse clears the text rather than keeping the previous line's.
    if (!parseUtcTimeText(t.data(), t.size(), &utc))
        state.time.clear();
    else
        state.time = formatDateTimeText(offsets ? offsets->utcToLocal(utc) : utcToLocalSeconds(utc));
    return result;
}

QString traceColumnName(int column)
{
    // Linear scan of the table; columns it does not map, such as 0 or 50, give an empty name.
    for (const ColumnMap &c : kTraceColumns) {
        if (c.column != column)
            continue;
        static const char *const names[] = {"L", "R", "Q", "G", "V", "AL", "P", "N", "ГХ", "M", "ERR", "CNT", "KOC", "DV", "VR"};
        return QString::fromUtf8(names[int(c.target)]);
    }
    return {};
}

QString sensorsColumnName(int column)
{
    for (const ColumnMap &c : kSensorsColumns) {
        if (c.column != column)
            continue;
        static const char *const names[] = {"L", "R", "Q", "G", "V", "AL", "P", "N", "ГХ", "M", "ERR", "CNT", "KOC", "DV", "VR"};
        return QString::fromUtf8(names[int(c.target)]);
    }
    return {};
}

} // namespace vnt
