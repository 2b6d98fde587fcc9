// `vnt-report xlsx` end to end: generated dumps of each model through the staged descriptions and
// templates, the workbook read back cell by cell; bad input ends with a Russian message and leaves
// no workbook behind; the workbook opens in LibreOffice where it is installed.

#include "reports/recorderdumps.h"
#include "reports/workbook.h"
#include "support/programs.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// The staged vnt-report path. It also serves below as an output target that must be refused.
QString reportTool() { return stagedProgram(QStringLiteral("vnt-report")); }

ProgramRun runReport(const QStringList &args)
{
    return runProgram(reportTool(), QStringList{QStringLiteral("xlsx")} + args);
}

// A program folder holding the staged descriptions and templates.
class ProgramDir
{
public:
    // Copies every staged template, description and VersionRP.ini into a fresh folder. Tests may
    // delete or overwrite these copies without touching the stage.
    ProgramDir()
    {
        const QDir stage(stageDir());
        for (const QString &name : stage.entryList({QStringLiteral("*.xltx"), QStringLiteral("rp*.vnt"),
                                                    QStringLiteral("VersionRP.ini")}, QDir::Files))
            QFile::copy(stage.filePath(name), m_dir.filePath(name));
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString dump(const QString &name, const QByteArray &bytes) const
    {
        writeFileBytes(file(name), bytes);
        return file(name);
    }

private:
    QTemporaryDir m_dir;
};

// Builds the report and reads it back.
::testing::AssertionResult build(const ProgramDir &dir, const QString &dump, WorkbookReader &book, ProgramRun *run = nullptr)
{
    const QString out = dir.file(QStringLiteral("out.xlsx"));
    QFile::remove(out);
    ProgramRun r = runReport({dump, QStringLiteral("-o"), out, QStringLiteral("--program-dir"), dir.path()});
    if (run)
        *run = r;
    if (r.code != 0)
        return ::testing::AssertionFailure() << "exit " << r.code << ": " << r.errText().toStdString();
    if (r.outText().trimmed() != QDir::toNativeSeparators(out))
        return ::testing::AssertionFailure() << "stdout: " << r.outText().toStdString();
    QString error;
    if (!book.open(out, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

CellValue num(double v) { return CellValue::num(v); }
CellValue txt(const QString &t) { return CellValue::str(t); }
// Two uppercase hex digits, e.g. 0x24 gives "24"; for a BCD byte this prints its decimal digits.
QString hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }
// Two decimal digits, e.g. 5 gives "05".
QString dd(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// ref is a string literal in A1 form. value is evaluated twice, once for the comparison and once
// for the message.
#define EXPECT_CELL(book, sheet, ref, value)                                                                       \
    do {                                                                                                           \
        const CellValue got_ = (book).cell((sheet), QStringLiteral(ref));                                          \
        EXPECT_TRUE(got_ == (value)) << "sheet " << (sheet) << " " << ref << ": got \"" << got_.toString().toStdString() \
                                     << "\" expected \"" << (value).toString().toStdString() << "\"";            \
    } while (0)

// Row and column are zero-based and the message shows row + 1, the sheet's own row number. Only
// the first cells.size() columns are compared.
void expectRow(const WorkbookReader &book, int sheet, int row, const std::vector<CellValue> &cells, const char *what)
{
    for (size_t c = 0; c < cells.size(); ++c) {
        const CellValue got = book.cell(sheet, row, int(c));
        EXPECT_TRUE(got == cells[c]) << what << " row " << row + 1 << " col " << c << ": got \""
                                     << got.toString().toStdString() << "\" expected \""
                                     << cells[c].toString().toStdString() << "\"";
    }
}

// Most significant bit first, e.g. 0x81 gives 1,0,0,0,0,0,0,1.
void appendBits(std::vector<CellValue> &row, int b)
{
    for (int i = 7; i >= 0; --i)
        row.push_back(num((b >> i) & 1));
}

// The expected ЛИР-90С operational row of record k.
std::vector<CellValue> lir90cOperRow(int k, bool v33)
{
    // The raw R is read as unsigned 16 bits, so -1 shows as 65535 / 100 = 655.35. P is shown raw
    // for version 33 and divided by 10 otherwise. Ten values, six bytes of bits (48) and three
    // trailing values make 61 columns.
    const Lir90Record r = lir90Record(k);
    std::vector<CellValue> row{
        txt(QStringLiteral("%1.%2.%3 %4:%5:%6").arg(dd(r.day), dd(r.month), dd(r.year), dd(r.hour), dd(r.min), dd(r.sec))),
        num(r.al / 100.0), num(r.l / 100.0), num(uint16_t(r.r) / 100.0), num(v33 ? double(r.p) : r.p / 10.0),
        num(r.q / 100.0), num(r.b24), num(r.g / 10.0), num(r.b21), num(r.v / 10.0)};
    for (int b : {r.b25, r.b20, r.b26, r.b28, r.b27, r.b29})
        appendBits(row, b);
    row.push_back(num(r.b22));
    row.push_back(num(r.b23));
    row.push_back(num(r.b30));
    return row;
}

} // namespace

TEST(XlsxReport, Lir90cWorkbookHoldsEveryTableCellByCell)
{
    for (const QString &version : {QStringLiteral("33"), QStringLiteral("34")}) {
        SCOPED_TRACE(version.toStdString());
        ProgramDir dir;
        WorkbookReader book;
        // An ASSERT failure here ends the whole test, not just this version.
        ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("кран.rpk"), lir90cDump(version)), book));
        ASSERT_EQ(book.sheetCount(), 5);

        // Passport and single values.
        EXPECT_CELL(book, 1, "A4", txt(QStringLiteral("Модель ограничителя"))); // the template's own text is kept
        EXPECT_CELL(book, 1, "B4", txt(QStringLiteral("ЛИР-90С")));
        EXPECT_CELL(book, 1, "B5", txt(version));
        EXPECT_CELL(book, 1, "B6", txt(QStringLiteral("ОГП-0412")));
        EXPECT_CELL(book, 1, "B7", txt(QStringLiteral("КС-55713")));
        EXPECT_CELL(book, 1, "B8", txt(QString()));
        EXPECT_CELL(book, 1, "B14", txt(QStringLiteral("Проверено ОТК")));
        EXPECT_CELL(book, 1, "B15", txt(QStringLiteral("2:05:00")));
        EXPECT_CELL(book, 1, "B16", num(123456));
        EXPECT_CELL(book, 1, "B17", num(-12.34));
        EXPECT_CELL(book, 1, "B18", num(70));
        EXPECT_CELL(book, 1, "B19", txt(QStringLiteral("EFBEADDE")));
        EXPECT_CELL(book, 1, "B20", num(1.25));
        EXPECT_CELL(book, 1, "B21", txt(QStringLiteral("05.01.24")));
        EXPECT_CELL(book, 1, "B22", txt(QStringLiteral("3 шт")));

        // Overloads: from record 20 (pointer vote), wrapping, record 5 (day 00) left out.
        std::vector<int> order;
        for (int i = 20; i < 30; ++i)
            order.push_back(i);
        for (int i = 0; i < 20; ++i)
            if (i != 5)
                order.push_back(i);
        for (size_t row = 0; row < order.size(); ++row) {
            const int i = order[row];
            expectRow(book, 2, 4 + int(row),
                      {txt(QStringLiteral("%1.02.24").arg(dd(i % 28 + 1))), num((1000 + i) / 100.0), num(-3 * i / 100.0),
                       num(i), num(2 * i)},
                      "overloads");
        }
        EXPECT_EQ(book.lastCell(2).row, 4 + int(order.size()) - 1);
        // Data starts at zero-based row 4 (sheet row 5), so A4 still holds the template's heading.
        EXPECT_CELL(book, 2, "A4", txt(QStringLiteral("Дата")));

        // КДС: from record 145, wrapping to 0..4, then 140..144.
        order.clear();
        for (int i : {145, 146, 147, 148, 149, 0, 1, 2, 3, 4, 140, 141, 142, 143, 144})
            order.push_back(i);
        for (size_t row = 0; row < order.size(); ++row) {
            const int i = order[row];
            expectRow(book, 3, 4 + int(row),
                      {txt(QStringLiteral("%1.03.24 10:15:%2").arg(dd(i % 28 + 1), dd(i % 60))), num(i % 50), num(300 + i)},
                      "КДС");
        }
        EXPECT_EQ(book.lastCell(3).row, 4 + 15 - 1);

        // Operational: storage order, bad checks and bad days left out.
        int row = 6;
        for (int k = 0; k < 7260; ++k) {
            if (lir90cOperBadCheck(k) || lir90cOperBadDay(k))
                continue;
            if (k < 200 || k % 500 == 0 || k > 7200)
                expectRow(book, 4, row, lir90cOperRow(k, version == QLatin1String("33")), "operational");
            ++row;
        }
        EXPECT_EQ(book.lastCell(4).row, row - 1);
        // Column 60 zero-based is the 61st, the width of lir90cOperRow.
        EXPECT_EQ(book.lastCell(4).col, 60);

        // Journal ring (AddrCycle, 32-bit pointer): records 98, 99, 0, 1.
        const int journal[] = {98, 99, 0, 1};
        for (int r = 0; r < 4; ++r) {
            const int i = journal[r];
            expectRow(book, 5, 4 + r,
                      {txt(QStringLiteral("%1.04.24 08:45:00").arg(dd(i % 28 + 1))), num((1500 + i) / 100.0), num(i % 9),
                       i % 2 ? num(1) : CellValue()},
                      "journal");
        }
        // Four journal rows from row 4 end at row 7.
        EXPECT_EQ(book.lastCell(5).row, 7);
    }
}

TEST(XlsxReport, Lir90bWorkbook)
{
    ProgramDir dir;
    WorkbookReader book;
    ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("b.rpk"), lir90bDump()), book));
    ASSERT_EQ(book.sheetCount(), 4);
    EXPECT_CELL(book, 1, "B4", txt(QStringLiteral("ЛИР-90Б")));
    EXPECT_CELL(book, 1, "B15", txt(QStringLiteral("05.01.24"))); // the model's own date order

    int row = 4;
    // Record 7 is left out, so 49 rows follow from row 4.
    for (int i = 0; i < 50; ++i) {
        if (i == 7)
            continue;
        expectRow(book, 2, row++, {txt(QStringLiteral("%1.05.23").arg(dd(i % 28 + 1))), num((2000 + i) / 100.0), num(-i / 100.0), num(i)},
                  "overloads");
    }
    EXPECT_EQ(book.lastCell(2).row, row - 1);

    // Small tables: 3 rows, none (count 41), 20 rows, none.
    for (int i = 0; i < 3; ++i)
        expectRow(book, 3, 13 + i, {CellValue(), num((100 + i) / 100.0), num(-(100 + i) / 100.0)}, "table 1");
    EXPECT_TRUE(book.cell(3, QStringLiteral("B17")).isEmpty());
    for (int r = 13; r < 60; ++r) {
        EXPECT_TRUE(book.cell(3, r, 5).isEmpty()) << "table 2 row " << r + 1;
        EXPECT_TRUE(book.cell(3, r, 13).isEmpty()) << "table 4 row " << r + 1;
    }
    // Table 3 starts at zero-based row 13, so its 20th row (index 19, value 300 + 19) is row 33.
    // J34 must then be empty.
    EXPECT_CELL(book, 3, "J33", num(319 / 100.0));
    EXPECT_CELL(book, 3, "K33", num(-319 / 100.0));
    EXPECT_TRUE(book.cell(3, QStringLiteral("J34")).isEmpty());

    // Operational ring from record 7000.
    std::vector<int> order;
    for (int k = 7000; k < 7168; ++k)
        if (k != 7100)
            order.push_back(k);
    for (int k = 0; k < 100; ++k)
        order.push_back(k);
    for (size_t r = 0; r < order.size(); ++r) {
        const int k = order[r];
        // Bytes 25..27 are replaced by a BCD day, 0x06 and 0x24, so the printed date is dd.06.24,
        // e.g. day 15 becomes 0x15 and prints "15".
        const auto b = [&](int i) -> int {
            if (i >= 25 && i <= 27)
                return i == 25 ? bcd(k % 28 + 1) : (i == 26 ? 0x06 : 0x24);
            return lir90bOperByte(k, i);
        };
        // Little-endian signed 16 bits from bytes i and i + 1, e.g. 0xFF, 0xFF gives -1.
        const auto s16 = [&](int i) { return int(int16_t(b(i) | (b(i + 1) << 8))); };
        // Records with k % 3 == 2 show the time form 24:06:dd instead of the date dd.06.24.
        const bool date = k % 3 != 2;
        std::vector<CellValue> cells{
            num(double(r)),
            txt(date ? QStringLiteral("%1.06.24").arg(hex2(b(25))) : QStringLiteral("24:06:%1").arg(hex2(b(25)))),
            num(s16(2) / 100.0), num(s16(4) / 100.0), num(s16(10) / 100.0), num(s16(12)), num(s16(14) / 100.0),
            num(b(24)), num(s16(6) / 10.0), num(s16(0) / 10.0)};
        // Eight bytes in swapped pairs give 64 bit columns. With ten leading and two trailing
        // cells that is 76 columns, so the last one is 75.
        for (int byte : {17, 16, 19, 18, 21, 20, 23, 22})
            appendBits(cells, b(byte));
        cells.push_back(num(b(29)));
        cells.push_back(num(b(28)));
        expectRow(book, 4, 6 + int(r), cells, "operational");
    }
    EXPECT_EQ(book.lastCell(4).row, 6 + int(order.size()) - 1);
    EXPECT_EQ(book.lastCell(4).col, 75);
}

TEST(XlsxReport, Lir70WorkbookRunsFromTheOldestRecord)
{
    ProgramDir dir;
    WorkbookReader book;
    ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("70.rpk"), lir70Dump()), book));
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_CELL(book, 1, "B15", num(528.25));
    EXPECT_CELL(book, 1, "B16", txt(QStringLiteral("14:30 05.01.2024")));
    const QDateTime now = QDateTime::currentDateTime();
    // The expected year is the current one, or the previous one while 10 January noon of this year
    // is still ahead. The test assumes the program dates the records by this rule.
    const int year = QDateTime(QDate(now.date().year(), 1, 10), QTime(12, 0)) > now ? now.date().year() - 1 : now.date().year();
    std::vector<int> order;
    for (int i = 50; i < 200; ++i)
        order.push_back(i);
    for (int i = 0; i < 50; ++i)
        order.push_back(i);
    // 150 + 50 records minus record 120 gives 199 rows from row 6.
    order.erase(std::find(order.begin(), order.end(), 120));
    for (size_t r = 0; r < order.size(); ++r) {
        const int i = order[r];
        const int minute = lir70Minute(i);
        std::vector<CellValue> cells{
            txt(QStringLiteral("10.01.%1 %2:%3:%4").arg(year).arg(dd(8 + minute / 60), dd(minute % 60), dd(i % 60))),
            num(((500 + i) & 0x3FF) / 10.0), num((1000 + i) / 100.0), num(3 * i / 100.0), num(2 * i / 10.0), num(-i / 10.0),
            num(-4 * i / 100.0), num(i % 100)};
        appendBits(cells, i & 0xFF);
        appendBits(cells, 0xF0);
        appendBits(cells, 0x81);
        cells.push_back(num(0x3));  // byte 19 = 0x3C: high nibble
        cells.push_back(num(0xC));  // low nibble
        cells.push_back(num(1015)); // byte 22 = 0xAF: "10" then "15"
        expectRow(book, 2, 6 + int(r), cells, "operational");
    }
    EXPECT_EQ(book.lastCell(2).row, 6 + int(order.size()) - 1);
}

TEST(XlsxReport, Og2cWorkbook)
{
    ProgramDir dir;
    WorkbookReader book;
    ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("og.bin"), og2cDump()), book));
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_CELL(book, 1, "B4", txt(QStringLiteral("ОГ2С-001")));
    EXPECT_CELL(book, 1, "B5", txt(QStringLiteral("05.01.2024")));
    EXPECT_CELL(book, 1, "B6", num(4242));
    EXPECT_CELL(book, 1, "B7", txt(QStringLiteral("1:02:05")));
    EXPECT_CELL(book, 1, "B8", num(12.34));

    // Overloads from record 1 (pointer 6154), record 3 (year 40) left out, record 0 last.
    int row = 4;
    for (int i : {1, 2, 4, 5, 0}) {
        // The date day is 5 + i, e.g. record 4 shows 09.01.2024.
        expectRow(book, 2, row++, {txt(QStringLiteral("%1.01.2024").arg(dd(5 + i))), num((500 + i) / 100.0), num(-7 * i / 100.0), num(i), num(9 - i)},
                  "overloads");
    }
    EXPECT_EQ(book.lastCell(2).row, row - 1);

    // Frames 262140..262143 then 0..9 (frame 5 has day 40); frame 100000 lies outside the window.
    row = 6;
    for (int f : {262140, 262141, 262142, 262143, 0, 1, 2, 3, 4, 6, 7, 8, 9}) {
        // Frame contents repeat every 1000 frames. Frame 2 differs in the year, which prints as
        // 05.
        const Lir90Record r = lir90Record(f % 1000);
        std::vector<CellValue> cells{
            txt(QStringLiteral("05.01.%1 %2:%3:%4").arg(f == 2 ? QStringLiteral("05") : QStringLiteral("24"), dd(r.hour), dd(r.min), dd(r.sec))),
            num(r.al / 100.0), num(r.l / 100.0), num(uint16_t(r.r) / 100.0), num(r.p / 10.0), num(r.q / 100.0),
            num(r.b24), num(r.g / 10.0), num(r.b21), num(r.v / 10.0)};
        // Here byte b20 comes first, unlike the ЛИР-90С order.
        for (int b : {r.b20, r.b25, r.b26, r.b27, r.b28, r.b29})
            appendBits(cells, b);
        cells.push_back(num(r.b22));
        cells.push_back(num(r.b23));
        cells.push_back(num(r.b30));
        expectRow(book, 3, row++, cells, "frames");
    }
    EXPECT_EQ(book.lastCell(3).row, row - 1);
}

TEST(XlsxReport, DefaultOutputGoesToTheReportsFolderOfTheProgram)
{
    ProgramDir dir;
    const QString dump = dir.dump(QStringLiteral("og.bin"), og2cDump());
    // Without -o the workbook goes into Отчеты under the program folder. Its name is the dump's
    // base name plus a yyyy.MM.dd hh-mm-ss stamp.
    ProgramRun r = runReport({dump, QStringLiteral("--program-dir"), dir.path()});
    ASSERT_EQ(r.code, 0) << r.errText().toStdString();
    const QString out = r.outText().trimmed();
    EXPECT_TRUE(QFileInfo(out).absolutePath() == QDir(dir.file(QStringLiteral("Отчеты"))).absolutePath()) << out.toStdString();
    EXPECT_TRUE(QFileInfo(out).fileName().contains(QRegularExpression(QStringLiteral("^og \\d{4}\\.\\d\\d\\.\\d\\d \\d\\d-\\d\\d-\\d\\d\\.xlsx$"))))
        << out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out));
    EXPECT_TRUE(r.errText().contains(QStringLiteral("Загрузка оперативной информации...")));
    EXPECT_TRUE(r.errText().contains(QStringLiteral("Отчет создан.")));
}

TEST(XlsxReport, BadInputEndsWithARussianMessageAndNoWorkbook)
{
    struct Case
    {
        const char *name;
        // A case spoils the folder before the run by removing or rewriting one of the copied
        // files.
        std::function<QString(ProgramDir &)> prepare; // returns the dump path; may spoil the folder
        QString message;
        int code;
        bool writableOut = true;
    };
    const Case cases[] = {
        {"missing dump", [](ProgramDir &d) { return d.file(QStringLiteral("нет.rpk")); }, QStringLiteral("Файл не найден."), 1},
        {"wrong extension", [](ProgramDir &d) { return d.dump(QStringLiteral("x.rps"), lir90cDump(QStringLiteral("33"), 10)); },
         QStringLiteral("Сохраните файл в формате \".rpk\"!"), 1},
        {"tiny dump: no model, no description", [](ProgramDir &d) { return d.dump(QStringLiteral("t.rpk"), QByteArray(100, '\x01')); },
         QStringLiteral("Нет библиотеки."), 1},
        {"unknown version", [](ProgramDir &d) {
             QByteArray b = lir90bDump();
             b.replace(270357, 2, "99");
             return d.dump(QStringLiteral("v.rpk"), b);
         }, QStringLiteral("Нет библиотеки."), 1},
        {"missing description", [](ProgramDir &d) {
             QFile::remove(d.file(QStringLiteral("rpOG2C.vnt")));
             return d.dump(QStringLiteral("o.bin"), og2cDump());
         }, QStringLiteral("Нет библиотеки."), 1},
        {"missing template", [](ProgramDir &d) {
             QFile::remove(d.file(QStringLiteral("Отчет ОГ-2С.xltx")));
             return d.dump(QStringLiteral("o.bin"), og2cDump());
         }, QStringLiteral("Ошибка открытия книги Microsoft Excel!"), 1},
        {"corrupt template", [](ProgramDir &d) {
             // The zip signature followed by junk, so the file looks like a workbook but cannot be
             // opened as one.
             writeFileBytes(d.file(QStringLiteral("Отчет ОГ-2С.xltx")), QByteArray("PK\x03\x04 not really a zip"));
             return d.dump(QStringLiteral("o.bin"), og2cDump());
         }, QStringLiteral("Ошибка открытия книги Microsoft Excel!"), 1},
        {"non-number in the description", [](ProgramDir &d) {
             // A three-line description. The expected "поле 4" points at четыре, the fifth
             // ;-separated field, so fields are counted from 0.
             writeFileBytes(d.file(QStringLiteral("rpOG2C.vnt")),
                            toCp1251(QStringLiteral("Шаблон;Отчет ОГ-2С.xltx\r\nx\r\nномер;8388608;0;Int;четыре;1;1;B4;B4\r\n")));
             return d.dump(QStringLiteral("o.bin"), og2cDump());
         }, QStringLiteral("строка 3: поле 4"), 1},
        // A dump that ends before everything the description reads: no workbook, and the areas named.
        {"truncated dump", [](ProgramDir &d) { return d.dump(QStringLiteral("short.bin"), og2cDump().left(5000)); },
         QStringLiteral("Отчет не создан: в файле short.bin (5000 байт) нет данных отчета, за концом файла: перегрузки"), 1},
        {"empty dump", [](ProgramDir &d) { return d.dump(QStringLiteral("empty.bin"), QByteArray()); },
         QStringLiteral("нет данных отчета"), 1},
        {"no arguments", [](ProgramDir &) { return QString(); }, QStringLiteral("Не указан дамп"), 2},
    };
    // An empty path means no dump argument is passed. A workbook may exist only for exit code 0,
    // and every case here fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        const QString dump = c.prepare(dir);
        const QString out = dir.file(QStringLiteral("out.xlsx"));
        QStringList args{QStringLiteral("-o"), out, QStringLiteral("--program-dir"), dir.path()};
        if (!dump.isEmpty())
            args.prepend(dump);
        ProgramRun r = runReport(args);
        EXPECT_EQ(r.code, c.code) << r.errText().toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(r.errText().contains(c.message)) << r.errText().toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(out), c.code == 0);
    }
}

TEST(XlsxReport, UnwritableOutputFolderLeavesNothingBehind)
{
    ProgramDir dir;
    const QString dump = dir.dump(QStringLiteral("og.bin"), og2cDump());
    // A plain file where the output folder should be.
    writeFileBytes(dir.file(QStringLiteral("blocked")), "x");
    const QString out = dir.file(QStringLiteral("blocked/out.xlsx"));
    ProgramRun r = runReport({dump, QStringLiteral("-o"), out, QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.errText().contains(QStringLiteral("Не удается"))) << r.errText().toStdString();
    EXPECT_FALSE(r.errText().contains(QStringLiteral("Отчет создан.")));
    // Only the program folder itself is searched for a leftover workbook.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size(), 0);
}

TEST(XlsxReport, OpensInLibreOffice)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice (package libreoffice-calc-nogui) is not installed: the LibreOffice check is skipped";
    ProgramDir dir;
    WorkbookReader book;
    ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("og.bin"), og2cDump()), book));
    QTemporaryDir profile;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"),
                      // 44 = comma, 34 = quote, 76 = UTF-8: the default export charset depends on the locale
                      QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"), dir.path(),
                      dir.file(QStringLiteral("out.xlsx"))});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QByteArray csv = readFileBytes(dir.file(QStringLiteral("out.csv")));
    ASSERT_FALSE(csv.isEmpty()) << p.readAllStandardError().toStdString();
    // The first sheet: the passport labels and values.
    const QString text = QString::fromUtf8(csv);
    EXPECT_TRUE(text.contains(QStringLiteral("ОГ2С-001"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("05.01.2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("4242")));
}

TEST(XlsxReport, AShortDumpSaysWhichAreasLiePastItsEnd)
{
    // The frames are all there, the event memory after them is not.
    ProgramDir dir;
    WorkbookReader book;
    ProgramRun run;
    // 8388608 + 2070 bytes, the 8390678 quoted in the message. The run still succeeds, and stderr
    // lists each area that lies past the end.
    ASSERT_TRUE(build(dir, dir.dump(QStringLiteral("og.bin"), og2cDump().left(8388608 + 2070)), book, &run));
    EXPECT_TRUE(run.errText().contains(QStringLiteral("Отчет создан. Файл og.bin (8390678 байт) короче описания, за его концом: "
                                                "перегрузки (с байта 8390681), оперативные кадры (с байта 8390672, частично)")))
        << run.errText().toStdString();
}

TEST(XlsxReport, OutputNeverReplacesAnInputOrAProgramFile)
{
    ProgramDir dir;
    const QString dump = dir.dump(QStringLiteral("og.bin"), og2cDump());
    // VNT.ini is created so that it exists as a program file that must not be overwritten.
    writeFileBytes(dir.file(QStringLiteral("VNT.ini")), "[Настройки]\r\n");
    struct Case
    {
        QString out;
        QString why;
    };
    const Case cases[] = {
        {dump, QStringLiteral("это файл дампа")},
        {dir.file(QStringLiteral("rpOG2C.vnt")), QStringLiteral("это описание отчета")},
        {dir.file(QStringLiteral("Отчет ОГ-2С.xltx")), QStringLiteral("это шаблон отчета")},
        {dir.file(QStringLiteral("VNT.ini")), QStringLiteral("это файл программы")},
        {dir.file(QStringLiteral("VersionRP.ini")), QStringLiteral("это файл программы")},
        {dir.file(QStringLiteral("cmdZKT.tlx")), QStringLiteral("это не файл .xlsx")}, // a table the program would read
        {dir.path(), QStringLiteral("это папка")},
        {reportTool(), QStringLiteral("это файл программы")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        const QFileInfo before(c.out);
        // A file's bytes are kept so the check can prove they are unchanged. cmdZKT.tlx and the
        // folder are not files, and cmdZKT.tlx must not become one.
        const QByteArray bytes = before.isFile() ? readFileBytes(c.out) : QByteArray();
        ProgramRun r = runReport({dump, QStringLiteral("-o"), c.out, QStringLiteral("--program-dir"), dir.path()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.errText().contains(QStringLiteral("Отчет не записан в ")) && r.errText().contains(c.why)) << r.errText().toStdString();
        if (before.isFile())
            EXPECT_EQ(readFileBytes(c.out), bytes);
        else
            EXPECT_FALSE(QFileInfo(c.out).isFile());
    }
}

TEST(XlsxReport, ProgressIsOneLineOnATerminalAndStagesOtherwise)
{
    ProgramDir dir;
    const QString dump = dir.dump(QStringLiteral("og.bin"), og2cDump());
    const QString out = dir.file(QStringLiteral("out.xlsx"));
    // The list starts with xlsx for the shell command; runReport adds that word itself, so the
    // pipe run takes mid(1).
    const QStringList args{QStringLiteral("xlsx"), dump, QStringLiteral("-o"), out, QStringLiteral("--program-dir"), dir.path()};

    // Into a pipe: each stage once, no percentages, no word of MS Excel.
    ProgramRun r = runReport(args.mid(1));
    ASSERT_EQ(r.code, 0) << r.errText().toStdString();
    // Exactly four lines in this order, each stage once.
    EXPECT_EQ(r.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Загрузка данных из файла..."), QStringLiteral("Загрузка перегрузок..."),
                           QStringLiteral("Загрузка оперативной информации..."), QStringLiteral("Отчет создан.")}));

    // On a terminal: one line rewritten in place, cleared before the result.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "script (package bsdutils) is not installed: the terminal check is skipped";
    QString command = reportTool();
    // Each argument is single-quoted because the paths contain spaces and Cyrillic.
    for (const QString &a : args)
        command += QStringLiteral(" '") + a + QLatin1Char('\'');
    // The order matters: 2>&1 first points stderr at the terminal, then stdout is sent to
    // /dev/null.
    command += QStringLiteral(" 2>&1 >/dev/null"); // only stderr reaches the terminal's output
    QProcess p;
    p.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0);
    const QString tty = QString::fromUtf8(p.readAllStandardOutput());
    // The terminal turns each LF into CR LF, so splitting on CR LF counts screen lines. The
    // progress updates use a bare CR and stay on one line.
    const QStringList lines = tty.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << tty.toStdString(); // the progress line and the result share one line of the screen
    EXPECT_TRUE(tty.contains(QStringLiteral("\rЗагрузка оперативной информации... 50%")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\rОтчет создан."))) << tty.toStdString();
    EXPECT_FALSE(tty.contains(QStringLiteral("MS Excel")));
}
