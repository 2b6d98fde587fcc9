/*
 * Reads the ЛИР-90 family's fixed-layout memories from a dump: the passport texts and the event
 * tables, each assembled in a CellGrid and written to its workbook sheet as one block. For ЛИР-90С
 * and ЛИР-90Б, a stored ring pointer picks the first record. The pointer is either voted from
 * three copies or checked against its complement. readRing then returns the records in visiting
 * order. A record of the overload, КДС and operational tables is kept only when its 8-bit sum
 * passes recordCheck. Kept records are packed into consecutive rows. ЛИР-70 has no pointer, so the
 * record with the latest date-time is found first. Each area is read inside an AreaScope, so a
 * given coverage notes any area the dump does not fully hold.
 */
#include "reports/lirreport.h"

#include "base/textcodec.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace vnt {

// Offset and byte length of each of the sixteen passport texts, in passport order; readPassport
// reads them in exactly this order.
const PassportField kPassportFields[kPassportItems] = {
    {270337, 20}, {270357, 20}, {270377, 20}, {270397, 20}, {270417, 20}, {270437, 20},
    {270457, 20}, {270477, 20}, {270497, 5},  {270502, 5},  {270507, 150}, {270657, 150},
    {270807, 150}, {270957, 50}, {271007, 20}, {271027, 20},
};

namespace {

const QString kToExcel = QStringLiteral("Загрузка в MS Excel...");

// ЛИР-90С event memory.
constexpr qint64 kB90C = 232320;
// The three overload pointer copies start after the nine skipped bytes, and the three КДС copies
// follow them: six 16-bit values, read as 12 bytes.
constexpr qint64 kOverloadPtr90C = kB90C + 1748 + 9; // after 9 unused bytes
constexpr qint64 kOverloadRing90C = kB90C + 2020;
constexpr qint64 kKdsRing90C = kB90C + 28024;
constexpr int kOverloads90C = 2600;
constexpr int kKds90C = 150;
constexpr int kOper90C = 7260;

// ЛИР-90Б event memory.
constexpr qint64 kOverloads90BAt = 766;
constexpr int kOverloads90B = 3200;
constexpr qint64 kOperPtr90B = 382;
constexpr qint64 kOperRing90B = 32768;
constexpr int kOper90B = 7168;

// ЛИР-70 operational ring.
constexpr int kOper70 = 11000;
// Bytes per ЛИР-70 operational record; recordCheck(…, 23) covers all 24 of them.
constexpr int kRec70 = 24;

// "dd.mm.yy" from three BCD bytes.
std::string bcdDate(const uint8_t *b)
{
    static const char hex[] = "0123456789ABCDEF";
    // The string starts as eight dots, so positions 2 and 5 stay separators while the loop fills
    // positions 0-1, 3-4 and 6-7 with the two nibbles of each byte. A nibble above 9 shows as a
    // letter A..F, not a digit.
    std::string s(8, '.');
    for (int i = 0; i < 3; ++i) {
        s[size_t(i * 3)] = hex[b[i] >> 4];
        s[size_t(i * 3 + 1)] = hex[b[i] & 15];
    }
    return s;
}

// "b0.b1.b2 b5:b4:b3" from six BCD bytes.
std::string bcdDateTime(const uint8_t *b)
{
    static const char hex[] = "0123456789ABCDEF";
    // The appended " 00:00:00" makes the string 17 characters long. The loop overwrites positions
    // 9-10, 12-13 and 15-16 with bytes 5, 4 and 3, so the time reads in the reverse of storage
    // order.
    std::string s = bcdDate(b) + " 00:00:00";
    for (int i = 0; i < 3; ++i) {
        const uint8_t v = b[5 - i];
        s[size_t(9 + i * 3)] = hex[v >> 4];
        s[size_t(10 + i * 3)] = hex[v & 15];
    }
    return s;
}

} // namespace

// Reads each field past its end as zero bytes, so a short dump yields empty texts rather than a
// failure.
QStringList readPassport(DumpFile &dump)
{
    QStringList items;
    for (const PassportField &f : kPassportFields) {
        QByteArray raw = dump.read(f.offset, f.size);
        // Only the part before the first zero byte is decoded; a field with no zero byte is
        // decoded whole.
        if (const qsizetype zero = raw.indexOf('\0'); zero >= 0)
            raw.truncate(zero);
        items << fromCp1251(raw);
    }
    // The extra empty item brings the list to kPassportListSize entries.
    items << QString();
    return items;
}

int pointerVote(int p1, int p2, int p3, int ringOffset)
{
    // Each matching test overwrites start, so the last true test wins and no match leaves 0.
    // Example with ringOffset 2020: for p1=2050, p2=p3=2030, only p2==p3 holds, giving
    // (2030-2020)/10 = 1. For p1=p2=2040 with p3=2039, both p1-p3==1 and p1==p2 give
    // (2040-2020)/10 = 2.
    int start = 0;
    if (p1 - p3 == 1)
        start = (p1 - ringOffset) / 10;
    if (p1 == p2)
        start = (p1 - ringOffset) / 10;
    if (p1 == p3)
        start = (p1 - ringOffset) / 10;
    if (p2 == p3)
        start = (p2 - ringOffset) / 10;
    return start;
}

bool bcdDayValid(uint8_t b)
{
    // Accepts only the BCD bytes 01..09, 10..19, 20..29, 30 and 31; 00 and bytes with a nibble
    // above 9 are rejected.
    return (b >= 0x01 && b <= 0x09) || (b >= 0x10 && b <= 0x19) || (b >= 0x20 && b <= 0x29) || b == 0x30 || b == 0x31;
}

QByteArray readRing(DumpFile &dump, qint64 base, int recSize, int ringCount, int start, int count)
{
    QByteArray out;
    if (ringCount <= 0 || count <= 0)
        return out;
    start %= ringCount;
    // The first read runs from start to the ring's end; the loop then rereads from base. Example:
    // ringCount 2600, start 2590, count 2600 gives 10 records at base + 25900, then 2590 records
    // from base.
    const int firstPart = std::min(count, ringCount - start);
    out = dump.read(base + qint64(start) * recSize, firstPart * recSize);
    for (int done = firstPart; done < count;) {
        const int part = std::min(count - done, ringCount);
        out += dump.read(base, part * recSize);
        done += part;
    }
    return out;
}

void putBits(CellGrid &grid, int row, int col, uint8_t b)
{
    // Bit 7 goes to column col and bit 0 to col + 7; for example, 0xA0 gives 1,0,1,0,0,0,0,0.
    for (int i = 0; i < 8; ++i)
        grid.at(row, col + i) = CellValue::num((b >> (7 - i)) & 1);
}

bool writeEventTable(ExcelLink &link, ReportProgress &progress, int sheet, const QString &range, CellGrid grid,
                     QString *error)
{
    progress.set(kToExcel, 0);
    // The short-circuit means the block is written only after the sheet was selected; either
    // failure returns false with the link's reason.
    return link.selectSheet(sheet, error) && link.writeBlock(range, std::move(grid), error);
}

bool lir70DateTime(const uint8_t *r, const QDateTime &now, QString &text, QDateTime &when)
{
    // tensMask limits the tens digit: 7 for seconds and minutes (00..79), 3 for hour and day, 1
    // for month. Out-of-range values are then reset below.
    const auto field = [](uint8_t b, int tensMask) {
        return QString::number((b >> 4) & tensMask) + QString::number(b & 15);
    };
    QString sec = field(r[0], 7), min = field(r[1], 7), hour = field(r[2], 3);
    QString day = field(r[3], 3), month = field(r[4], 1);
    // Out-of-range time parts become 00 and out-of-range day or month become 01. A day of 00 is
    // not reset, and QDate then rejects it.
    if (hour.toInt() > 23)
        hour = QStringLiteral("00");
    if (min.toInt() > 59)
        min = QStringLiteral("00");
    if (sec.toInt() > 59)
        sec = QStringLiteral("00");
    if (day.toInt() > 31)
        day = QStringLiteral("01");
    if (month.toInt() > 12)
        month = QStringLiteral("01");
    const QTime time(hour.toInt(), min.toInt(), sec.toInt());
    // The year is not stored, so the current year is assumed first. A moment later than now moves
    // back one year; a month 12 record read in January, for instance, lands in the previous year.
    // A day that does not exist in the chosen year (29 February) returns false.
    int year = now.date().year();
    QDate date(year, month.toInt(), day.toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    when = QDateTime(date, time);
    if (when > now) {
        date = QDate(--year, month.toInt(), day.toInt());
        if (!date.isValid())
            return false;
        when = QDateTime(date, time);
    }
    // Day, month and time parts keep their two digits as read; only the year is four digits.
    text = day + QLatin1Char('.') + month + QLatin1Char('.') + QString::number(year) + QLatin1Char(' ') + hour
           + QLatin1Char(':') + min + QLatin1Char(':') + sec;
    return true;
}

bool readOper90C(LirEventContext &c, QString *error)
{
    // The first three 16-bit values are the overload pointer copies and the last three are the КДС
    // copies. The ring offsets 2020 and 28024 passed to pointerVote are the rings' distances from
    // kB90C, so the pointers count bytes from kB90C.
    uint8_t ptrs[12];
    {
        AreaScope area(c.coverage, c.dump, kOverloadPtr90C, QStringLiteral("указатели событий"));
        c.dump.readInto(kOverloadPtr90C, ptrs, 12); // after the 9 unused bytes at B + 1748
    }
    const int overloadStart = startInRing(pointerVote(le16(ptrs), le16(ptrs + 2), le16(ptrs + 4), 2020), kOverloads90C);
    const int kdsStart = startInRing(pointerVote(le16(ptrs + 6), le16(ptrs + 8), le16(ptrs + 10), 28024), kKds90C);

    // Overloads.
    {
        c.progress.set(QStringLiteral("Загрузка перегрузок..."), 0);
        AreaScope area(c.coverage, c.dump, kOverloadRing90C, QStringLiteral("перегрузки"));
        // The whole ring is read starting at the voted record, so the stored order becomes the row
        // order.
        const QByteArray ring = readRing(c.dump, kOverloadRing90C, 10, kOverloads90C, overloadStart, kOverloads90C);
        CellGrid grid(kOverloads90C, 5);
        // Rows advance only for kept records, so a grid of kOverloads90C rows may end with unused
        // rows.
        int row = 0;
        for (int k = 0; k < kOverloads90C; ++k) {
            c.progress.setPercent(k * 100 / kOverloads90C);
            const auto *r = reinterpret_cast<const uint8_t *>(ring.constData()) + k * 10;
            // Records with a bad sum over bytes 0..9 or an invalid BCD day at byte 5 are skipped
            // without a warning.
            if (!recordCheck(r, 9) || !bcdDayValid(r[5]))
                continue;
            grid.at(row, 0) = CellValue::str(bcdDate(r + 5));
            grid.at(row, 1) = scaledCell(le16(r), 2);
            grid.at(row, 2) = scaledCell(les16(r + 2), 2);
            grid.at(row, 3) = CellValue::num(r[4]);
            grid.at(row, 4) = CellValue::num(r[8]);
            ++row;
        }
        // A5:E2604 spans 2600 rows by 5 columns, the grid's exact shape.
        if (!writeEventTable(c.link, c.progress, 2, QStringLiteral("A5:E2604"), std::move(grid), error))
            return false;
    }
    // КДС.
    {
        c.progress.set(QStringLiteral("Загрузка КДС..."), 0);
        AreaScope area(c.coverage, c.dump, kKdsRing90C, QStringLiteral("КДС"));
        const QByteArray ring = readRing(c.dump, kKdsRing90C, 10, kKds90C, kdsStart, kKds90C);
        CellGrid grid(kKds90C, 3);
        int row = 0;
        for (int k = 0; k < kKds90C; ++k) {
            c.progress.setPercent(k * 100 / kKds90C);
            const auto *r = reinterpret_cast<const uint8_t *>(ring.constData()) + k * 10;
            // КДС records carry their BCD date-time in bytes 3..8, so the day check is on byte 3.
            if (!recordCheck(r, 9) || !bcdDayValid(r[3]))
                continue;
            grid.at(row, 0) = CellValue::str(bcdDateTime(r + 3));
            grid.at(row, 1) = CellValue::num(r[2]);
            grid.at(row, 2) = CellValue::num(les16(r));
            ++row;
        }
        // A5:C154 spans 150 rows by 3 columns, matching kKds90C records by 3 fields.
        if (!writeEventTable(c.link, c.progress, 3, QStringLiteral("A5:C154"), std::move(grid), error))
            return false;
    }
    // Operational records, in storage order.
    {
        c.progress.set(QStringLiteral("Загрузка оперативной информации..."), 0);
        AreaScope scope(c.coverage, c.dump, 0, QStringLiteral("оперативная информация"));
        // The operational area is not a ring: its records start at offset 0 and are listed in the
        // order stored.
        const QByteArray area = c.dump.read(0, kOper90C * 32);
        // Passport version "33" changes only column 4: whole units instead of tenths.
        const bool v33 = c.version == QLatin1String("33");
        CellGrid grid(kOper90C, 61);
        int row = 0;
        for (int k = 0; k < kOper90C; ++k) {
            c.progress.setPercent(k * 100 / kOper90C);
            const auto *r = reinterpret_cast<const uint8_t *>(area.constData()) + k * 32;
            if (!recordCheck(r, 31) || !bcdDayValid(r[0]))
                continue;
            grid.at(row, 0) = CellValue::str(bcdDateTime(r));
            grid.at(row, 1) = scaledCell(les16(r + 6), 2);
            grid.at(row, 2) = scaledCell(les16(r + 8), 2);
            grid.at(row, 3) = scaledCell(le16(r + 10), 2);
            grid.at(row, 4) = v33 ? scaledCell(les16(r + 12), 0) : scaledCell(les16(r + 12), 1);
            grid.at(row, 5) = scaledCell(les16(r + 14), 2);
            grid.at(row, 6) = CellValue::num(r[24]);
            grid.at(row, 7) = scaledCell(les16(r + 16), 1);
            grid.at(row, 8) = CellValue::num(r[21]);
            grid.at(row, 9) = scaledCell(les16(r + 18), 1);
            // Six status bytes fill columns 10..57, eight bit cells each, in the byte order 25,
            // 20, 26, 28, 27, 29.
            putBits(grid, row, 10, r[25]);
            putBits(grid, row, 18, r[20]);
            putBits(grid, row, 26, r[26]);
            putBits(grid, row, 34, r[28]);
            putBits(grid, row, 42, r[27]);
            putBits(grid, row, 50, r[29]);
            grid.at(row, 58) = CellValue::num(r[22]);
            grid.at(row, 59) = CellValue::num(r[23]);
            grid.at(row, 60) = CellValue::num(r[30]);
            ++row;
        }
        // BI is the 61st column, matching the grid's 61 columns.
        if (!writeEventTable(c.link, c.progress, 4, QStringLiteral("A7:BI7299"), std::move(grid), error))
            return false;
    }
    return true;
}

// Unlike ЛИР-90С, the overload area has no pointer and is read in storage order. Sheet 3 holds
// four small counted tables, and the operational ring's start comes from a pointer checked against
// its complement.
bool readOper90B(LirEventContext &c, QString *error)
{
    // Overloads, in storage order, no pointer.
    {
        c.progress.set(QStringLiteral("Загрузка перегрузок..."), 0);
        AreaScope scope(c.coverage, c.dump, kOverloads90BAt, QStringLiteral("перегрузки"));
        const QByteArray area = c.dump.read(kOverloads90BAt, kOverloads90B * 10);
        CellGrid grid(kOverloads90B, 4);
        int row = 0;
        for (int k = 0; k < kOverloads90B; ++k) {
            c.progress.setPercent(k * 100 / kOverloads90B);
            const auto *r = reinterpret_cast<const uint8_t *>(area.constData()) + k * 10;
            // The sum check covers bytes 0..8 only, and there is no day check here.
            if (!recordCheck(r, 8))
                continue;
            grid.at(row, 0) = CellValue::str(bcdDate(r + 5));
            grid.at(row, 1) = scaledCell(les16(r), 2);
            grid.at(row, 2) = scaledCell(les16(r + 2), 2);
            grid.at(row, 3) = CellValue::num(r[4]);
            ++row;
        }
        // A5:D3204 spans 3200 rows by 4 columns, matching the grid.
        if (!writeEventTable(c.link, c.progress, 2, QStringLiteral("A5:D3204"), std::move(grid), error))
            return false;
    }
    // The four small tables of sheet 3.
    struct Small
    {
        qint64 count;
        int max;
        const char *range;
    };
    // The field named count holds the offset of each table's 16-bit record count; the records,
    // four bytes each, follow it at count + 2. The second value is the table's row limit.
    static const Small smalls[] = {
        {262256, 40, "B14:C53"}, {262420, 40, "F14:G53"}, {262584, 20, "J14:K33"}, {262668, 20, "N14:O33"}};
    for (const Small &s : smalls) {
        AreaScope area(c.coverage, c.dump, s.count, QStringLiteral("таблица ") + QLatin1String(s.range));
        uint8_t cnt[2];
        c.dump.readInto(s.count, cnt, 2);
        // A stored count above the limit is taken as 0, so a damaged count reads no records at
        // all.
        const int count = le16(cnt) > s.max ? 0 : le16(cnt);
        const QByteArray recs = c.dump.read(s.count + 2, count * 4);
        // The grid always has max rows whatever the count, so each block covers the table's full
        // range.
        CellGrid grid(s.max, 2);
        for (int i = 0; i < count; ++i) {
            const auto *r = reinterpret_cast<const uint8_t *>(recs.constData()) + i * 4;
            grid.at(i, 0) = scaledCell(les16(r), 2);
            grid.at(i, 1) = scaledCell(les16(r + 2), 2);
        }
        if (!c.link.selectSheet(3, error) || !c.link.writeBlock(QString::fromLatin1(s.range), std::move(grid), error))
            return false;
    }
    // Operational ring.
    {
        c.progress.set(QStringLiteral("Загрузка оперативной информации..."), 0);
        AreaScope area(c.coverage, c.dump, kOperPtr90B, QStringLiteral("оперативная информация"));
        uint8_t ptr[8];
        c.dump.readInto(kOperPtr90B, ptr, 8);
        // The 32-bit pointer is followed by a second word that must be its bitwise complement.
        const uint32_t p = le32(ptr), comp = le32(ptr + 4);
        qint64 start = 0;
        // The pointer is used only when the two words sum to 0xFFFFFFFF and it does not lie before
        // the ring. Example: p = 32768 + 64 gives start 2. Otherwise record 0 starts the walk.
        if (uint32_t(p + comp) == 0xFFFFFFFFu && p >= kOperRing90B)
            start = (qint64(p) - kOperRing90B) / 32;
        start = startInRing(start, kOper90B);
        const QByteArray ring = readRing(c.dump, kOperRing90B, 32, kOper90B, int(start), kOper90B);
        CellGrid grid(kOper90B, 76);
        int row = 0;
        for (int k = 0; k < kOper90B; ++k) {
            c.progress.setPercent(k * 100 / kOper90B);
            const auto *r = reinterpret_cast<const uint8_t *>(ring.constData()) + k * 32;
            if (!recordCheck(r, 30))
                continue;
            // Column 0 numbers the kept records from 0.
            grid.at(row, 0) = CellValue::num(row);
            // For the marker values 0x91 and 0xA0 in byte 31, bytes 25..27 are shown as a BCD
            // date. Any other marker shows the same bytes as a time, hours from byte 27 down to
            // seconds from byte 25.
            if (r[31] == 0x91 || r[31] == 0xA0)
                grid.at(row, 1) = CellValue::str(bcdDate(r + 25));
            else
                grid.at(row, 1) = CellValue::str((twoHex(r[27]) + QLatin1Char(':') + twoHex(r[26]) + QLatin1Char(':')
                                                  + twoHex(r[25])).toStdString());
            grid.at(row, 2) = scaledCell(les16(r + 2), 2);
            grid.at(row, 3) = scaledCell(les16(r + 4), 2);
            grid.at(row, 4) = scaledCell(les16(r + 10), 2);
            grid.at(row, 5) = scaledCell(les16(r + 12), 0);
            grid.at(row, 6) = scaledCell(les16(r + 14), 2);
            grid.at(row, 7) = CellValue::num(r[24]);
            grid.at(row, 8) = scaledCell(les16(r + 6), 1);
            grid.at(row, 9) = scaledCell(les16(r), 1);
            // Eight status bytes fill columns 10..73, in byte pairs swapped: 17, 16, 19, 18, 21,
            // 20, 23, 22.
            putBits(grid, row, 10, r[17]);
            putBits(grid, row, 18, r[16]);
            putBits(grid, row, 26, r[19]);
            putBits(grid, row, 34, r[18]);
            putBits(grid, row, 42, r[21]);
            putBits(grid, row, 50, r[20]);
            putBits(grid, row, 58, r[23]);
            putBits(grid, row, 66, r[22]);
            grid.at(row, 74) = CellValue::num(r[29]);
            grid.at(row, 75) = CellValue::num(r[28]);
            ++row;
        }
        c.progress.setPercent(100);
        // BX is the 76th column, matching the grid's 76 columns.
        if (!writeEventTable(c.link, c.progress, 4, QStringLiteral("A7:BX7174"), std::move(grid), error))
            return false;
    }
    return true;
}

// The ЛИР-70 ring has no pointer. A first pass finds the record with the latest date-time, and a
// second pass lists records from the one after it, so the oldest comes first.
bool readOper70(LirEventContext &c, QString *error)
{
    c.progress.set(QStringLiteral("Загрузка оперативной информации..."), 0);
    QByteArray area;
    {
        AreaScope scope(c.coverage, c.dump, 0, QStringLiteral("оперативная информация"));
        area = c.dump.read(0, kOper70 * kRec70);
    }
    const auto rec = [&](int i) { return reinterpret_cast<const uint8_t *>(area.constData()) + i * kRec70; };
    // The newest record: the walk starts after it, so the oldest comes first.
    QDateTime newest(QDate(1999, 1, 1), QTime(0, 0, 0));
    // When no record passes the sum and date checks and beats the initial floor, index 0 stays and
    // the walk starts at record 1. Because the comparison is strict, the first of equally newest
    // records is chosen.
    int newestIndex = 0;
    for (int i = 0; i < kOper70; ++i) {
        QString text;
        QDateTime when;
        // lir70DateTime is also the validity test here, so a record whose day and month form no
        // date can never be chosen as newest.
        if (recordCheck(rec(i), 23) && lir70DateTime(rec(i), c.now, text, when) && when > newest) {
            newest = when;
            newestIndex = i;
        }
    }
    CellGrid grid(kOper70, 35);
    int row = 0;
    for (int k = 0; k < kOper70; ++k) {
        c.progress.setPercent(k * 100 / kOper70);
        // The modulo wraps the walk, so the newest record is visited last, at k = kOper70 - 1.
        const uint8_t *r = rec((newestIndex + 1 + k) % kOper70);
        QString text;
        QDateTime when;
        if (!recordCheck(r, 23) || !lir70DateTime(r, c.now, text, when))
            continue;
        grid.at(row, 0) = CellValue::str(text);
        // A 10-bit value: byte 7 and the low two bits of byte 8. Example: byte 7 = 0x2C, byte 8 =
        // 0x01 gives 300, shown as 30.
        grid.at(row, 1) = scaledCell(r[7] | ((r[8] & 3) << 8), 1);
        grid.at(row, 2) = scaledCell(les16(r + 5), 2);
        grid.at(row, 3) = scaledCell(les16(r + 13), 2);
        grid.at(row, 4) = scaledCell(les16(r + 11), 1);
        grid.at(row, 5) = scaledCell(les16(r + 9), 1);
        grid.at(row, 6) = scaledCell(les16(r + 15), 2);
        grid.at(row, 7) = CellValue::num(r[21]);
        putBits(grid, row, 8, r[17]);
        putBits(grid, row, 16, r[18]);
        putBits(grid, row, 24, r[20]);
        grid.at(row, 32) = CellValue::num(r[19] >> 4);
        grid.at(row, 33) = CellValue::num(r[19] & 15);
        // The two nibbles are joined as decimal texts and stored as a number cell by numericText.
        grid.at(row, 34) = numericText(QString::number(r[22] >> 4) + QString::number(r[22] & 15));
        ++row;
    }
    c.progress.setPercent(100);
    // A7:AI11006 spans 11000 rows by 35 columns, matching the grid.
    return writeEventTable(c.link, c.progress, 2, QStringLiteral("A7:AI11006"), std::move(grid), error);
}

} // namespace vnt
