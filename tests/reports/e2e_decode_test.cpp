// vnt-report decode as a user runs it: generated files of every kind, exact CSV on stdout, the
// exit codes and the messages on stderr.
#include "base/textcodec.h"
#include "reportfixtures.h"
#include "support/programs.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::fixtures;

namespace {

// Runs the staged vnt-report with the decode subcommand in dir. TZ is pinned so that the times
// printed on stdout do not depend on the machine's zone.
test::ProgramRun decode(const QString &dir, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In POSIX TZ notation MSK-3 is three hours east of UTC. The expected rows rely on it:
    // 2024-01-31T07:15:00Z prints as 10:15:00, and an unzoned 21:00:00 on the 31st prints as
    // 01.02.2024 00:00:00.
    env.insert("TZ", "MSK-3");
    return test::runProgram(test::stagedProgram(QStringLiteral("vnt-report")), QStringList{"decode"} + args, dir, env, 60000);
}

// The first line decode prints for every kind. It is the whole output when no frame is valid, as
// in the --kind 3 row and the header-only sensors file.
const QByteArray kHeader = "frame;time;L;R;Q;G;V;AL;P;KOC_hi;KOC_lo;N;GH;M;DV_lo;DV_hi;VR_lo;VR_hi;ERR;CNT;coords\n";

// Each test writes its inputs into the temporary directory. The program runs with that directory
// as its working directory, so files are passed by bare name.
class DecodeProgram : public ::testing::Test
{
protected:
    // A failed write is reported but does not stop the test. Most callers ignore the returned path
    // and pass only the name.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(DecodeProgram, EveryKindPrintsItsValidFrames)
{
    LirValues v;
    v.L = -1000;
    v.AL = 4500;
    v.M = 95;
    v.ERR = 7;
    // Builds the filler for dump32. Even slots return false, so only odd frame numbers reach
    // stdout. bcdTime picks lirTime or og2cTime for the same 31.01.24 14:30:n, and both must
    // decode to the same row. bcdTime is captured by value because the inner lambda outlives the
    // call of everyOther.
    auto everyOther = [&](bool bcdTime) {
        return [&, bcdTime](int n, Record32 &r) {
            if (n % 2 == 0)
                return false; // erased slots
            r = record32(bcdTime ? lirTime(31, 1, 24, 14, 30, n) : og2cTime(31, 1, 24, 14, 30, n), v);
            return true;
        };
    };
    // Six slots give frames 1, 3 and 5; the four-slot files give frames 1 and 3. The Cyrillic name
    // checks that such names are opened.
    write("a.rpk", dump32(6, 0, everyOther(true)));
    write(QStringLiteral("б.rps"), dump32(4, 32800, everyOther(true)));
    write("c.bin", dump32(4, 0, everyOther(false)));
    // Arguments run day, month, year, hour, minute, second, matching the expected 01.02.2024
    // 03:04:06. Only frames 1 and 3 are expected; record 2 carries year 0.
    QList<Record26> recs = {ogm240Record(1, 2, 24, 3, 4, 5), ogm240Record(1, 2, 24, 3, 4, 6), ogm240Record(1, 2, 0, 3, 4, 7),
                            ogm240Record(1, 2, 24, 3, 4, 8)};
    recs[1][7] = 0x8A; // L 10 m, code 13
    write("d.lgk", ogm240File("OGM240-14", "K", 200, 4, recs));
    // Values 10..230 map onto columns out of order. In the expected row the 13th value (130) lands
    // in AL, the 14th (140) in P and the 23rd (230) in CNT.
    QStringList s23;
    for (int i = 1; i <= 23; ++i)
        s23 << QString::number(i * 10);
    // CP1251 with CRLF and a blank line between rows. The blank line still counts, so the second
    // data row is frame 3, not 2. The second row has a quoted time without a zone and empty
    // coordinates. The coordinates of the first row come out joined as "55.75, 37.62".
    write(QStringLiteral("К_Датчики  2024.csv"),
          toCp1251(kSensorsHeader + "\r\n" + sensorsLine("2024-01-31T07:15:00Z", s23, "55.75", "37.62") + "\r\n\r\n" +
                   sensorsLine("\"2024-01-31 21:00:00\"", s23, "", "") + "\r\n"));
    // UTF-8 with a BOM and LF endings. The time is printed unshifted (10:15:07 stays 10:15:07) and
    // the coordinates keep their original "55.75,37.62". The 14 values are reordered, e.g. value 5
    // lands in AL and value 2 in DV_lo.
    write(QStringLiteral("К_Трассировка сообщений.csv"),
          "\xEF\xBB\xBF" + (QStringLiteral("Время\n") +
                            traceLine(QStringLiteral("31.01.2024 10:15:07"),
                                      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "0.00", "12", "13", "14"},
                                      QStringLiteral("55.75,37.62")) + "\n").toUtf8());

    // The expected row of frame n with the seconds padded to two digits, e.g. n = 3 gives
    // 14:30:03.
    auto lir = [](int n) {
        return QStringLiteral("%1;31.01.2024 14:30:%2;-1000;0;0;0;0;4500;0;8;0;0;0;95;0;0;0;0;7;;\n")
            .arg(n)
            .arg(n, 2, 10, QChar('0'))
            .toUtf8();
    };
    struct Row { QString file; QStringList extra; QByteArray expected; };
    const Row rows[] = {
        {"a.rpk", {}, kHeader + lir(1) + lir(3) + lir(5)},
        {QStringLiteral("б.rps"), {}, kHeader + lir(1) + lir(3)},
        {"c.bin", {}, kHeader + lir(1) + lir(3)},
        {"c.bin", {"--kind", "3"}, kHeader}, // read as a ЛИР .rps: everything lies past the end
        {"d.lgk", {}, kHeader + "1;01.02.2024 03:04:06;1000;0;0;0;0;0;0;255;0;0;0;0;0;0;0;0;13;;\n"
                                "3;01.02.2024 03:04:08;0;0;0;0;0;0;0;255;0;0;0;0;0;0;0;0;0;;\n"},
        {QStringLiteral("К_Датчики  2024.csv"), {},
         kHeader + "1;31.01.2024 10:15:00;10;20;30;40;50;130;140;0;60;70;80;90;100;0;110;0;120;230;55.75, 37.62\n"
                   "3;01.02.2024 00:00:00;10;20;30;40;50;130;140;0;60;70;80;90;100;0;110;0;120;230;\n"},
        {QStringLiteral("К_Трассировка сообщений.csv"), {},
         kHeader + "1;31.01.2024 10:15:07;1;7;8;9;10;5;6;0;0;12;13;14;2;0;3;0;4;;55.75,37.62\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        // row.extra is appended after the file name, so options follow the file.
        const test::ProgramRun r = decode(dir.path(), QStringList{row.file} << row.extra);
        EXPECT_EQ(r.code, 0) << r.errText().toStdString();
        EXPECT_EQ(r.out, row.expected);
    }
}

TEST_F(DecodeProgram, BadInputAndUsage)
{
    QStringList s23;
    // All zero values, so the only bad field is the one set below.
    for (int i = 0; i < 23; ++i)
        s23 << QStringLiteral("0");
    QStringList bad = s23;
    // Index 12 is column 14 of the file, because the time is column 1 and value 0 is column 2.
    bad[12] = QStringLiteral("1.5"); // AL
    write(QStringLiteral("К_Датчики .csv"), toCp1251(kSensorsHeader + "\r\n" + sensorsLine("2024-01-31 07:15:00", s23, "", "") +
                                                    "\r\n" + sensorsLine("2024-01-31 07:15:01", bad, "", "") + "\r\n" +
                                                    sensorsLine("2024-01-31 07:15:02", s23, "", "") + "\r\n"));
    // Exit 3. Stdout keeps the frame before the bad record but not the valid record after it, so
    // decoding stops at the first bad value.
    const test::ProgramRun r = decode(dir.path(), {QStringLiteral("К_Датчики .csv")});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, kHeader + "1;31.01.2024 10:15:00;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;\n");
    EXPECT_TRUE(r.errText().contains(QStringLiteral("строка 3 (запись № 2), столбец 14 (AL): \"1.5\""))) << r.errText().toStdString();

    // A header-only file exits 0, prints just the header and explains on stderr that the chosen
    // period holds no data.
    write(QStringLiteral("П_Датчики .csv"), toCp1251(kSensorsHeader + "\r\n"));
    const test::ProgramRun period = decode(dir.path(), {QStringLiteral("П_Датчики .csv")});
    EXPECT_EQ(period.code, 0);
    EXPECT_EQ(period.out, kHeader);
    EXPECT_TRUE(period.errText().contains(QStringLiteral("за выбранный период")));

    // Usage errors exit 2 and missing inputs exit 1, with nothing on stdout. x.bin with --kind 9
    // fails on the kind (code 2) although the file does not exist, so the option check comes
    // before the file lookup.
    struct Row { QStringList args; int code; const char *err; };
    const Row rows[] = {
        {{"nothing.bin"}, 1, "не найден"},
        {{"."}, 2, "--kind"},
        {{".", "--kind", "3"}, 1, "папка"},
        {{"x.bin", "--kind", "9"}, 2, "--kind"},
        {{}, 2, "укажите файл"},
    };
    for (const Row &row : rows) {
        const test::ProgramRun e = decode(dir.path(), row.args);
        EXPECT_EQ(e.code, row.code) << row.args.join(' ').toStdString();
        EXPECT_TRUE(e.out.isEmpty());
        EXPECT_TRUE(e.errText().contains(QString::fromUtf8(row.err))) << e.errText().toStdString();
    }
    // Help goes to stdout with exit 0 and lists the same columns as kHeader.
    const test::ProgramRun help = decode(dir.path(), {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("frame;time;L;R;Q;G;V;AL;P;KOC_hi;KOC_lo;N;GH;M;DV_lo;DV_hi;VR_lo;VR_hi;ERR;CNT;coords"));
}
