// The report button's capability: refusals with the Parts' texts, a builder thread whose progress
// reaches the window while the event loop runs, the finished workbook opened, and a window that
// goes away while its builder runs.

#include "base/scrambledtextfile.h"
#include "reports/recorderdumps.h"
#include "reports/ui/recorderreport.h"
#include "reports/workbook.h"
#include "support/testutil.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Holds what a RecorderReport tells its window. Each callback appends to its own list, in the
// order the report calls it.
struct Screen
{
    QStringList statuses, comments, messages, opened;
    QList<int> percents;

    // The four lambdas capture this, so the Screen must outlive every report built from its
    // Window.
    RecorderReport::Window window()
    {
        return {[this](const QString &s) { statuses << s; }, [this](const QString &s) { comments << s; },
                [this](int p) { percents << p; }, [this](const QString &s) { messages << s; }};
    }
};

// A fresh temporary program folder holding the staged templates, rp*.vnt files and VersionRP.ini.
// It is removed with the object.
class ProgramFolder
{
public:
    ProgramFolder()
    {
        const QDir stage(stageDir());
        for (const QString &name : stage.entryList({QStringLiteral("*.xltx"), QStringLiteral("rp*.vnt"),
                                                    QStringLiteral("VersionRP.ini")}, QDir::Files))
            QFile::copy(stage.filePath(name), dir.filePath(name));
    }
    QTemporaryDir dir;
};

} // namespace

TEST(RecorderReportButton, RefusalsShowThePartsTexts)
{
    ProgramFolder folder;
    // a.rps has the wrong extension for both kinds. b.rpk has the right extension but is 300000
    // zero bytes, so it carries no model to pick a library by.
    writeFileBytes(folder.dir.filePath(QStringLiteral("a.rps")), lir90cDump(QStringLiteral("33"), 5));
    writeFileBytes(folder.dir.filePath(QStringLiteral("b.rpk")), QByteArray(300000, '\0'));
    struct Case
    {
        int kind;
        QString file;
        QString status, message;
    };
    // Without a file, only the requested extension differs: kind 3 asks for *.rpk and kind 4 for
    // *.bin. A wrong extension names the format in both the status and the message. The last case
    // only sets a status.
    const Case cases[] = {
        {3, QString(), QStringLiteral("Откройте файл для создания отчета!"), QStringLiteral("Выберите файл *.rpk для создания отчета!")},
        {4, QString(), QStringLiteral("Откройте файл для создания отчета!"), QStringLiteral("Выберите файл *.bin для создания отчета!")},
        {3, QStringLiteral("a.rps"), QStringLiteral("Сохраните файл в формате \".rpk\"!"),
         QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".rpk\"!")},
        {4, QStringLiteral("a.rps"), QStringLiteral("Сохраните файл в формате \".bin\"!"),
         QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".bin\"!")},
        {3, QStringLiteral("b.rpk"), QStringLiteral("Нет библиотеки."), QString()}, // no model in the passport
    };
    for (const Case &c : cases) {
        Screen screen;
        // A new Screen and report for each case, so each list holds only this refusal.
        RecorderReport report(screen.window());
        const QString path = c.file.isEmpty() ? QString() : folder.dir.filePath(c.file);
        // A refusal is decided inside start(): it returns false and has already reported the
        // status and any message.
        EXPECT_FALSE(report.start(c.kind, path, folder.dir.path(), kDefaultScrambleMask));
        EXPECT_EQ(screen.statuses, QStringList{c.status});
        EXPECT_EQ(screen.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // A refused start leaves no builder thread behind.
        EXPECT_FALSE(report.running());
    }
}

TEST(RecorderReportButton, BuildsInABuilderThreadAndOpensTheWorkbook)
{
    ProgramFolder folder;
    const QString dump = folder.dir.filePath(QStringLiteral("кран.rpk"));
    writeFileBytes(dump, lir90cDump(QStringLiteral("33")));
    Screen screen;
    RecorderReport report(screen.window());
    report.setOpener([&](const QString &path) { screen.opened << path; });
    QSignalSpy done(&report, &RecorderReport::finished);
    // start() returns true at once, and the build goes on in the builder thread.
    ASSERT_TRUE(report.start(3, dump, folder.dir.path(), kDefaultScrambleMask));
    EXPECT_TRUE(report.running());
    // While a build runs, a second start() is refused.
    EXPECT_FALSE(report.start(3, dump, folder.dir.path(), kDefaultScrambleMask)); // one at a time
    // waitFor keeps the event loop turning, which is how progress from the builder thread reaches
    // the Screen. finished carries (success, workbook path).
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 120000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    const QString path = done.at(0).at(1).toString();
    // The workbook is saved in an "Отчеты" subfolder, under the dump's base name followed by a
    // space.
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("Отчеты"));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("кран ")));
    EXPECT_EQ(screen.opened, QStringList{path});
    EXPECT_EQ(screen.statuses.last(), QStringLiteral("Отчет создан."));
    // The comment line receives the workbook path with native separators, once.
    EXPECT_EQ(screen.comments, QStringList{QDir::toNativeSeparators(path)});
    for (const QString &s : {QStringLiteral("Запуск MS Excel..."), QStringLiteral("Загрузка данных из файла..."),
                             QStringLiteral("Загрузка перегрузок..."), QStringLiteral("Загрузка КДС..."),
                             QStringLiteral("Загрузка оперативной информации..."), QStringLiteral("Загрузка в MS Excel...")})
        EXPECT_TRUE(screen.statuses.contains(s)) << s.toStdString();
    // Progress is reported often: more than 20 values, one of them 99, and the last is 0, which
    // resets the bar after the build.
    EXPECT_GT(screen.percents.size(), 20);
    EXPECT_TRUE(screen.percents.contains(99));
    EXPECT_EQ(screen.percents.last(), 0);
    // The first passport field, read from the dump, is the model. It also fills B4 of sheet 1.
    EXPECT_EQ(report.passport().value(0), QStringLiteral("ЛИР-90С"));
    WorkbookReader book;
    ASSERT_TRUE(book.open(path));
    EXPECT_TRUE(book.cell(1, QStringLiteral("B4")) == CellValue::str(QStringLiteral("ЛИР-90С")));
}

TEST(RecorderReportButton, FailureInTheThreadIsShownAndNothingIsOpened)
{
    ProgramFolder folder;
    // Without the ОГ-2С template, the kind 4 build fails in the thread when it opens the workbook.
    QFile::remove(folder.dir.filePath(QStringLiteral("Отчет ОГ-2С.xltx")));
    const QString dump = folder.dir.filePath(QStringLiteral("og.bin"));
    writeFileBytes(dump, og2cDump());
    Screen screen;
    RecorderReport report(screen.window());
    report.setOpener([&](const QString &path) { screen.opened << path; });
    QSignalSpy done(&report, &RecorderReport::finished);
    ASSERT_TRUE(report.start(4, dump, folder.dir.path(), kDefaultScrambleMask));
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 60000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    // The failure sets the last status and one message that starts with the same text. The opener
    // is never called.
    EXPECT_EQ(screen.statuses.last(), QStringLiteral("Ошибка открытия книги Microsoft Excel!"));
    ASSERT_EQ(screen.messages.size(), 1);
    EXPECT_TRUE(screen.messages[0].startsWith(QStringLiteral("Ошибка открытия книги Microsoft Excel!")));
    EXPECT_TRUE(screen.opened.isEmpty());
    EXPECT_FALSE(screen.statuses.contains(QStringLiteral("Отчет создан.")));
}

TEST(RecorderReportButton, WindowGoingAwayWhileBuildingLeavesNoWorkbook)
{
    ProgramFolder folder;
    const QString dump = folder.dir.filePath(QStringLiteral("og.bin"));
    writeFileBytes(dump, og2cDump());
    Screen screen;
    // Created on the heap so it can be deleted while its builder still runs.
    auto *report = new RecorderReport(screen.window());
    ASSERT_TRUE(report->start(4, dump, folder.dir.path(), kDefaultScrambleMask));
    delete report;
    // The builder notices, ends without saving and frees itself.
    waitFor([] { return false; }, 1500);
    // After 1500 ms of event loop with no end condition, no .xlsx may exist in "Отчеты" and the
    // Screen must never have been told the report was created.
    EXPECT_TRUE(QDir(folder.dir.filePath(QStringLiteral("Отчеты"))).entryList({QStringLiteral("*.xlsx")}).isEmpty());
    EXPECT_FALSE(screen.statuses.contains(QStringLiteral("Отчет создан.")));
}

TEST(RecorderReportButton, WhatTheUserMustKnowReachesTheWindow)
{
    struct Case
    {
        const char *name;
        int kind;
        QString file;
        QByteArray dump;
        uint8_t mask;
        bool ok;
        QString status;  // the last status starts so
        QString message; // a message contains it
    };
    // Each case states the mask passed to start(), whether finished reports success, the start of
    // the last status and a text the single message contains.
    const Case cases[] = {
        // A "Ключ маски" for the key files: the shipped descriptions still read, and the user is told.
        {"OtherMask", 3, QStringLiteral("кран.rpk"), lir90cDump(QStringLiteral("33"), 5), 0x3C, true,
         QStringLiteral("Отчет создан."), QStringLiteral("встроенным ключом маски")},
        // An ОГ-2С dump of 160 KB ends before both event areas.
        {"ShortDump", 4, QStringLiteral("og.bin"), QByteArray(160 * 1024, '\0'), kDefaultScrambleMask, false,
         QStringLiteral("Отчет не создан: в файле og.bin (163840 байт) нет данных отчета"),
         QStringLiteral("перегрузки (с байта 8390681), оперативные кадры (с байта 8390672)")},
    };
    for (const Case &c : cases) {
        ProgramFolder folder;
        const QString dump = folder.dir.filePath(c.file);
        writeFileBytes(dump, c.dump);
        Screen screen;
        RecorderReport report(screen.window());
        report.setOpener([&](const QString &path) { screen.opened << path; });
        QSignalSpy done(&report, &RecorderReport::finished);
        // Both cases pass start(), so what they check arrives later through finished and the
        // Screen.
        ASSERT_TRUE(report.start(c.kind, dump, folder.dir.path(), c.mask)) << c.name;
        ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 120000)) << c.name;
        EXPECT_EQ(done.at(0).at(0).toBool(), c.ok) << c.name;
        // Only the beginning of the status is compared. On failure, the whole status is printed.
        EXPECT_TRUE(screen.statuses.last().startsWith(c.status)) << c.name << ": " << screen.statuses.last().toStdString();
        ASSERT_EQ(screen.messages.size(), 1) << c.name;
        EXPECT_TRUE(screen.messages[0].contains(c.message)) << c.name << ": " << screen.messages[0].toStdString();
        // The opener runs only for a successful build.
        EXPECT_EQ(screen.opened.size(), c.ok ? 1 : 0) << c.name;
    }
}
