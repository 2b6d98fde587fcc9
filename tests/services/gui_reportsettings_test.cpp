// "Загрузка отчета" of the API page asks through the report settings dialog: OK leaves the chosen
// kind and period in the request, closing clears every service's request.

#include "reports/ui/vnt_setrpt.h"
#include "services/ui/servicespanel.h"
#include "support/testutil.h"

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Presses `button` of the report settings dialog once it is shown modally.
void pressWhenShown(const char *button)
{
    QTimer::singleShot(0, [button] {
        auto *d = qobject_cast<TForm_VNT_SetRPT *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->findChild<QWidget *>(QString::fromLatin1(button)), Qt::LeftButton);
    });
}

} // namespace

TEST(ReportSettingsOnTheApiPage, OkFillsTheRequestAndCloseClearsThemAll)
{
    ServiceHost host;
    ServicesPanel panel(host);
    for (int k = 0; k < kServiceCount; ++k) {
        panel.reportRequest(ServiceKind(k)).kind = 1;
        panel.reportRequest(ServiceKind(k)).start = QStringLiteral("100");
    }
    ReportRequest &wialon = panel.reportRequest(ServiceKind::Wialon);

    pressWhenShown("Image_OK");
    EXPECT_TRUE(panel.askReport(wialon));
    EXPECT_EQ(wialon.kind, 1);
    EXPECT_EQ(wialon.start, QStringLiteral("0"));
    EXPECT_EQ(wialon.end, QStringLiteral("0"));

    pressWhenShown("Image_Close");
    EXPECT_FALSE(panel.askReport(wialon));
    for (int k = 0; k < kServiceCount; ++k) {
        EXPECT_EQ(panel.reportRequest(ServiceKind(k)).kind, 0) << k;
        EXPECT_EQ(panel.reportRequest(ServiceKind(k)).start, QStringLiteral("0")) << k;
    }
}
