// A service report file (sensors report or Wialon trace, with the events and identification
// files it is read with) through the service workbook's readers: every row of the operational
// table, the totals, the event log and the information card.
#include "base/textcodec.h"
#include "reports/servicereport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const int kind : {1, 2}) {
        vnt::ServiceOperationalTable table;
        table.setBytes(bytes, kind, QStringLiteral("fuzz.csv"));
        vnt::ServiceTotals totals;
        QString error;
        table.check(totals, &error);
        std::vector<vnt::CellValue> row;
        for (int line = 1; line < table.lineCount(); ++line)
            table.row(line, row, &error);
    }
    const QStringList lines = vnt::splitLines(vnt::decodeText(bytes));
    vnt::CellGrid grid;
    vnt::serviceEventLog(lines, grid);
    vnt::serviceCardTexts(lines);
    return 0;
}
