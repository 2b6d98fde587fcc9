// `vnt-report xlsx REPORT.csv` end to end: a sensors set and a Wialon trace set through the staged
// template, read back cell by cell; files it must refuse exit non-zero and write nothing; one
// workbook is opened by LibreOffice where it is installed.

#include "reports/servicefixtures.h"
#include "reports/servicereport.h"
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

// Unlike decode, no working directory or environment is passed, so every path given is absolute.
ProgramRun runXlsx(const QStringList &args)
{
    return runProgram(stagedProgram(QStringLiteral("vnt-report")), QStringList{QStringLiteral("xlsx")} + args);
}

// A temporary folder that serves as both the program folder and the place for reports. The staged
// service template is copied in; if that copy fails, the later builds fail.
class Folder
{
public:
    Folder()
    {
        QFile::copy(QDir(stageDir()).filePath(serviceReportTemplateName()), m_dir.filePath(serviceReportTemplateName()));
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString write(const QString &name, const QStringList &lines) const
    {
        EXPECT_TRUE(writeReportFile(file(name), lines));
        return file(name);
    }
    // --program-dir points at the folder so the template is found there. The workbook goes to
    // out.xlsx unless another name is given.
    ProgramRun build(const QString &report, const QString &out = QStringLiteral("out.xlsx")) const
    {
        return runXlsx({report, QStringLiteral("-o"), file(out), QStringLiteral("--program-dir"), path()});
    }

private:
    QTemporaryDir m_dir;
};

// One sample a minute from 07:00Z. AL 4500 + i appears on sheet 3 as (4500 + i) / 100, e.g. i = 4
// gives 45.04. L 1250 appears as 12.5, and KOC 0x0203 sets one bit column from each byte.
SensorsSample sampleAt(int i)
{
    SensorsSample s;
    s.time = QStringLiteral("2024-01-31T07:%1:00Z").arg(i, 2, 10, QLatin1Char('0'));
    s.al = 4500 + i;
    s.l = 1250;
    s.koc = 0x0203;
    s.m = 64;
    s.to = 135;
    s.c255 = 9;
    return s;
}

} // namespace

TEST(ServiceXlsx, SensorsAndTraceSets)
{
    {
        SCOPED_TRACE("sensors");
        Folder dir;
        // Six samples fill zero-based rows 6..11, i.e. sheet rows 7..12, which is why A13 must be
        // empty.
        QStringList lines{kSensorsHeader};
        for (int i = 0; i < 6; ++i)
            lines << sampleAt(i).line();
        // The identification file shares the prefix and timestamp of the sensors file. The events
        // file with the same stem is absent, and stderr has to name it.
        const QString src = dir.write(QStringLiteral("КС-1_Датчики  2024.01.31 10-15-07.csv"), lines);
        dir.write(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15-07.csv"), identificationLines());
        const ProgramRun r = dir.build(src);
        ASSERT_EQ(r.code, 0) << r.errText().toStdString();
        // On success stdout carries only the written path, in native separators.
        EXPECT_EQ(r.outText().trimmed(), QDir::toNativeSeparators(dir.file(QStringLiteral("out.xlsx"))));
        EXPECT_TRUE(r.errText().contains(QStringLiteral("КС-1_События  2024.01.31 10-15-07.csv"))) << "the missing partner is named";
        EXPECT_FALSE(r.errText().contains(QStringLiteral("MS Excel"))) << r.errText().toStdString();
        EXPECT_FALSE(r.errText().contains(QLatin1Char('%'))) << "into a pipe: the stages only, no percentages";
        WorkbookReader book;
        ASSERT_TRUE(book.open(dir.file(QStringLiteral("out.xlsx"))));
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(book.cell(3, 6 + i, 0) == CellValue::str(sampleAt(i).time));
            EXPECT_TRUE(book.cell(3, 6 + i, 1) == CellValue::num((4500 + i) / 100.0));
        }
        EXPECT_TRUE(book.cell(3, QStringLiteral("C7")) == CellValue::num(12.5));
        EXPECT_TRUE(book.cell(3, QStringLiteral("Y7")) == CellValue::num(1)) << "KOC high byte 0x02, bit 1";
        EXPECT_TRUE(book.cell(3, QStringLiteral("AH7")) == CellValue::num(1)) << "KOC low byte 0x03, bit 0";
        EXPECT_TRUE(book.cell(3, QStringLiteral("A13")).isEmpty());
        EXPECT_TRUE(book.cell(1, QStringLiteral("I25")) == CellValue::str(QStringLiteral("2:15:00")));
        EXPECT_TRUE(book.cell(1, QStringLiteral("G36")) == CellValue::num(9));
        EXPECT_TRUE(book.cell(1, QStringLiteral("I14")) == CellValue::str(QStringLiteral("Значение 2.1")));
        EXPECT_EQ(book.lastCell(2).row, 5) << "no events file: the event log stays as the template has it";
    }
    {
        SCOPED_TRACE("trace");
        Folder dir;
        // A trace set: quoted header, coordinates taken as given. The events file is present this
        // time, so sheet 2 is filled.
        QStringList lines{QStringLiteral("\"Время\";\"Сообщение\"")};
        for (int i = 0; i < 4; ++i)
            lines << traceLine(sampleAt(i), QStringLiteral("55.75, 37.61"));
        const QString src = dir.write(QStringLiteral("КС-2_Трассировка сообщений.csv"), lines);
        QStringList events{QStringLiteral("Время события;Текст события;Тип события")};
        events += eventBlock(QStringLiteral("01.02.2024 10:00:00"), QStringLiteral("ОГРАНИЧЕНИЕ"), QStringLiteral("0.0"));
        dir.write(QStringLiteral("КС-2_События.csv"), events);
        const ProgramRun r = dir.build(src);
        ASSERT_EQ(r.code, 0) << r.errText().toStdString();
        WorkbookReader book;
        ASSERT_TRUE(book.open(dir.file(QStringLiteral("out.xlsx"))));
        // Four trace lines occupy rows 7..10, so B10 is the fourth sample: 4503 / 100 = 45.03.
        EXPECT_TRUE(book.cell(3, QStringLiteral("B10")) == CellValue::num(45.03));
        EXPECT_TRUE(book.cell(3, QStringLiteral("BJ10")) == CellValue::str(QStringLiteral("55.75, 37.61")));
        EXPECT_TRUE(book.cell(1, QStringLiteral("I25")).isEmpty()) << "no custom fields: the card stays as the template";
        EXPECT_TRUE(book.cell(2, QStringLiteral("B7")) == CellValue::str(QStringLiteral("ОГРАНИЧЕНИЕ")));
        EXPECT_TRUE(book.cell(2, QStringLiteral("M7")) == CellValue::str(QStringLiteral("Настройка")));
    }
}

TEST(ServiceXlsx, RefusedFilesWriteNothing)
{
    Folder dir;
    QStringList lines{kSensorsHeader};
    for (int i = 0; i < 5; ++i)
        lines << sampleAt(i).line();
    const QString txt = dir.write(QStringLiteral("К_Датчики  s.txt"), lines);
    QStringList bad = lines;
    bad[3].replace(QStringLiteral(";64;"), QStringLiteral(";6x;"));
    const QString badSrc = dir.write(QStringLiteral("К_Датчики  bad.csv"), bad);
    struct Case
    {
        const char *what;
        QString file;
        QString message;
    } cases[] = {
        {"not .csv", txt, QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".csv\"!")},
        {"missing", dir.file(QStringLiteral("нет_Датчики  s.csv")), QStringLiteral("Выберите файл для создания отчета!")},
        {"no report word", dir.write(QStringLiteral("данные.csv"), lines), QStringLiteral("Файл не содержит данных о работе крана!")},
        {"a non-integer", badSrc, QStringLiteral("строка 4, столбец 10 (M): \"6x\" не является целым числом")},
        // A dump's extension wins over the word in its name: the recorder report refuses it.
        {"a dump named with the word", dir.file(QStringLiteral("К_Датчики.rpk")), QStringLiteral("Файл не найден.")},
    };
    // Every refusal exits 1 and prints nothing on stdout. Neither out.xlsx nor an Отчеты folder
    // may appear.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = dir.build(c.file);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.errText().contains(c.message)) << r.errText().toStdString();
        EXPECT_TRUE(r.outText().isEmpty());
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out.xlsx"))));
        EXPECT_FALSE(QDir(dir.file(QStringLiteral("Отчеты"))).exists());
    }
}

TEST(ServiceXlsx, OpensInLibreOffice)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The check needs soffice on PATH and is skipped without it.
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice (package libreoffice-calc-nogui) is not installed: the LibreOffice check is skipped";
    Folder dir;
    QStringList lines{kSensorsHeader};
    for (int i = 0; i < 5; ++i)
        lines << sampleAt(i).line();
    const QString src = dir.write(QStringLiteral("КС-9_Датчики  s.csv"), lines);
    dir.write(QStringLiteral("КС-9_Идентификация  s.csv"), identificationLines());
    ASSERT_EQ(dir.build(src).code, 0);
    // A throwaway user profile, so the conversion neither reads nor changes the user's own
    // LibreOffice profile.
    QTemporaryDir profile;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // The first sheet: the information card.
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                      QStringLiteral("--outdir"), dir.path(), dir.file(QStringLiteral("out.xlsx"))});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString text = QString::fromUtf8(readFileBytes(dir.file(QStringLiteral("out.csv"))));
    ASSERT_FALSE(text.isEmpty()) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Информационная карта крана"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Значение 1.1")));
    EXPECT_TRUE(text.contains(QStringLiteral("2:15:00")));

    // The streamed operational sheet (filter option 12 picks sheet 3), values as stored.
    QProcess p3;
    p3.setWorkingDirectory(dir.path());
    p3.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                       QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,3"),
                       QStringLiteral("--outdir"), dir.path(), dir.file(QStringLiteral("out.xlsx"))});
    ASSERT_TRUE(p3.waitForFinished(180000));
    // LibreOffice names a per-sheet export after the sheet, hence out-Оперативная информация.csv.
    // Lines are split on LF with an optional CR.
    const QStringList rows = QString::fromUtf8(readFileBytes(dir.file(QStringLiteral("out-Оперативная информация.csv"))))
                                 .split(QRegularExpression(QStringLiteral("\\r?\\n")));
    ASSERT_GT(rows.size(), 10) << p3.readAllStandardError().toStdString();
    // Line index 6 is the first sample, matching row 7 read back earlier. Stored values print
    // unformatted: 4500 / 100 as 45, L as 12.5. Line index 10 is the fifth sample, 45.04.
    EXPECT_TRUE(rows[6].startsWith(QStringLiteral("2024-01-31T07:00:00Z,45,12.5,0,0,0,64,0,0,0,"))) << rows[6].toStdString();
    EXPECT_TRUE(rows[10].startsWith(QStringLiteral("2024-01-31T07:04:00Z,45.04,"))) << rows[10].toStdString();
    EXPECT_TRUE(rows[10].endsWith(QStringLiteral(",\"55.7512, 37.6184\""))) << rows[10].toStdString();
}
