// "Выбор параметров отчета": what the dialog shows when it opens for Wialon Hosting and for the
// other services, how the rows are chosen, what OK and close leave (the swap rule per service,
// wall-clock days as true UTC seconds); and the report button of the RPT page for service
// reports, from its refusals to a workbook opened for the user.

#include "base/ui/widgets.h"
#include "reports/servicefixtures.h"
#include "reports/servicereport.h"
#include "reports/ui/servicereportbutton.h"
#include "reports/ui/vnt_setrpt.h"
#include "support/testutil.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// A fixed "today" keeps the default period labels and their UTC hints the same on every run.
const QDate kToday(2024, 3, 15);

// Looks a child up by objectName and records a test failure naming it when none exists.
template<typename T>
T *find(QWidget &w, const char *name)
{
    T *child = w.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// isVisibleTo(&d) judges visibility relative to the dialog, so ticks can be checked before the
// dialog is shown.
bool tickShown(QWidget &d, const char *name) { return find<QWidget>(d, name)->isVisibleTo(&d); }
// The fill colour tells a chosen row (white) from an unchosen one (0xDCDCDC grey).
QColor fill(QWidget &d, const char *name) { return find<ClickableFrame>(d, name)->fillColor(); }

// Two of the four names hold "КОНТРОЛЬ". The later one, index 2, is the one the dialog preselects.
const QStringList kTemplates{QStringLiteral("ЛИР-90 (КОНТРОЛЬ)"), QStringLiteral("ЛИР-90 (СУТКИ)"),
                             QStringLiteral("ЛИР-90 (КОНТРОЛЬ подробный)"), QStringLiteral("ОГ-2С (СМЕНА)")};

// UTC seconds of a wall-clock time in the current zone, for the expected values.
QString utcOf(const QDate &d, const QTime &t) { return QString::number(QDateTime(d, t).toSecsSinceEpoch()); }

} // namespace

TEST(SetRpt, OpeningState)
{
    // Pins the time zone so local wall-clock days map to known UTC seconds.
    ScopedTz tz("Europe/Moscow");
    // The arguments are: the Wialon Hosting flag, the template names, the crane name shown in the
    // label, no parent, and the day taken as today.
    TForm_VNT_SetRPT d(true, kTemplates, QStringLiteral("КС-45717"), nullptr, kToday);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор параметров отчета"));
    EXPECT_EQ(find<QLabel>(d, "Label_CraneName")->text(), QStringLiteral("КС-45717"));
    EXPECT_TRUE(tickShown(d, "Image_TypeA"));
    EXPECT_FALSE(tickShown(d, "Image_TypeK"));
    EXPECT_TRUE(tickShown(d, "Image_TimeDef"));
    EXPECT_FALSE(tickShown(d, "Image_TimePer"));
    EXPECT_EQ(fill(d, "Rectangle_TypeA"), QColor(Qt::white));
    EXPECT_EQ(fill(d, "Rectangle_TypeK"), QColor(0xDC, 0xDC, 0xDC));
    EXPECT_EQ(find<QLabel>(d, "Label_TimeBig")->text(), QStringLiteral("15.03.2024 00:00:00"));
    EXPECT_EQ(find<QLabel>(d, "Label_TimeEnd")->text(), QStringLiteral("15.03.2024 23:59:59"));
    // The hints hold true UTC seconds: Moscow is UTC+3, so 00:00:00 local is 21:00:00 the day before.
    EXPECT_EQ(find<QLabel>(d, "Label_TimeBig")->toolTip(), QStringLiteral("1710450000"));
    // 1710536399 is 1710450000 plus 86399, the last second of the same local day.
    EXPECT_EQ(find<QLabel>(d, "Label_TimeEnd")->toolTip(), QStringLiteral("1710536399"));
    EXPECT_EQ(find<QCalendarWidget>(d, "Calendar_TimeBig")->selectedDate(), kToday);
    // The last template holding "КОНТРОЛЬ" is preselected and is the list's hint.
    auto *pdf = find<QComboBox>(d, "ComboBox_RPTpdf");
    EXPECT_EQ(pdf->count(), 4);
    EXPECT_EQ(pdf->currentText(), QStringLiteral("ЛИР-90 (КОНТРОЛЬ подробный)"));
    EXPECT_EQ(pdf->toolTip(), pdf->currentText());
    EXPECT_TRUE(find<QWidget>(d, "Rectangle_TypeK")->isVisibleTo(&d));

    // For services other than Wialon the PDF row is hidden, while the CSV row stays.
    TForm_VNT_SetRPT other(false, kTemplates, QStringLiteral("КС-1"), nullptr, kToday);
    EXPECT_FALSE(find<QWidget>(other, "Rectangle_TypeK")->isVisibleTo(&other)) << "no PDF row for the other services";
    EXPECT_TRUE(find<QWidget>(other, "Rectangle_TypeA")->isVisibleTo(&other));
}

TEST(SetRpt, ChoosingRowsAndCalendars)
{
    ScopedTz tz("Europe/Moscow");
    TForm_VNT_SetRPT d(true, kTemplates, QString(), nullptr, kToday);
    // Shown so that QTest mouse clicks reach the widgets.
    d.show();
    // The click lands at (3, 3), inside the frame, and moves the tick and the white fill to the
    // PDF row.
    QTest::mouseClick(find<QWidget>(d, "Rectangle_TypeK"), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(tickShown(d, "Image_TypeK"));
    EXPECT_FALSE(tickShown(d, "Image_TypeA"));
    EXPECT_EQ(fill(d, "Rectangle_TypeK"), QColor(Qt::white));
    EXPECT_EQ(fill(d, "Rectangle_TypeA"), QColor(0xDC, 0xDC, 0xDC));
    // Clicking the icon of the other row chooses that row as well.
    QTest::mouseClick(find<QWidget>(d, "Image_IcoTypeA"), Qt::LeftButton);
    EXPECT_TRUE(tickShown(d, "Image_TypeA"));

    // A calendar change chooses the custom period and sets its label and hint.
    find<QCalendarWidget>(d, "Calendar_TimeEnd")->setSelectedDate(QDate(2024, 3, 20));
    EXPECT_TRUE(tickShown(d, "Image_TimePer"));
    EXPECT_FALSE(tickShown(d, "Image_TimeDef"));
    // "Rectangle_TimeRer" is the frame's object name exactly as spelled.
    EXPECT_EQ(fill(d, "Rectangle_TimeRer"), QColor(Qt::white));
    EXPECT_EQ(find<QLabel>(d, "Label_TimeEnd")->text(), QStringLiteral("20.03.2024 23:59:59"));
    // The hint is computed with the same zone and conversion the expected value uses.
    EXPECT_EQ(find<QLabel>(d, "Label_TimeEnd")->toolTip(), utcOf(QDate(2024, 3, 20), QTime(23, 59, 59)));
    QTest::mouseClick(find<QWidget>(d, "Image_IcoTimeDef"), Qt::LeftButton);
    EXPECT_TRUE(tickShown(d, "Image_TimeDef"));
    EXPECT_FALSE(tickShown(d, "Image_TimePer"));
}

TEST(SetRpt, OkAndCloseFillTheRequestPerService)
{
    ScopedTz tz("Europe/Moscow");
    // Expected start and end values for 10 and 12 March, at midnight and at 23:59:59 Moscow time.
    const QString mar10 = utcOf(QDate(2024, 3, 10), QTime(0, 0, 0));
    const QString mar12 = utcOf(QDate(2024, 3, 12), QTime(0, 0, 0));
    const QString mar10end = utcOf(QDate(2024, 3, 10), QTime(23, 59, 59));
    const QString mar12end = utcOf(QDate(2024, 3, 12), QTime(23, 59, 59));
    struct Case
    {
        const char *what;
        bool wialon;
        bool pdf;
        QDate begin, end; // invalid: the default period
        // want holds the expected kind, start, end and template name. A default period yields "0"
        // for both ends.
        ReportSettings want;
    } cases[] = {
        {"Wialon CSV, default period", true, false, {}, {}, {1, QStringLiteral("0"), QStringLiteral("0"), {}}},
        {"Wialon PDF", true, true, {}, {}, {2, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("ЛИР-90 (КОНТРОЛЬ подробный)")}},
        {"Wialon, period in order", true, false, QDate(2024, 3, 10), QDate(2024, 3, 12), {1, mar10, mar12end, {}}},
        // End picked before begin: Wialon gets the two swapped, the other services as they are.
        {"Wialon, end before begin", true, false, QDate(2024, 3, 12), QDate(2024, 3, 10), {1, mar10end, mar12, {}}},
        {"other service, end before begin", false, false, QDate(2024, 3, 12), QDate(2024, 3, 10), {1, mar12, mar10end, {}}},
        {"other service, default period", false, false, {}, {}, {1, QStringLiteral("0"), QStringLiteral("0"), {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TForm_VNT_SetRPT d(c.wialon, kTemplates, QString(), nullptr, kToday);
        // Choosing PDF is done by calling the click slot directly, before the dialog is shown.
        if (c.pdf)
            d.Rectangle_TypeKClick();
        // The begin calendar is set first, then the end. For Wialon with begin 12 and end 10,
        // start becomes 10 March 23:59:59 and end becomes 12 March 00:00:00.
        if (c.begin.isValid()) {
            find<QCalendarWidget>(d, "Calendar_TimeBig")->setSelectedDate(c.begin);
            find<QCalendarWidget>(d, "Calendar_TimeEnd")->setSelectedDate(c.end);
        }
        d.show();
        // OK accepts the dialog, and settings() then holds what was chosen.
        QTest::mouseClick(find<QWidget>(d, "Image_OK"), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        const ReportSettings got = d.settings();
        EXPECT_EQ(got.kind, c.want.kind);
        EXPECT_EQ(got.start, c.want.start);
        EXPECT_EQ(got.end, c.want.end);
        EXPECT_EQ(got.templateName, c.want.templateName);
    }

    // Choices made before Close are dropped: a rejected dialog reports kind 0 and "0" for both
    // ends.
    TForm_VNT_SetRPT d(true, kTemplates, QString(), nullptr, kToday);
    d.Rectangle_TypeKClick();
    find<QCalendarWidget>(d, "Calendar_TimeBig")->setSelectedDate(QDate(2024, 3, 1));
    d.show();
    QTest::mouseClick(find<QWidget>(d, "Image_Close"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.settings().kind, 0);
    EXPECT_EQ(d.settings().start, QStringLiteral("0"));
    EXPECT_EQ(d.settings().end, QStringLiteral("0"));
}

TEST(SetRpt, WialonWithoutTemplatesOffersOnlyCsv)
{
    // With no templates, choosing PDF does not take: the tick stays on the CSV row and OK yields
    // kind 1.
    TForm_VNT_SetRPT d(true, {}, QString(), nullptr, kToday);
    d.Rectangle_TypeKClick();
    EXPECT_TRUE(tickShown(d, "Image_TypeA"));
    d.Image_OKClick();
    EXPECT_EQ(d.settings().kind, 1);
}

// ---------------------------------------------------------------- the report button

TEST(ServiceReportButton, RefusalsAndAWorkbookOpenedForTheUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QDir(stageDir()).filePath(serviceReportTemplateName()), dir.filePath(serviceReportTemplateName())));
    QStringList status, messages;
    int lastPercent = -1;
    // The ServiceReport Window takes status, comment, percent and message callbacks. Comments are
    // ignored here, and only the last percent is kept.
    ServiceReport report({[&](const QString &t) { status << t; }, [](const QString &) {}, [&](int p) { lastPercent = p; },
                          [&](const QString &t) { messages << t; }});
    QStringList opened;
    report.setOpener([&](const QString &p) { opened << p; });

    // An empty path is refused before any thread starts, with a status and a message.
    EXPECT_FALSE(report.start(2, QString(), dir.path()));
    EXPECT_EQ(status.last(), QStringLiteral("Откройте файл для создания отчета!"));
    EXPECT_EQ(messages.last(), QStringLiteral("Выберите файл для создания отчета!"));
    // A path ending in .xls is refused by its extension alone, so the file need not exist.
    EXPECT_FALSE(report.start(1, dir.filePath(QStringLiteral("К_Трассировка сообщений.xls")), dir.path()));
    EXPECT_EQ(messages.last(), QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".csv\"!"));

    // Ten rows from a default-constructed sample follow the header.
    QStringList lines{kSensorsHeader};
    for (int i = 0; i < 10; ++i)
        lines << SensorsSample().line();
    // The double space in the name is kept. The saved workbook's path starts with this base name
    // plus a space, inside "Отчеты".
    const QString src = dir.filePath(QStringLiteral("К_Датчики  s.csv"));
    ASSERT_TRUE(writeReportFile(src, lines));
    QSignalSpy done(&report, &ServiceReport::finished);
    ASSERT_TRUE(report.start(2, src, dir.path()));
    // The event loop runs until finished arrives, for at most 20000 ms.
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 20000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(status.last(), QStringLiteral("Отчет создан."));
    EXPECT_TRUE(status.contains(QStringLiteral("Загрузка оперативной информации...")));
    // The last progress value is 0, as with the recorder report.
    EXPECT_EQ(lastPercent, 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(dir.filePath(QStringLiteral("Отчеты/К_Датчики  s "))));
    WorkbookReader book;
    ASSERT_TRUE(book.open(opened.first()));
    // Sheet 3 A16 holds the default sample's time as text.
    EXPECT_TRUE(book.cell(3, QStringLiteral("A16")) == CellValue::str(QStringLiteral("2024-01-31 07:15:00")));
}

// The dialog fits the smallest screen the station supports, with the Wialon template list and the
// calendars shown. With VNT_SHOT_DIR set, a picture of it is left there to look at.
TEST(SetRpt, FitsA1024x768Screen)
{
    // The Wialon dialog with the template list and a long crane name is the largest layout it
    // shows.
    TForm_VNT_SetRPT d(true, kTemplates, QStringLiteral("КС-45717 (Wialon)"), nullptr, kToday);
    d.show();
    // A short wait lets the window get its frame and final layout before its size is measured.
    QTest::qWait(50);
    EXPECT_LE(d.frameGeometry().width(), 1024);
    // 40 pixels of the 768 are left for a task bar.
    EXPECT_LE(d.frameGeometry().height(), 768 - 40) << "room for a task bar";
    for (const char *name : {"ComboBox_RPTpdf", "Calendar_TimeBig", "Calendar_TimeEnd", "Label_Warning", "Image_OK", "Image_Close"}) {
        QWidget *w = find<QWidget>(d, name);
        EXPECT_TRUE(w->isVisible()) << name;
        // A height of at least 10 pixels tells a shown widget from one squeezed to nothing by the
        // layout.
        EXPECT_GE(w->height(), 10) << name;
    }
    // Pictures are written only when VNT_SHOT_DIR is set, so ordinary runs leave no files.
    const QByteArray shots = qgetenv("VNT_SHOT_DIR");
    if (!shots.isEmpty()) {
        d.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("setrpt.png")));
        // grabWindow(0) captures the whole screen the dialog is on, next to the dialog's own
        // picture.
        if (QScreen *screen = d.screen())
            screen->grabWindow(0).save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("setrpt_screen.png")));
    }
}
