// The service report workbook of a 100 000-line sensors report (with its identification and
// events partners), from the CSV file to the saved .xlsx, and the same operational cells written
// by libxlsxwriter (constant-memory mode, rows streamed as ours are) in the same run. Both read
// and check the same CSV file. Peak memory is the process's high-water mark (VmHWM): run one
// benchmark per process (--benchmark_filter) to read it per writer.

#include "benchmain.h"

#include "base/textcodec.h"
#include "reports/reportfiles.h"
#include "reports/servicereport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef VNT_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

using namespace vnt;

namespace {

// The number of data lines written under the header line of the sensors CSV.
constexpr int kLines = 100000;

// Builds the sensors CSV, its identification and events partners and the template in a temporary
// folder, then prepares the job. Any failure stops the process through qFatal.
struct Fixture
{
    QTemporaryDir dir;
    ServiceReportJob job;

    Fixture()
    {
        QFile::copy(QDir(QStringLiteral(VNT_STAGE_DIR)).filePath(serviceReportTemplateName()),
                    dir.filePath(serviceReportTemplateName()));
        // Written in pieces, so making the file does not raise the process's memory high-water mark.
        const QString src = dir.filePath(QStringLiteral("КС-1_Датчики  2024.01.31 10-15-07.csv"));
        QFile file(src);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the report file");
        file.write(toCp1251(QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;"
                                           "Широта;Долгота\r\n")));
        QByteArray chunk;
        for (int i = 0; i < kLines; ++i) {
            const int t = i % 86400;
            // The placeholders %1 to %20 are filled in order by the chained arg calls. The last
            // two give six-digit fractions, from 100000 up to 999998, so the coordinates range
            // from 55.100000 to 55.999998. Since the text is all ASCII, toLatin1 loses nothing.
            chunk += QStringLiteral("2024-01-31T%1:%2:%3Z;%4;%5;%6;%7;%8;%9;3;12;%10;%11;%12;0;%13;%14;%15;%16;%17;1;2;3;4;5;%18;"
                                    "55.%19;37.%20\r\n")
                         .arg(t / 3600, 2, 10, QLatin1Char('0'))
                         .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(t % 60, 2, 10, QLatin1Char('0'))
                         .arg(1000 + i % 3000)
                         .arg(500 + i % 1500)
                         .arg(i % 800)
                         .arg(i % 3600)
                         .arg(i % 200)
                         .arg(i % 65536)
                         .arg(i % 120)
                         .arg((i * 7) % 65536)
                         .arg((i * 13) % 65536)
                         .arg(i % 8000)
                         .arg(i % 500 - 250)
                         .arg(i / 60)
                         .arg(i * 3)
                         .arg(i / 6)
                         .arg(i % 256)
                         .arg(100000 + i % 899999)
                         .arg(100000 + (i * 3) % 899999)
                         .toLatin1();
            // The chunk is flushed whenever it passes 1 << 20 = 1 048 576 bytes; the remainder is
            // written after the loop.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        file.close();
        // A header row followed by 16 quoted name/value pairs.
        QStringList ident{QStringLiteral("\"Имя\";\"Значение\";")};
        for (int i = 0; i < 16; ++i)
            ident << QStringLiteral("\"%1 Поле\";\"Значение %1\";").arg(i);
        // 200 events of 14 lines each: one timed line for k = 1, then 13 parameter lines, 2800
        // lines under the header.
        QStringList events{QStringLiteral("Время события;Текст события;Тип события")};
        for (int e = 0; e < 200; ++e)
            for (int k = 1; k <= 14; ++k)
                events << (k == 1 ? QStringLiteral("01.02.2024 10:00:00;ПЕРЕГРУЗКА;55.7, 37.6")
                                  : QStringLiteral("Параметр %1: %2.50 м").arg(k).arg(e));
        // Both partners keep the sensors file's КС-1_ prefix and time stamp, differing only in the
        // middle word.
        if (!writeReportFile(dir.filePath(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15-07.csv")), ident)
            || !writeReportFile(dir.filePath(QStringLiteral("КС-1_События  2024.01.31 10-15-07.csv")), events))
            qFatal("cannot write the report files");
        ReportRefusal refusal;
        // The libxlsxwriter benchmark passes the same 2 to table.load, so both benchmarks load the
        // CSV with the same argument.
        if (!prepareServiceReport(2, dir.path(), src, QDateTime::currentDateTime(), job, refusal))
            qFatal("report refused: %s", qPrintable(refusal.message));
        job.outputPath = dir.filePath(QStringLiteral("out.xlsx"));
    }
};

// A function-local static, so the 100 000-line file is made once per process on first use and
// shared by both benchmarks outside their timed loops.
Fixture &fixture()
{
    static Fixture fx;
    return fx;
}

void BM_ServiceReport100k(benchmark::State &state)
{
    Fixture &fx = fixture();
    for (auto _ : state) {
        ReportProgress progress;
        const ReportOutcome out = buildServiceReport(fx.job, progress);
        if (!out.ok)
            state.SkipWithError(out.message.toUtf8().constData());
    }
    bench::countWorkbook(state, fx.job.outputPath);
}
// Three fixed iterations, each a full build from CSV to saved workbook.
BENCHMARK(BM_ServiceReport100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef VNT_HAVE_XLSXWRITER

void BM_ServiceCells100kLibxlsxwriter(benchmark::State &state)
{
    Fixture &fx = fixture();
    const std::string out = fx.dir.filePath(QStringLiteral("lxw.xlsx")).toStdString();
    double cells = 0;
    // Each iteration loads and checks the CSV again, as the report build does. On failure the run
    // is marked and the loop ends, since there is no table to write.
    for (auto _ : state) {
        ServiceOperationalTable table;
        QString error;
        ServiceTotals totals;
        if (!table.load(fx.job.sourcePath, 2, &error) || !table.check(totals, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        lxw_workbook_options options{};
        // In constant-memory mode libxlsxwriter expects rows in ascending order; the loop below
        // writes them that way, line by line.
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(out.c_str(), &options);
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        std::vector<CellValue> row;
        cells = 0;
        for (int line = 1; line < table.lineCount(); ++line) {
            table.row(line, row, &error);
            for (int c = 0; c < kServiceTableColumns; ++c) {
                const CellValue &v = row[size_t(c)];
                const lxw_row_t r = lxw_row_t(kServiceTableFirstRow + line - 1);
                // Values that are neither number nor text are skipped by continue and not counted,
                // so cells holds only the cells actually written.
                if (v.isNumber())
                    worksheet_write_number(ws, r, lxw_col_t(c), v.number, nullptr);
                else if (v.isText())
                    worksheet_write_string(ws, r, lxw_col_t(c), v.text.c_str(), nullptr);
                else
                    continue;
                ++cells;
            }
        }
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("libxlsxwriter failed");
    }
    // The count from the last iteration, the same in each since the same file is read.
    state.counters["cells"] = cells;
    bench::countWorkbook(state, QString::fromStdString(out));
}
BENCHMARK(BM_ServiceCells100kLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#endif

} // namespace

// Runs the benchmarks with no setup or teardown steps.
int main(int argc, char **argv) { return vnt::bench::runBenchmarks(argc, argv); }
