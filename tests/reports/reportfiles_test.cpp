/*
 * Tests the helpers that name, place, write and read report CSV files. The stamp text always
 * begins with a space, and each report kind adds its own word after the object name. Paths always
 * land in an "Отчеты" folder under the given root, and the object name is reduced to one file-name
 * component. Partner files are found by swapping only the kind word in the file name. Files are
 * written in Windows-1251 with CR LF endings, and read back by splitting lines per report kind and
 * by a strict 32-bit integer parser.
 */
#include "base/textcodec.h"
#include "reports/reportfiles.h"
#include "support/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

// The stamp keeps its own leading space, so the joined name shows two spaces after the kind word.
TEST(ReportFileNames, StampedAndWialonNames)
{
    // Seconds of 7 let the Seconds and Minutes stamps differ visibly ("10-15-07" against "10-15").
    const QDateTime t(QDate(2024, 1, 31), QTime(10, 15, 7));
    const QString sec = reportTimeStamp(t, StampPrecision::Seconds);
    EXPECT_EQ(sec, QStringLiteral(" 2024.01.31 10-15-07"));
    EXPECT_EQ(reportTimeStamp(t, StampPrecision::Minutes), QStringLiteral(" 2024.01.31 10-15"));
    // The name is built as object, "_", kind word, a space, then the stamp, for example
    // "КС-45717_Датчики" plus "  2024.01.31 10-15-07".
    EXPECT_EQ(reportFilePath("/p", QStringLiteral("КС-45717"), ReportKind::Sensors, sec),
              QStringLiteral("/p/Отчеты/КС-45717_Датчики  2024.01.31 10-15-07.csv"));
    EXPECT_EQ(reportFilePath("/p", QStringLiteral("КС-45717"), ReportKind::Identification, sec),
              QStringLiteral("/p/Отчеты/КС-45717_Идентификация  2024.01.31 10-15-07.csv"));
    EXPECT_EQ(reportFilePath("/p", QStringLiteral("КС"), ReportKind::Events, sec),
              QStringLiteral("/p/Отчеты/КС_События  2024.01.31 10-15-07.csv"));
    // The quoted table name loses its quotes and everything up to its first dot before it is used
    // as the suffix word.
    EXPECT_EQ(wialonTableFilePath("/p", QStringLiteral("КС"), QStringLiteral("\"Э90С.Трассировка сообщений\"")),
              QStringLiteral("/p/Отчеты/КС_Трассировка сообщений.csv"));
    // The custom fields file takes no stamp even though one is passed.
    EXPECT_EQ(reportFilePath("/p", QStringLiteral("КС"), ReportKind::CustomFields, sec),
              QStringLiteral("/p/Отчеты/КС_Произвольные поля.csv"));
}

TEST(ReportFileNames, ObjectNameCannotLeaveTheReportsFolder)
{
    const QString path = reportFilePath("/p", QStringLiteral("../../etc/x\\y:*?\"<>|\x01"), ReportKind::Sensors,
                                        QStringLiteral(" 2024.01.31 10-15"));
    EXPECT_EQ(path, QStringLiteral("/p/Отчеты/..-..-etc-x-y--------_Датчики  2024.01.31 10-15.csv"));
    // An empty object name becomes "-", and the "/" in a table name is replaced the same way.
    EXPECT_EQ(wialonTableFilePath("/p", QString(), QStringLiteral("a/b")), QStringLiteral("/p/Отчеты/-_a-b.csv"));
}

TEST(ReportFileNames, PartnersDifferOnlyInTheSuffixWordOfTheFileName)
{
    // Each row holds a path function with one input path and the path it must return.
    struct Row { QString (*fn)(const QString &); QString in; QString out; };
    const Row rows[] = {
        {identificationPathOfSensors, QStringLiteral("/r/КС_Датчики  2024.01.31 10-15.csv"),
         QStringLiteral("/r/КС_Идентификация  2024.01.31 10-15.csv")},
        // A folder whose name holds the word keeps it.
        {identificationPathOfSensors, QStringLiteral("/r_Датчики/КС_Датчики .csv"),
         QStringLiteral("/r_Датчики/КС_Идентификация .csv")},
        {customFieldsPathOfTrace, QStringLiteral("C:\\r\\КС_Трассировка сообщений.csv"),
         QStringLiteral("C:\\r\\КС_Произвольные поля.csv")},
        {eventsPathOfIdentification, QStringLiteral("/r/КС_Идентификация  2024.csv"),
         QStringLiteral("/r/КС_События  2024.csv")},
        {eventsPathOfCustomFields, QStringLiteral("/r/КС_Произвольные поля.csv"), QStringLiteral("/r/КС_События.csv")},
    };
    // The input path is streamed with a failure so the row that broke can be told apart.
    for (const Row &r : rows)
        EXPECT_EQ(r.fn(r.in), r.out) << r.in.toStdString();
    // The crane name is the file name's part before "_", without the folder.
    EXPECT_EQ(craneNameOfPath(QStringLiteral("/r/КС-45717_Датчики .csv")), QStringLiteral("КС-45717"));
    // When the file name has no "_", the whole file name with its extension comes back, even
    // though the folder holds one.
    EXPECT_EQ(craneNameOfPath(QStringLiteral("/r_x/dump.rps")), QStringLiteral("dump.rps"));
}

TEST(ReportFileNames, WrittenInWindows1251WithCrLfIntoANewFolder)
{
    // The fresh temporary folder has no "Отчеты" subfolder, so the write must create it.
    QTemporaryDir dir;
    const QString path = reportFilePath(dir.path(), QStringLiteral("КС"), ReportKind::Identification,
                                        QStringLiteral(" 2024.01.31 10-15"));
    ASSERT_TRUE(writeReportFile(path, {QStringLiteral("\"Имя\";\"Значение\";"), QStringLiteral("1.1 Марка крана;КС")}));
    // Every line, including the last one, ends in CR LF, and the Cyrillic text must match its
    // Windows-1251 bytes.
    EXPECT_EQ(test::readFileBytes(path),
              toCp1251(QStringLiteral("\"Имя\";\"Значение\";\r\n1.1 Марка крана;КС\r\n")));
}

// Trace lines drop the quotes and turn a quoted "0.00" into "0", while an unquoted 0.00 stays as
// it is. Sensors lines turn ISO "T" and "Z" into spaces. A trailing ";" adds no empty field in any
// kind, and "" or an empty pair of quotes gives no fields.
TEST(ReportLines, SplittingPerKind)
{
    struct Row { const char *line; ReportLineKind kind; QStringList fields; };
    const Row rows[] = {
        {"\"a\";\"0.00\";0.00;\"1\"", ReportLineKind::Trace, {"a", "0", "0.00", "1"}},
        {"\"0.00\"\"0.00\"", ReportLineKind::Trace, {"00"}},
        {"2024-01-31T07:15:00Z;5;", ReportLineKind::Sensors, {"2024-01-31 07:15:00 ", "5"}},
        {"\"2024-01-31 07:15:00\";\"0.00\"", ReportLineKind::Sensors, {"2024-01-31 07:15:00", "0.00"}},
        {"a;;b;", ReportLineKind::Plain, {"a", "", "b"}},
        {";", ReportLineKind::Plain, {""}},
        {"\"\"", ReportLineKind::Plain, {}},
        {"", ReportLineKind::Plain, {}},
    };
    // Every line is ASCII, so fromLatin1 gives the same text as any decoding would.
    for (const Row &r : rows)
        EXPECT_EQ(splitReportLine(QString::fromLatin1(r.line), r.kind), r.fields) << r.line;
}

// Only an optional sign, digits and surrounding spaces are accepted, with leading zeros allowed,
// and the value must fit in a 32-bit signed integer.
TEST(ReportLines, StrictIntegers)
{
    struct Row { const char *text; bool ok; qint64 value; };
    const Row rows[] = {
        {"0", true, 0}, {"2056", true, 2056}, {"-1000", true, -1000}, {"+7", true, 7}, {" 12 ", true, 12},
        // A 32-bit signed integer; anything longer is a bad field, not its value modulo 2^64.
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483648LL}, {"000000000000000000065535", true, 65535},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"18446744073709551617", false, 0},
        {"99999999999999999999999999999999", false, 0},
        {"", false, 0}, {" ", false, 0}, {"-", false, 0}, {"1.5", false, 0}, {"0.00", false, 0},
        {"1e3", false, 0}, {"0x10", false, 0}, {"12a", false, 0}, {"1 2", false, 0},
    };
    for (const Row &r : rows) {
        // The value is checked only on success, so nothing is required of v after a failure.
        qint64 v = -99;
        EXPECT_EQ(parseReportInteger(QByteArrayView(r.text), &v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
        }
    }
}
