// Recorder report workbooks: a full ЛИР-90С report (7 260 x 61 operational table, 2 600 x 5
// overloads, 150 x 3 КДС records, single values) and a full ОГ-2С report (3 000 x 61 frames,
// 2 188 x 5 overloads) from generated dumps, template handling and saving included; and the same
// cells written by libxlsxwriter for comparison. Peak memory is the process's high-water mark
// (VmHWM): run one benchmark per process (--benchmark_filter) to read it per report.

#include "benchmain.h"

#include "base/scrambledtextfile.h"
#include "reports/recorderdumps.h"
#include "reports/workbookreport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef VNT_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include <memory>

using namespace vnt;

namespace {

// Full rings: every overload and КДС record valid.
QByteArray fullLir90cDump()
{
    // The buffer is replaced by the base dump from lir90cDump, and the loops below overwrite its
    // rings and records in place.
    test::DumpBytes d(test::kRpkSize);
    d.bytes = test::lir90cDump(QStringLiteral("34"));
    // 2600 overload events at a 10-byte stride from 234340: the last starts at 234340 + 2599·10 =
    // 260330 and ends at 260340, before the КДС area at 260344.
    for (int i = 0; i < 2600; ++i)
        test::putEvent10(d, 234340 + i * 10, 1000 + i, -3 * i, i & 0xFF, test::bcd(i % 28 + 1), 0x02, 0x24, i % 200);
    // 150 КДС records at a 10-byte stride from 260344. The 16-bit value plus seven bytes fill 9
    // bytes, the span given to seal.
    for (int i = 0; i < 150; ++i) {
        const qint64 at = 260344 + i * 10;
        d.put16(at, 300 + i);
        d.putBytes(at + 2, {i % 50, test::bcd(i % 28 + 1), 0x03, 0x24, test::bcd(i % 60), 0x15, 0x10});
        d.seal(at, 9);
    }
    // 32-byte records from offset 0: 7260 of them end at 232320, below the overload area at
    // 234340.
    for (int k = 0; k < 7260; ++k) // every operational record valid
        test::putLir90Record(d, qint64(k) * 32, test::lir90Record(k));
    return d.bytes;
}

QByteArray fullOg2cDump()
{
    test::DumpBytes d(test::kOgSize);
    d.bytes = test::og2cDump();
    // f runs from 259537 to 262536 and is written at slot f % 262144, so the run wraps around the
    // ring. Frames 259537 to 262143 fill its end and 262144 to 262536 land in slots 0 to 392, 3000
    // frames in all.
    for (int f = 259537; f < 262144 + 393; ++f) {
        test::Lir90Record r = test::lir90Record(f % 5000);
        r.year = 24;
        r.month = 1 + f % 12;
        r.day = 1 + f % 28;
        test::putLir90Record(d, qint64(f % 262144) * 32, r, false);
    }
    // 2188 events at a 10-byte stride, starting at 8388608 + 6144 = 8394752.
    for (int i = 0; i < 2188; ++i)
        test::putEvent10(d, 8388608 + 6144 + i * 10, 500 + i, -7 * i, i & 0xFF, 24, 1 + i % 12, 1 + i % 28, 9);
    return d.bytes;
}

// Copies the templates, rp*.vnt tables and VersionRP.ini from the stage folder into a temporary
// folder. It writes the dump there as d.rpk or d.bin and prepares the job; a refusal stops the
// process through qFatal, so no benchmark runs on an unprepared job.
struct Fixture
{
    QTemporaryDir dir;
    RecorderReportJob job;

    Fixture(RecorderKind kind, const QByteArray &dump)
    {
        const QDir stage(QStringLiteral(VNT_STAGE_DIR));
        for (const QString &name : stage.entryList({QStringLiteral("*.xltx"), QStringLiteral("rp*.vnt"),
                                                    QStringLiteral("VersionRP.ini")}, QDir::Files))
            QFile::copy(stage.filePath(name), dir.filePath(name));
        const QString path = dir.filePath(kind == RecorderKind::Lir ? QStringLiteral("d.rpk") : QStringLiteral("d.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(dump);
        f.close();
        ReportRefusal refusal;
        if (!prepareRecorderReport(kind, dir.path(), path, kDefaultScrambleMask, QDateTime::currentDateTime(), job, refusal))
            qFatal("report refused: %s", qPrintable(refusal.status));
        job.outputPath = dir.filePath(QStringLiteral("out.xlsx"));
    }
};

// The fixture is built before the loop, so only buildRecorderReport is timed. Every iteration
// overwrites the same out.xlsx, and countWorkbook reads the file left by the last one.
void runOurs(benchmark::State &state, RecorderKind kind, const QByteArray &dump)
{
    Fixture fx(kind, dump);
    for (auto _ : state) {
        ReportProgress progress;
        const ReportOutcome out = buildRecorderReport(fx.job, progress);
        // The run is marked as failed with the report's own message.
        if (!out.ok)
            state.SkipWithError(out.message.toUtf8().constData());
    }
    bench::countWorkbook(state, fx.job.outputPath);
}

void BM_Lir90cReport(benchmark::State &state) { runOurs(state, RecorderKind::Lir, fullLir90cDump()); }
void BM_Og2cReport(benchmark::State &state) { runOurs(state, RecorderKind::Og, fullOg2cDump()); }
// Timed by wall clock rather than CPU time, so time spent waiting on file writes counts.
BENCHMARK(BM_Lir90cReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Og2cReport)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VNT_HAVE_XLSXWRITER

// Collects the cells a report writes, so libxlsxwriter can write the very same cells.
struct CollectingLink : ExcelLink
{
    // sheet is the number last given to selectSheet; row and col come from the first corner of the
    // range.
    struct Cell
    {
        int sheet, row, col;
        CellValue value;
    };
    // sheet starts at 1, so writes made before any selectSheet land on the first sheet. sheets
    // keeps the highest number selected and sets how many worksheets libxlsxwriter creates.
    int sheet = 1;
    int sheets = 0;
    std::vector<Cell> cells;
    bool selectSheet(int n, QString *) override
    {
        sheet = n;
        sheets = std::max(sheets, n);
        return true;
    }
    // Only the range's first corner is kept; a single value is recorded at that one cell.
    bool writeValue(const QString &range, const CellValue &v, QString *) override
    {
        CellRef a, b;
        parseRange(range, a, b);
        cells.push_back({sheet, a.row, a.col, v});
        return true;
    }
    // The grid is clipped to the range and empty cells are dropped. For example, a 3-row grid
    // given a 2-row range yields at most 2 rows of cells.
    bool writeBlock(const QString &range, CellGrid grid, QString *) override
    {
        CellRef a, b;
        parseRange(range, a, b);
        for (int r = 0; r < grid.rows() && a.row + r <= b.row; ++r)
            for (int c = 0; c < grid.cols() && a.col + c <= b.col; ++c)
                if (!grid.at(r, c).isEmpty())
                    cells.push_back({sheet, a.row + r, a.col + c, grid.at(r, c)});
        return true;
    }
};

// The report is filled once, before timing, into the collecting link. The timed loop then covers
// only libxlsxwriter creating the workbook, writing the collected cells and closing the file; a
// failed fill stops the process.
void runXlsxwriter(benchmark::State &state, RecorderKind kind, const QByteArray &dump)
{
    Fixture fx(kind, dump);
    CollectingLink link;
    ReportProgress progress;
    QString error;
    if (!fillRecorderReport(fx.job, link, progress, nullptr, &error))
        qFatal("fill failed: %s", qPrintable(error));
    const std::string out = fx.dir.filePath(QStringLiteral("lxw.xlsx")).toStdString();
    for (auto _ : state) {
        lxw_workbook *wb = workbook_new(out.c_str());
        std::vector<lxw_worksheet *> ws;
        // Worksheets are added in order, so sheet number n maps to ws[n - 1] in the writes below.
        for (int i = 0; i < link.sheets; ++i)
            ws.push_back(workbook_add_worksheet(wb, nullptr));
        for (const auto &c : link.cells) {
            if (c.value.isNumber())
                worksheet_write_number(ws[size_t(c.sheet - 1)], lxw_row_t(c.row), lxw_col_t(c.col), c.value.number, nullptr);
            else
                worksheet_write_string(ws[size_t(c.sheet - 1)], lxw_row_t(c.row), lxw_col_t(c.col), c.value.text.c_str(), nullptr);
        }
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("libxlsxwriter failed");
    }
    // Holds the number of collected cells, the same in every iteration since the fill ran once.
    state.counters["cells"] = double(link.cells.size());
    bench::countWorkbook(state, QString::fromStdString(out));
}

void BM_Lir90cCellsLibxlsxwriter(benchmark::State &state) { runXlsxwriter(state, RecorderKind::Lir, fullLir90cDump()); }
void BM_Og2cCellsLibxlsxwriter(benchmark::State &state) { runXlsxwriter(state, RecorderKind::Og, fullOg2cDump()); }
BENCHMARK(BM_Lir90cCellsLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Og2cCellsLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

} // namespace

int main(int argc, char **argv) { return vnt::bench::runBenchmarks(argc, argv); }
