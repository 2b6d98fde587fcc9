// The service report workbook: the rows of the operational table from sensors and trace lines,
// the event log and the information card, the report button's checks and partner files, and whole
// workbooks read back cell by cell (partners missing, short files, a bad value, a large file).

#include "base/textcodec.h"
#include "reports/servicefixtures.h"
#include "reports/servicereport.h"
#include "reports/workbook.h"
#include "support/testutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace vnt;
using namespace vnt::test;

namespace {

// These are short forms for the two cell kinds that the expected rows are built from.
CellValue num(double v) { return CellValue::num(v); }
CellValue txt(const QString &t) { return CellValue::str(t); }

// The bits are pushed most significant first, so 0xA0 adds 1,0,1,0,0,0,0,0 as eight numeric cells.
void appendBits(std::vector<CellValue> &row, int byte)
{
    for (int i = 7; i >= 0; --i)
        row.push_back(num((byte >> i) & 1));
}

// The values are picked to show scaling, sign and byte width. The five counters 1..5 give each one
// its own decimal digit when they are summed.
SensorsSample sample()
{
    SensorsSample s;
    s.l = 2500;
    s.r = 1200;
    s.q = -150;
    s.g = 3600;
    s.v = 65000;      // unsigned: 6500.0
    // These are two different bytes, 0x81 and 0x08, so a swap of the halves would show in the
    // bits.
    s.koc = 0x8108;
    s.n = 259;        // a byte: 3
    s.gh = 12;
    s.m = 87;
    s.dv = 0x0102;
    s.vr = 0xA05A;
    s.err = 7;
    s.al = -1;        // signed: -0.01
    s.p = -35;
    s.to = 135;
    s.qs = 12345;
    s.ht = 987;
    s.c20 = 1;
    s.c50 = 2;
    s.c80 = 3;
    s.c100 = 4;
    s.c255 = 5;
    return s;
}

// The row every test line of sample() gives, with its time and coordinates texts.
std::vector<CellValue> sampleRow(const QString &time, const QString &coords)
{
    // The scaled values as the sample gives them are L 2500 to 25, R 1200 to 12, P -35 to -3.5, Q
    // -150 to -1.5, G 3600 to 360 and V 65000 to 6500.
    std::vector<CellValue> row{txt(time), num(-0.01), num(25), num(12), num(-3.5), num(-1.5), num(87), num(360),
                               num(0), num(6500)};
    // These are the bytes of VR 0xA05A, KOC 0x8108 and DV 0x0102 in the order VR high, KOC high,
    // KOC low, DV high, DV low, VR low, which makes 48 bit cells.
    for (int b : {0xA0, 0x81, 0x08, 0x01, 0x02, 0x5A})
        appendBits(row, b);
    // N is 259 cut to a byte, which gives 3. GH 12 and ERR 7 follow it.
    row.push_back(num(3));
    row.push_back(num(12));
    row.push_back(num(7));
    // The coordinates come last, at index 61 of 62 cells.
    row.push_back(txt(coords));
    return row;
}

void expectRow(const std::vector<CellValue> &got, const std::vector<CellValue> &want)
{
    // ASSERT returns from this helper alone, which keeps the loop from indexing past a shorter
    // row.
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < want.size(); ++c)
        EXPECT_TRUE(got[c] == want[c]) << "column " << c << ": got \"" << got[c].toString().toStdString()
                                       << "\" expected \"" << want[c].toString().toStdString() << "\"";
}

// The lines are joined and ended with CR LF, then encoded in Windows-1251, as writeReportFile
// does.
QByteArray fileBytes(const QStringList &lines) { return toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")); }

} // namespace

TEST(ServiceTable, SensorsAndTraceLinesGiveTheSameRow)
{
    const SensorsSample s = sample();
    struct Case
    {
        const char *what;
        int kind;
        QString line;
        QString time, coords;
    } cases[] = {
        {"sensors", 2, s.line(), s.time, QStringLiteral("55.7512, 37.6184")},
        // The time stays as written ("T" and "Z" are kept), quotes are dropped.
        {"sensors, quoted, ISO time", 2,
         QStringLiteral("\"2024-01-31T07:15:00Z\";") + s.line().section(QLatin1Char(';'), 1), QStringLiteral("2024-01-31T07:15:00Z"),
         QStringLiteral("55.7512, 37.6184")},
        {"trace", 1, traceLine(s, QStringLiteral("55.75, 37.61")), s.time, QStringLiteral("55.75, 37.61")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOperationalTable table;
        table.setBytes(fileBytes({QStringLiteral("header"), c.line}), c.kind, QStringLiteral("f.csv"));
        std::vector<CellValue> row;
        QString error;
        ASSERT_TRUE(table.row(1, row, &error)) << error.toStdString();
        expectRow(row, sampleRow(c.time, c.coords));
        ServiceTotals t;
        // check walks the lines and fills the totals from the To, Qs, Ht and counter columns.
        ASSERT_TRUE(table.check(t, &error)) << error.toStdString();
        EXPECT_EQ(t.to, 135);
        EXPECT_EQ(t.qs, 12345);
        EXPECT_EQ(t.ht, 987);
        // The weights put each counter in its own digit: 1 + 2·10 + 3·100 + 4·1000 + 5·10000 =
        // 54321, so a swapped counter changes the number.
        EXPECT_EQ(t.c20 + t.c50 * 10 + t.c80 * 100 + t.c100 * 1000 + t.c255 * 10000, 54321);
    }
}

TEST(ServiceTable, ValuesKeepTheirWidthAndTheQuotedZeroCountsAsZero)
{
    SensorsSample s = sample();
    s.l = 70000;   // 16 bits: 4464 -> 44.64
    s.al = 12345;  // 123.45 exactly, as the decimal reads
    s.m = 300;     // a byte: 44
    // Kind 1 is the trace format, and the empty coordinates text makes the last field empty.
    QString line = traceLine(s, QString());
    line.replace(QStringLiteral("\"-150\""), QStringLiteral("\"0.00\"")); // Q as the server writes an empty value
    ServiceOperationalTable table;
    table.setBytes(fileBytes({QStringLiteral("h"), line}), 1);
    std::vector<CellValue> row;
    QString error;
    ASSERT_TRUE(table.row(1, row, &error)) << error.toStdString();
    // Column 1 is AL and column 2 is L. Only the low 16 bits of L = 70000 stay, which is 4464,
    // shown as 44.64.
    EXPECT_TRUE(row[1] == num(123.45));
    EXPECT_TRUE(row[2] == num(44.64));
    EXPECT_TRUE(row[5] == num(0));
    EXPECT_TRUE(row[6] == num(44));
    EXPECT_TRUE(row[61].isEmpty()); // an empty last field: no coordinates text

    // A sensors line that ends after CNT: no coordinates either.
    table.setBytes(fileBytes({kSensorsHeader, sample().line().section(QLatin1Char(';'), 0, 23)}), 2);
    // setBytes replaces the earlier text, so the table now holds the 24-field sensors line alone.
    ASSERT_TRUE(table.row(1, row, &error)) << error.toStdString();
    EXPECT_TRUE(row[61].isEmpty());
    // Even without coordinates, ERR stays in column 60.
    EXPECT_TRUE(row[60] == num(7));
}

TEST(ServiceTable, BadLinesAreNamedByLineAndColumn)
{
    SensorsSample s = sample();
    const QString good = s.line();
    struct Case
    {
        const char *what;
        QString line;
        // A line is named by its 1-based place in the file, counting the header, so the third line
        // gives "строка 3". Columns are 1-based fields with the time as 1, so AL is 14 and KOC is
        // 7.
        const char *expected;
    } cases[] = {
        {"a fraction in AL", good.section(QLatin1Char(';'), 0, 12) + QStringLiteral(";1.5;") + good.section(QLatin1Char(';'), 14),
         "строка 3, столбец 14 (AL): \"1.5\" не является целым числом"},
        {"an empty KOC", good.section(QLatin1Char(';'), 0, 5) + QStringLiteral(";;") + good.section(QLatin1Char(';'), 7),
         "строка 3, столбец 7 (KOC): \"\" не является целым числом"},
        {"a short line", good.section(QLatin1Char(';'), 0, 9), "строка 3, столбец 14 (AL): столбца нет в строке"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOperationalTable table;
        // The third argument is the file name that starts each error message.
        table.setBytes(fileBytes({kSensorsHeader, good, c.line, good}), 2, QStringLiteral("КС_Датчики.csv"));
        ServiceTotals t;
        QString error;
        EXPECT_FALSE(table.check(t, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Файл КС_Датчики.csv"))) << error.toStdString();
    }
}

TEST(ServiceTable, EmptyLinesGiveEmptyRowsAndTheTotalsComeFromTheLastSample)
{
    SensorsSample first = sample(), last = sample();
    last.to = 600;
    ServiceOperationalTable table;
    // The blank line and the spaces-only line both count toward lineCount, which is 5 with the
    // header.
    table.setBytes(fileBytes({kSensorsHeader, first.line(), QString(), last.line(), QStringLiteral("   ")}), 2);
    EXPECT_EQ(table.lineCount(), 5);
    ServiceTotals t;
    QString error;
    ASSERT_TRUE(table.check(t, &error)) << error.toStdString();
    // The totals come from the last sample line, 600, even though a blank line follows it.
    EXPECT_EQ(t.to, 600);
    std::vector<CellValue> row;
    // Row 2 is the blank line, and every one of its cells must be empty.
    ASSERT_TRUE(table.row(2, row, &error));
    for (const CellValue &c : row)
        EXPECT_TRUE(c.isEmpty());
}

TEST(ServiceTable, ReadsEveryEncodingTheDownloadsWrite)
{
    // The Cyrillic weekday shows whether each encoding was decoded correctly.
    const QString time = QStringLiteral("31.01.2024 Пн 07:15");
    SensorsSample s = sample();
    s.time = time;
    // The endings are mixed, CR LF then LF, and the final newline must not add a line, so
    // lineCount stays 2.
    const QString text = kSensorsHeader + QStringLiteral("\r\n") + s.line() + QStringLiteral("\n");
    // The FF FE mark is followed by the string's 16-bit units.
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2)
                             + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // The three inputs are Windows-1251 without a mark, UTF-8 with the EF BB BF mark, and UTF-16
    // with the FF FE mark.
    for (const QByteArray &bytes : {toCp1251(text), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16}) {
        ServiceOperationalTable table;
        table.setBytes(bytes, 2);
        std::vector<CellValue> row;
        QString error;
        ASSERT_EQ(table.lineCount(), 2);
        ASSERT_TRUE(table.row(1, row, &error)) << error.toStdString();
        EXPECT_EQ(row[0].toString(), time);
    }
}

TEST(ServiceCard, OperatingTimeText)
{
    // Minutes are shown as hours:minutes:00, so 135 gives 2:15:00. Hours have no upper limit and
    // negatives get a leading "-". The smallest qint64 divides without overflow:
    // 9223372036854775808 = 153722867280912930·60 + 8.
    const std::pair<qint64, const char *> cases[] = {{0, "0:00:00"},   {59, "0:59:00"},     {60, "1:00:00"},
                                                     {135, "2:15:00"}, {6005, "100:05:00"}, {-135, "-2:15:00"},
                                                     {std::numeric_limits<qint64>::min(), "-153722867280912930:08:00"}};
    for (const auto &[minutes, text] : cases)
        EXPECT_EQ(operatingTimeText(minutes), QString::fromLatin1(text)) << minutes;
}

TEST(ServiceCard, TextsFromTheIdentificationFile)
{
    QStringList lines = identificationLines();
    // Index 4 is item 1.4, which maps to I10, and index 13 is item 2.5, which maps to I18.
    lines[4] = QStringLiteral("1.4 Год изготовления крана;2015"); // the АвтоГРАФ form, no closing ";"
    lines[13] = QStringLiteral("без точки с запятой");
    const auto cells = serviceCardTexts(lines);
    const std::vector<std::pair<QString, QString>> want{
        {QStringLiteral("I5"), QStringLiteral("Значение 1.1")},  {QStringLiteral("I6"), QStringLiteral("Значение 1.2")},
        {QStringLiteral("I7"), QStringLiteral("Значение 1.3")},  {QStringLiteral("I10"), QStringLiteral("2015")},
        {QStringLiteral("I14"), QStringLiteral("Значение 2.1")}, {QStringLiteral("I16"), QStringLiteral("Значение 2.2")},
        {QStringLiteral("I18"), QString()}};
    // Item 2.5 has no ";", so I18 comes back as an empty text rather than being left out.
    EXPECT_EQ(cells, want);
    // The header plus 12 items is too few, so no cell texts come back at all.
    EXPECT_TRUE(serviceCardTexts(lines.mid(0, 13)).empty()); // 13 lines: the texts stay empty
}

TEST(ServiceEvents, EventLogEdgeCases)
{
    // This quoted header is accepted here, and the unquoted one in eventLines is accepted as well.
    QStringList lines{QStringLiteral("\"Время события\";\"Текст события\";\"Тип события\"")};
    lines += eventBlock(QStringLiteral("01.02.2024 10:00:00"), QStringLiteral("Кран: ПЕРЕГРУЗКА"), QStringLiteral("1.0"));
    lines += eventBlock(QStringLiteral("01.02.2024 11:00:00"), QStringLiteral("НЕИСПРАВНОСТЬ и ОГРАНИЧЕНИЕ"),
                        QStringLiteral("0.0"));
    lines << QStringLiteral("Лишняя строка"); // 30 lines: the last is not used
    lines.removeAt(1 + 14 + 13);               // 29 lines: the second block ends at the file's end
    // The second block's mode line is swapped for an "=" form placed before the extra line, which
    // removeLast then drops.
    lines.insert(1 + 14 + 13, QStringLiteral("Режим = 10.0"));
    lines.removeLast();
    ASSERT_EQ(lines.size(), 29);
    CellGrid grid;
    ASSERT_TRUE(serviceEventLog(lines, grid));
    // Each 14-line block gives one row, and one empty row follows the last of them.
    ASSERT_EQ(grid.rows(), 3); // two events and the empty row after them
    ASSERT_EQ(grid.cols(), 13);

    // A value keeps the space that follows ":", while "=" has none. Units are dropped and "."
    // becomes ",". A ".00" or ".0" ending is dropped in some columns but not in column 4 ("45,0").
    // "Пусто:" with no value gives "-".
    const std::vector<CellValue> first{
        txt(QStringLiteral("01.02.2024 10:00:00")), txt(QStringLiteral("ПЕРЕГРУЗКА")),
        txt(QStringLiteral(" 12,50")),  // unit dropped, decimal comma
        txt(QStringLiteral(" 10,5")), txt(QStringLiteral("45,0")), txt(QStringLiteral(" 95")), txt(QStringLiteral(" 4,25")),
        txt(QStringLiteral("-")),       // no ":" or "="
        txt(QStringLiteral(" 12")),     // ".00" dropped
        txt(QStringLiteral(" 60")),     // ".0" dropped
        txt(QStringLiteral("3")), txt(QStringLiteral("-")), txt(QStringLiteral("Работа"))};
    for (int c = 0; c < 13; ++c)
        EXPECT_TRUE(grid.at(0, c) == first[size_t(c)]) << "column " << c << ": " << grid.at(0, c).toString().toStdString();
    EXPECT_TRUE(grid.at(1, 1) == txt(QStringLiteral("НЕИСПРАВНОСТЬ"))) << "the later of the two in the list order wins";
    EXPECT_TRUE(grid.at(1, 12) == txt(QStringLiteral("Настройка"))) << "10.0 holds both; the second test wins";
    for (int c = 0; c < 13; ++c)
        EXPECT_TRUE(grid.at(2, c).isEmpty());

    const std::pair<const char *, const char *> modes[] = {{"Режим: 1.0", "Работа"}, {"Режим: 0.0", "Настройка"},
                                                           {"Режим: 2", ""}, {"Режим", ""}};
    for (const auto &[line, cell] : modes) {
        QStringList one{lines[0]};
        one += eventBlock(QStringLiteral("t"), QStringLiteral("x"), QString());
        // Index 14 is the last line of the single block, which is its mode line.
        one[14] = QString::fromUtf8(line);
        ASSERT_TRUE(serviceEventLog(one, grid));
        EXPECT_EQ(grid.at(0, 12).toString(), QString::fromUtf8(cell)) << line;
    }

    EXPECT_FALSE(serviceEventLog({QStringLiteral("Время;Текст")}, grid)) << "an events file without \"Время события\"";
    // The header plus 13 lines is not a whole block, so the grid keeps only its empty row.
    ASSERT_TRUE(serviceEventLog(lines.mid(0, 14), grid)) << "13 lines after the header: no event";
    EXPECT_EQ(grid.rows(), 1);
}

TEST(ServiceReportButton, ChecksAndPartnerFiles)
{
    QTemporaryDir dir;
    const QString sensors = dir.filePath(QStringLiteral("КС-1_Датчики  2024.01.31 10-15-07.csv"));
    const QString ident = dir.filePath(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15-07.csv"));
    const QString events = dir.filePath(QStringLiteral("КС-1_События  2024.01.31 10-15-07.csv"));
    const QString trace = dir.filePath(QStringLiteral("КС-2_Трассировка сообщений.csv"));
    // No events file is written, so the sensors case must find its identification partner and
    // leave the events path empty.
    for (const QString &p : {sensors, ident, trace})
        ASSERT_TRUE(writeFileBytes(p, "x\r\n"));
    // This time gives the stamp " 2024.02.01 09-30-05" seen in the output name.
    const QDateTime now(QDate(2024, 2, 1), QTime(9, 30, 5));

    struct Case
    {
        const char *what;
        int kind;
        QString path;
        bool ok;
        QString status, message, ident, events;
    } cases[] = {
        {"no file", 2, QString(), false, QStringLiteral("Откройте файл для создания отчета!"),
         QStringLiteral("Выберите файл для создания отчета!"), {}, {}},
        {"not .csv", 2, dir.filePath(QStringLiteral("КС_Датчики.txt")), false,
         QStringLiteral("Сохраните файл в формате \".csv\"!"),
         QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".csv\"!"), {}, {}},
        {"upper-case extension", 2, dir.filePath(QStringLiteral("КС_Датчики.CSV")), false,
         QStringLiteral("Сохраните файл в формате \".csv\"!"),
         QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".csv\"!"), {}, {}},
        {"sensors with identification, no events", 2, sensors, true, {}, {}, ident, {}},
        {"trace without partners", 1, trace, true, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceReportJob job;
        ReportRefusal refusal;
        EXPECT_EQ(prepareServiceReport(c.kind, dir.path(), c.path, now, job, refusal), c.ok);
        if (!c.ok) {
            EXPECT_EQ(refusal.status, c.status);
            EXPECT_EQ(refusal.message, c.message);
            continue;
        }
        // A partner path is filled only when that file exists. The trace case has neither its
        // "Произвольные поля" nor its "События" file.
        EXPECT_EQ(job.identificationPath, c.ident);
        EXPECT_EQ(job.eventsPath, c.events);
        // The output name is the source's complete base name plus the seconds stamp and ".xlsx",
        // inside "Отчеты".
        EXPECT_EQ(QFileInfo(job.outputPath).fileName(), QFileInfo(c.path).completeBaseName() + QStringLiteral(" 2024.02.01 09-30-05.xlsx"));
        EXPECT_EQ(QFileInfo(job.outputPath).dir().dirName(), QStringLiteral("Отчеты"));
    }
    ServiceReportJob job;
    ReportRefusal refusal;
    // A ".csv" path that does not exist is refused with the same "Выберите файл" message at its
    // start.
    EXPECT_FALSE(prepareServiceReport(2, dir.path(), dir.filePath(QStringLiteral("нет_Датчики.csv")), now, job, refusal));
    EXPECT_TRUE(refusal.message.startsWith(QStringLiteral("Выберите файл для создания отчета!")));

    // The words are replaced in the file name only.
    EXPECT_EQ(serviceIdentificationPath(2, QStringLiteral("/Датчики/К_Датчики  s.csv")), QStringLiteral("/Датчики/К_Идентификация  s.csv"));
    // For kind 2 the events partner is derived from the identification path. For kind 1 it comes
    // from the custom fields path.
    EXPECT_EQ(serviceEventsPath(2, QStringLiteral("/Идентификация/К_Идентификация  s.csv")),
              QStringLiteral("/Идентификация/К_События  s.csv"));
    EXPECT_EQ(serviceIdentificationPath(1, QStringLiteral("a/К_Трассировка сообщений.csv")), QStringLiteral("a/К_Произвольные поля.csv"));
    EXPECT_EQ(serviceEventsPath(1, QStringLiteral("a/К_Произвольные поля.csv")), QStringLiteral("a/К_События.csv"));
}

// ---------------------------------------------------------------- whole workbooks

namespace {

// Each set owns a temporary folder that serves both as the program folder holding the template and
// as the folder of the source files.
class ReportSet
{
public:
    // prepareServiceReport gets this folder as its program folder, so the template from stageDir()
    // must be copied in first.
    ReportSet() { EXPECT_TRUE(QFile::copy(QDir(stageDir()).filePath(serviceReportTemplateName()), m_dir.filePath(serviceReportTemplateName()))); }
    QString path() const { return m_dir.path(); }
    QString write(const QString &name, const QStringList &lines) const
    {
        const QString p = m_dir.filePath(name);
        EXPECT_TRUE(writeReportFile(p, lines));
        return p;
    }
    ::testing::AssertionResult build(int kind, const QString &source, WorkbookReader &book, ReportOutcome *result = nullptr) const
    {
        ServiceReportJob job;
        ReportRefusal refusal;
        if (!prepareServiceReport(kind, path(), source, QDateTime::currentDateTime(), job, refusal))
            return ::testing::AssertionFailure() << refusal.message.toStdString();
        job.outputPath = m_dir.filePath(QStringLiteral("out.xlsx"));
        ReportProgress progress;
        const ReportOutcome out = buildServiceReport(job, progress);
        if (result)
            *result = out;
        if (!out.ok)
            return ::testing::AssertionFailure() << out.message.toStdString();
        QString error;
        if (!book.open(job.outputPath, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }
    QString output() const { return m_dir.filePath(QStringLiteral("out.xlsx")); }

private:
    QTemporaryDir m_dir;
};

// The minute in each time is i % 60 and L is 2500 + i, so every row differs and can be matched to
// its line.
QStringList sensorsLines(int samples)
{
    QStringList lines{kSensorsHeader};
    for (int i = 0; i < samples; ++i) {
        SensorsSample s = sample();
        s.time = QStringLiteral("2024-01-31 07:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
        s.l = 2500 + i;
        lines << s.line();
    }
    return lines;
}

QStringList eventLines(int events)
{
    // This header is unquoted, unlike the one in EventLogEdgeCases, and both forms are accepted.
    QStringList lines{QStringLiteral("Время события;Текст события;Тип события")};
    for (int e = 0; e < events; ++e)
        lines += eventBlock(QStringLiteral("01.02.2024 10:0%1:00").arg(e), QStringLiteral("ПЕРЕГРУЗКА"), QStringLiteral("1.0"));
    return lines;
}

} // namespace

TEST(ServiceWorkbook, SensorsSetReadBackCellByCell)
{
    ReportSet set;
    const QString src = set.write(QStringLiteral("КС-1_Датчики  2024.01.31 10-15-07.csv"), sensorsLines(5));
    set.write(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15-07.csv"), identificationLines());
    set.write(QStringLiteral("КС-1_События  2024.01.31 10-15-07.csv"), eventLines(2));
    WorkbookReader book;
    ASSERT_TRUE(set.build(2, src, book));
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheetNames(), (QStringList{QStringLiteral("Информационная карта"), QStringLiteral("События"),
                                              QStringLiteral("Оперативная информация")}));

    // Sheet 3: five rows from A7, then nothing.
    for (int i = 0; i < 5; ++i) {
        std::vector<CellValue> got;
        // Row 6 counts from zero, so the data starts at Excel row 7, as in A7.
        for (int c = 0; c < kServiceTableColumns; ++c)
            got.push_back(book.cell(3, 6 + i, c));
        std::vector<CellValue> want = sampleRow(QStringLiteral("2024-01-31 07:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                                                QStringLiteral("55.7512, 37.6184"));
        // Only L changes between the samples: (2500 + i) / 100, for example 25.04 for i = 4.
        want[2] = num((2500 + i) / 100.0);
        SCOPED_TRACE(i);
        expectRow(got, want);
    }
    // Zero-based row 10 is Excel row 11, and column 61 is BJ, so nothing is written past the fifth
    // sample.
    EXPECT_EQ(book.lastCell(3).row, 6 + 4);
    EXPECT_EQ(book.lastCell(3).col, 61);
    EXPECT_TRUE(book.cell(3, QStringLiteral("A6")) == txt(QStringLiteral("Дата и время (как в отчете)"))) << "headings kept";
    // The data cells take the style of their template column, which is the same for B and C.
    EXPECT_EQ(book.cellStyle(3, QStringLiteral("B7")), book.cellStyle(3, QStringLiteral("C7")));
    EXPECT_GE(book.cellStyle(3, QStringLiteral("B7")), 0) << "the column's number format";

    // Sheet 1: the card.
    const std::pair<const char *, CellValue> card[] = {
        {"I5", txt(QStringLiteral("Значение 1.1"))}, {"I6", txt(QStringLiteral("Значение 1.2"))},
        {"I7", txt(QStringLiteral("Значение 1.3"))}, {"I10", txt(QStringLiteral("Значение 1.4"))},
        {"I14", txt(QStringLiteral("Значение 2.1"))}, {"I16", txt(QStringLiteral("Значение 2.2"))},
        {"I18", txt(QStringLiteral("Значение 2.5"))}, {"I25", txt(QStringLiteral("2:15:00"))},
        {"I26", num(123.45)}, {"I27", num(98.7)}, {"G32", num(1)}, {"G33", num(2)}, {"G34", num(3)},
        {"G35", num(4)}, {"G36", num(5)}};
    for (const auto &[ref, value] : card)
        EXPECT_TRUE(book.cell(1, QString::fromLatin1(ref)) == value)
            << ref << ": " << book.cell(1, QString::fromLatin1(ref)).toString().toStdString();

    // Sheet 2: two events.
    EXPECT_TRUE(book.cell(2, QStringLiteral("A7")) == txt(QStringLiteral("01.02.2024 10:00:00")));
    EXPECT_TRUE(book.cell(2, QStringLiteral("B8")) == txt(QStringLiteral("ПЕРЕГРУЗКА")));
    EXPECT_TRUE(book.cell(2, QStringLiteral("C7")) == txt(QStringLiteral(" 12,50")));
    EXPECT_TRUE(book.cell(2, QStringLiteral("M8")) == txt(QStringLiteral("Работа")));
    // The event sheet stops after its two rows, Excel rows 7 and 8.
    EXPECT_TRUE(book.cell(2, QStringLiteral("A9")).isEmpty());
}

TEST(ServiceWorkbook, TraceSetWithoutPartnersAndShortFiles)
{
    ReportSet set;
    QStringList trace{QStringLiteral("\"Время\";\"...\"")};
    for (int i = 0; i < 4; ++i)
        trace << traceLine(sample(), QStringLiteral("55.75, 37.61"));
    const QString src = set.write(QStringLiteral("КС-2_Трассировка сообщений.csv"), trace);
    WorkbookReader book;
    ASSERT_TRUE(set.build(1, src, book));
    expectRow([&] {
        std::vector<CellValue> r;
        for (int c = 0; c < kServiceTableColumns; ++c)
            r.push_back(book.cell(3, 9, c));
        return r;
    }(), sampleRow(sample().time, QStringLiteral("55.75, 37.61")));
    // No partners: the card and the event log stay as the template has them.
    EXPECT_TRUE(book.cell(1, QStringLiteral("I25")).isEmpty());
    EXPECT_TRUE(book.cell(1, QStringLiteral("I5")).isEmpty());
    EXPECT_TRUE(book.cell(1, QStringLiteral("A1")) == txt(QStringLiteral("Информационная карта крана")));
    // The template's event sheet ends at zero-based row 5, so no event rows were added.
    EXPECT_EQ(book.lastCell(2).row, 5);

    // Three lines (two samples): the operational sheet stays as the template has it, the card
    // gets zero totals.
    ReportSet shortSet;
    const QString shortSrc = shortSet.write(QStringLiteral("К_Датчики  s.csv"), sensorsLines(2));
    shortSet.write(QStringLiteral("К_Идентификация  s.csv"), identificationLines().mid(0, 13));
    shortSet.write(QStringLiteral("К_События  s.csv"), {QStringLiteral("Время;Текст")});
    WorkbookReader shortBook;
    ASSERT_TRUE(shortSet.build(2, shortSrc, shortBook));
    // With two samples, no data rows are written after the template's last row.
    EXPECT_EQ(shortBook.lastCell(3).row, 5);
    // Zero totals still fill the card, so I25 becomes "0:00:00" and the counters become 0.
    EXPECT_TRUE(shortBook.cell(1, QStringLiteral("I25")) == txt(QStringLiteral("0:00:00")));
    EXPECT_TRUE(shortBook.cell(1, QStringLiteral("G36")) == num(0));
    EXPECT_TRUE(shortBook.cell(1, QStringLiteral("I5")).isEmpty()) << "13 lines: no texts";
    EXPECT_EQ(shortBook.lastCell(2).row, 5) << "an events file without \"Время события\" is ignored";
}

TEST(ServiceWorkbook, ABadValueLeavesNoWorkbookAndKeepsAnOldOne)
{
    ReportSet set;
    QStringList lines = sensorsLines(6);
    // Index 4 is the fifth line of the file, and ";87;" is M, the tenth field, which is where the
    // error points.
    lines[4].replace(QStringLiteral(";87;"), QStringLiteral(";8.7;"));
    const QString src = set.write(QStringLiteral("К_Датчики  s.csv"), lines);
    WorkbookReader book;
    ReportOutcome out;
    EXPECT_FALSE(set.build(2, src, book, &out));
    EXPECT_TRUE(out.message.contains(QStringLiteral("строка 5, столбец 10 (M): \"8.7\" не является целым числом"))) << out.message.toStdString();
    // A failed build leaves no file at the output path.
    EXPECT_FALSE(QFile::exists(set.output()));

    // A file already at the output path must keep its bytes when the next build fails.
    ASSERT_TRUE(writeFileBytes(set.output(), "old"));
    EXPECT_FALSE(set.build(2, src, book));
    EXPECT_EQ(readFileBytes(set.output()), QByteArray("old"));
}

TEST(ServiceWorkbook, LargeFileStreamsIntoTheSheet)
{
    ReportSet set;
    // Twenty thousand rows reach Excel row 20006, and the time minute wraps every 60 lines.
    const int samples = 20000;
    const QString src = set.write(QStringLiteral("К_Датчики  s.csv"), sensorsLines(samples));
    WorkbookReader book;
    ASSERT_TRUE(set.build(2, src, book));
    EXPECT_EQ(book.lastCell(3).row, 6 + samples - 1);
    // Column 2 of the last row is L = (2500 + 19999) / 100 = 224.99.
    EXPECT_TRUE(book.cell(3, 6 + samples - 1, 2) == num((2500 + samples - 1) / 100.0));
    EXPECT_TRUE(book.cell(3, 6 + samples - 1, 61) == txt(QStringLiteral("55.7512, 37.6184")));
    // BJ is the 62nd column, index 61, so the sheet's dimension covers every table column.
    EXPECT_TRUE(book.part(QStringLiteral("xl/worksheets/sheet3.xml")).contains(QByteArray("<dimension ref=\"A1:BJ")));
}
