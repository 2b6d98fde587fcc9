/*
 * Reads two event areas of an ОГ-2С dump and writes each as a spreadsheet table: the overload ring
 * and the last kOgLastFrames operational frames. Each reader marks its area with an AreaScope and
 * reads the ring pointers stored in the event block. It turns them into a start record and pulls
 * the ring in order from there. It keeps only records that pass recordCheck and a day or year
 * test, packing them into the grid without gaps before writeEventTable sends it to its sheet and
 * range.
 */
#include "reports/ogreport.h"

#include "reports/lirreport.h"

#include <cstdio>

namespace vnt {

namespace {

std::string twoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

} // namespace

// Three (byte, word) copies sit at bytes 0, 3 and 6, and frame = byte + 128 × word − 1. Later
// tests override earlier ones: copy 3 wins when copies 2 and 3 agree; otherwise copy 1 is used
// when its byte equals either other byte or is one above copy 3's. With no agreement the result is
// 0. Example: byte 5, word 2 gives 5 + 256 − 1 = 260.
qint64 ogNewestFrame(const uint8_t *p)
{
    const int b1 = p[0], b2 = p[3], b3 = p[6];
    const qint64 w1 = le16(p + 1), w3 = le16(p + 7);
    qint64 q = 0;
    if (b1 - b3 == 1)
        q = b1 + 128 * w1 - 1;
    if (b1 == b2)
        q = b1 + 128 * w1 - 1;
    if (b1 == b3)
        q = b1 + 128 * w1 - 1;
    if (b2 == b3)
        q = b3 + 128 * w3 - 1;
    return q;
}

// Steps back kOgLastFrames and wraps into the ring. Newest 5000 gives 2000, and newest 1000 gives
// −2000 + 262144 = 260144. Newest 3000 gives 262144, which the final modulo brings back to 0; the
// modulo keeps any input inside 0..kOgFrames−1.
qint64 ogStartFrame(qint64 newest)
{
    const qint64 s = newest - kOgLastFrames;
    const qint64 start = s > 0 ? s : s + kOgFrames;
    return ((start % kOgFrames) + kOgFrames) % kOgFrames;
}

bool readOgOverloads(OgEventContext &c, QString *error)
{
    AreaScope area(c.coverage, c.dump, kOgEventBase + 2073, QStringLiteral("перегрузки"));
    uint8_t ptrs[6];
    c.dump.readInto(kOgEventBase + 2073, ptrs, 6);
    const int start = startInRing(pointerVote(le16(ptrs), le16(ptrs + 2), le16(ptrs + 4), 6144), kOgOverloads);
    c.progress.set(QStringLiteral("Загрузка перегрузок..."), 0);
    const QByteArray ring = readRing(c.dump, kOgEventBase + 6144, 10, kOgOverloads, start, kOgOverloads);
    CellGrid grid(kOgOverloads, 5);
    int row = 0;
    for (int k = 0; k < kOgOverloads; ++k) {
        c.progress.setPercent(k * 100 / kOgOverloads);
        const auto *r = reinterpret_cast<const uint8_t *>(ring.constData()) + k * 10;
        // r[5] is the two-digit year of the date built below (day r[7], month r[6]). A record that
        // fails its check or has year 32 or more is dropped, and row advances only for kept
        // records.
        if (!recordCheck(r, 9) || r[5] >= 32)
            continue;
        grid.at(row, 0) = CellValue::str(twoDigits(r[7]) + "." + twoDigits(r[6]) + ".20" + twoDigits(r[5]));
        grid.at(row, 1) = scaledCell(le16(r), 2);
        grid.at(row, 2) = scaledCell(les16(r + 2), 2);
        grid.at(row, 3) = CellValue::num(r[4]);
        grid.at(row, 4) = CellValue::num(r[8]);
        ++row;
    }
    // Rows 5 to 2192 of sheet 2 are exactly kOgOverloads = 2188 rows.
    return writeEventTable(c.link, c.progress, 2, QStringLiteral("A5:E2192"), std::move(grid), error);
}

bool readOgFrames(OgEventContext &c, QString *error)
{
    AreaScope area(c.coverage, c.dump, kOgEventBase + 2064, QStringLiteral("оперативные кадры"));
    uint8_t ptrs[9];
    c.dump.readInto(kOgEventBase + 2064, ptrs, 9);
    const qint64 start = ogStartFrame(ogNewestFrame(ptrs));
    c.progress.set(QStringLiteral("Загрузка оперативной информации..."), 0);
    const QByteArray frames = readRing(c.dump, 0, 32, kOgFrames, int(start), kOgLastFrames);
    const bool v33 = c.version == QLatin1String("33");
    CellGrid grid(kOgLastFrames, 61);
    int row = 0;
    for (int k = 0; k < kOgLastFrames; ++k) {
        c.progress.setPercent(k * 100 / kOgLastFrames);
        const auto *r = reinterpret_cast<const uint8_t *>(frames.constData()) + k * 32;
        // r[2] is the day of the frame's date (year r[0], month r[1]), so a day of 32 or more
        // drops the record.
        if (!recordCheck(r, 31) || r[2] >= 32)
            continue;
        grid.at(row, 0) = CellValue::str(twoDigits(r[2]) + "." + twoDigits(r[1]) + "." + twoDigits(r[0]) + " "
                                         + twoDigits(r[3]) + ":" + twoDigits(r[4]) + ":" + twoDigits(r[5]));
        grid.at(row, 1) = scaledCell(les16(r + 6), 2);
        grid.at(row, 2) = scaledCell(les16(r + 8), 2);
        grid.at(row, 3) = scaledCell(le16(r + 10), 2);
        grid.at(row, 4) = v33 ? scaledCell(les16(r + 12), 0) : scaledCell(les16(r + 12), 1);
        grid.at(row, 5) = scaledCell(les16(r + 14), 2);
        grid.at(row, 6) = CellValue::num(r[24]);
        grid.at(row, 7) = scaledCell(les16(r + 16), 1);
        grid.at(row, 8) = CellValue::num(r[21]);
        grid.at(row, 9) = scaledCell(les16(r + 18), 1);
        // The six status bytes start eight columns apart (10 to 50), leaving columns 58 to 60 for
        // the last three plain bytes.
        putBits(grid, row, 10, r[20]);
        putBits(grid, row, 18, r[25]);
        putBits(grid, row, 26, r[26]);
        putBits(grid, row, 34, r[27]);
        putBits(grid, row, 42, r[28]);
        putBits(grid, row, 50, r[29]);
        grid.at(row, 58) = CellValue::num(r[22]);
        grid.at(row, 59) = CellValue::num(r[23]);
        grid.at(row, 60) = CellValue::num(r[30]);
        ++row;
    }
    // A7:BI3006 is 3000 rows by columns A to BI, the grid's 61 columns.
    return writeEventTable(c.link, c.progress, 3, QStringLiteral("A7:BI3006"), std::move(grid), error);
}

} // namespace vnt
