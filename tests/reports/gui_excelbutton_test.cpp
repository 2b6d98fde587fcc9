// The report button Image_Excel in the station: an opened .bin/.rpk dump becomes the same workbook
// `vnt-report xlsx` makes, with its status texts in the status line; without a file the button's
// refusal is shown.

#include "app/ui/vnt_main.h"
#include "base/textcodec.h"
#include "reports/recorderdumps.h"
#include "reports/rptwindow.h"
#include "reports/workbook.h"
#include "support/testutil.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

class ExcelButton : public test::RptWindowTest
{
protected:
    void fillProgramDir() override
    {
        // "errks2с.vnt" is written with a Cyrillic letter, so it goes through QStringLiteral,
        // while "grfks2c.vnt" is plain Latin.
        test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                         "html/index.html"});
        const QDir stage(test::stageDir());
        // Copies every report template, rp*.vnt file and VersionRP.ini from the stage directory
        // into the program folder, so the report button can find its templates. The results of
        // QFile::copy are not checked.
        for (const QString &name : stage.entryList({QStringLiteral("*.xltx"), QStringLiteral("rp*.vnt"),
                                                    QStringLiteral("VersionRP.ini")}, QDir::Files))
            QFile::copy(stage.filePath(name), dir.filePath(name));
    }
};

} // namespace

TEST_F(ExcelButton, OpenedDumpsBecomeWorkbooks)
{
    struct Case
    {
        QString file;
        int kind;
        QByteArray bytes;
        const char *cell;
        CellValue value;
    };
    // Each case gives a dump file, the report kind passed to window(), the dump's bytes and one
    // cell on sheet 1 that the saved workbook must hold.
    const Case cases[] = {
        {QStringLiteral("og.bin"), 4, test::og2cDump(), "B6", CellValue::num(4242)},
        {QStringLiteral("кран.rpk"), 3, test::lir90cDump(QStringLiteral("33"), 300), "B16", CellValue::num(123456)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // opened is shared by both cases. Clearing it makes opened[0] the workbook of this case
        // alone.
        opened.clear();
        const QString dump = dir.filePath(c.file);
        ASSERT_TRUE(test::writeFileBytes(dump, c.bytes));
        auto w = window(dump, c.kind);
        // clickExcel waits up to 120000 ms for the button's build to finish before the workbook is
        // read.
        ASSERT_TRUE(clickExcel(*w, w->recorderReport(), 120000));
        WorkbookReader book;
        ASSERT_TRUE(book.open(opened[0]));
        EXPECT_TRUE(book.cell(1, QString::fromLatin1(c.cell)) == c.value);
        // The window is closed before the next case builds its own.
        w->close();
    }
}

TEST_F(ExcelButton, WithoutAFileTheButtonAsksForOne)
{
    // The settings are written in CP1251 with \r\n line endings before window() is called, so the
    // station opens in that mode and report type with no dump open.
    test::writeFileBytes(dir.filePath(QStringLiteral("VNT.ini")),
                         toCp1251(QStringLiteral("[Настройки]\r\nАктивный режим=4\r\nТип отчета=4\r\n")));
    // An empty path with kind 0 leaves the button nothing to build from.
    auto w = window(QString(), 0);
    w->Image_ExcelClick();
    EXPECT_EQ(text(w.get(), "Label_Status"), QStringLiteral("Откройте файл для создания отчета!"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Выберите файл *.bin для создания отчета!")});
    EXPECT_TRUE(opened.isEmpty());
}
