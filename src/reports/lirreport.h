#pragma once
// The ЛИР-90 family recorder report: the passport block of a .rpk dump and the event memories
// whose layout the limiter fixes (ЛИР-90С "Oper90C", ЛИР-90Б "Oper90B", ЛИР-70 "Oper70").
// Event tables are assembled in memory and written as one block each.

#include "reports/layout.h"
#include "reports/workbook.h"

#include <QDateTime>
#include <QStringList>

namespace vnt {

constexpr int kPassportItems = 16;
constexpr int kPassportListSize = 17;

struct PassportField
{
    qint64 offset;
    int size;
};
extern const PassportField kPassportFields[kPassportItems];

// The sixteen passport texts (Windows-1251, zero-terminated) plus an empty item 16.
QStringList readPassport(DumpFile &dump);

// Three stored copies of a ring pointer counted in bytes from the event memory; returns the start
// record by the vote (record size 10), not range-checked.
int pointerVote(int p1, int p2, int p3, int ringOffset);
// The vote's result when it names a record of the ring, otherwise record 0.
inline int startInRing(qint64 start, qint64 records) { return start >= 0 && start < records ? int(start) : 0; }
// The first byte of a BCD date is a day 01..31.
bool bcdDayValid(uint8_t b);

// `count` records of `recSize` bytes visited from `start` with wrap-around, read from a ring of
// `ringCount` records at `base`, in visiting order (at most two reads).
QByteArray readRing(DumpFile &dump, qint64 base, int recSize, int ringCount, int start, int count);

// Eight cells with the bits of `b`, most significant first.
void putBits(CellGrid &grid, int row, int col, uint8_t b);
// A value scaled by 10^-decimals, exactly as its decimal text reads.
inline CellValue scaledCell(qint64 v, int decimals)
{
    return CellValue::num(decimals == 0 ? double(v) : double(v) / (decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : 1000.0));
}
// Writes a finished event table: status "Загрузка в MS Excel...", percentage 0, sheet, block.
bool writeEventTable(ExcelLink &link, ReportProgress &progress, int sheet, const QString &range, CellGrid grid,
                     QString *error);

// ЛИР-70 record date-time: "dd.mm.yyyy hh:mm:ss" with the current year (the previous one when the
// moment would lie after `now`); false when day and month do not form a date.
bool lir70DateTime(const uint8_t *record, const QDateTime &now, QString &text, QDateTime &when);

struct LirEventContext
{
    DumpFile &dump;
    ExcelLink &link;
    ReportProgress &progress;
    QString version;   // passport item 1 (the "33" rule)
    QDateTime now;     // the present moment (ЛИР-70 year rule)
    DumpCoverage *coverage = nullptr; // notes the event areas the dump does not hold
};

bool readOper90C(LirEventContext &c, QString *error);
bool readOper90B(LirEventContext &c, QString *error);
bool readOper70(LirEventContext &c, QString *error);

} // namespace vnt
