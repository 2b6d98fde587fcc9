// The report button Image_Excel in the station with a service report open in the RPT mode: a
// sensors report and a Wialon trace become the service workbook, saved in "Отчеты" and opened;
// without a file the button asks for one.

#include "app/ui/vnt_main.h"
#include "base/textcodec.h"
#include "reports/servicefixtures.h"
#include "reports/rptwindow.h"
#include "reports/servicereport.h"
#include "reports/workbook.h"
#include "support/testutil.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// The fixture stages only the KS-90 data files, the start page and the service report template,
// under the name serviceReportTemplateName() returns, so test and code agree on it.
class ServiceExcel : public RptWindowTest
{
protected:
    void fillProgramDir() override
    {
        copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "html/index.html"});
        QFile::copy(QDir(stageDir()).filePath(serviceReportTemplateName()), dir.filePath(serviceReportTemplateName()));
    }
};

} // namespace

TEST_F(ServiceExcel, OpenedReportsBecomeWorkbooks)
{
    // One sample is repeated in every row. Its al of 4512 is expected in sheet 3 B11 as 45.12, and
    // its to of 135 is the sample behind the 2:15:00 expected in sheet 1 I25.
    SensorsSample s;
    s.al = 4512;
    s.to = 135;
    // Both files begin with a header line and then hold five rows of the same sample. The trace
    // rows add a coordinate pair.
    QStringList sensors{kSensorsHeader}, trace{QStringLiteral("\"Время\";\"...\"")};
    for (int i = 0; i < 5; ++i) {
        sensors << s.line();
        trace << traceLine(s, QStringLiteral("55.75, 37.61"));
    }
    QStringList ident = identificationLines();
    // Row 9 of the identification lines is replaced so that sheet 1 I14 reads ЛИР-90С.
    ident[9] = QStringLiteral("2.1 Тип и модификация ограничителя;ЛИР-90С;");
    struct Case
    {
        QString file, partner;
        QStringList lines;
        // Each report file is written next to a partner file with the same prefix that holds the
        // identification lines. The sensors report uses kind 2, the trace kind 1.
        int kind;
    } cases[] = {
        {QStringLiteral("КС-1_Датчики  2024.01.31 10-15-07.csv"), QStringLiteral("КС-1_Идентификация  2024.01.31 10-15-07.csv"),
         sensors, 2},
        {QStringLiteral("КС-2_Трассировка сообщений.csv"), QStringLiteral("КС-2_Произвольные поля.csv"), trace, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // opened is cleared so that opened[0] belongs to the current case.
        opened.clear();
        ASSERT_TRUE(writeReportFile(dir.filePath(c.file), c.lines));
        ASSERT_TRUE(writeReportFile(dir.filePath(c.partner), ident));
        auto w = window(dir.filePath(c.file), c.kind);
        // The service build gets up to 60000 ms.
        ASSERT_TRUE(clickExcel(*w, w->serviceReport(), 60000));
        WorkbookReader book;
        ASSERT_TRUE(book.open(opened[0]));
        EXPECT_TRUE(book.cell(3, QStringLiteral("B11")) == CellValue::num(45.12));
        EXPECT_TRUE(book.cell(1, QStringLiteral("I14")) == CellValue::str(QStringLiteral("ЛИР-90С")));
        EXPECT_TRUE(book.cell(1, QStringLiteral("I25")) == CellValue::str(QStringLiteral("2:15:00")));
        // A successful build shows no message. Any that appear are joined into the failure text.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        w->close();
    }
}

TEST_F(ServiceExcel, WithoutAFileTheButtonAsksForOne)
{
    // Same setup as the recorder test, but report type 2, so the refusal text names no extension.
    writeFileBytes(dir.filePath(QStringLiteral("VNT.ini")),
                   toCp1251(QStringLiteral("[Настройки]\r\nАктивный режим=4\r\nТип отчета=2\r\n")));
    auto w = window(QString(), 0);
    w->Image_ExcelClick();
    EXPECT_EQ(text(w.get(), "Label_Status"), QStringLiteral("Откройте файл для создания отчета!"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Выберите файл для создания отчета!")});
    EXPECT_TRUE(opened.isEmpty());
}
