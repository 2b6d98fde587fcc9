// The station against the ГЛОНАССSoft fake: the selection dialog lists the vehicles of the key, a
// confirmed crane is followed live into the crane view, a confirmed ЗКТ truck into the truck view
// and its charts, and the truck page's gear tunes the unit through the service.
#include "app/ui/vnt_main.h"
#include "base/inifile.h"
#include "base/ui/widgets.h"
#include "glonassfake.h"
#include "services/ui/servicespanel.h"
#include "stationwindow.h"
#include "zkt/ui/zkt_tun.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Data files for the Glonass station tests. The list includes cmdWialon.vnt, cmdGS.vnt and
// cmdZKT.tlx, which the Gelios station list does not have.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt", "errks240.vnt",
                                "errZKT.vnt",  "grfZKT.vnt",  "html/index.html", "cmdWialon.vnt", "cmdGS.vnt", "cmdZKT.tlx"};

// Fixture like the Gelios one, but the fake writes its own key, and only messages are collected,
// with no questions.
class GlonassStationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        const QString key = fake.writeKey(dir.path());
        IniFile ini;
        ini.writeInteger("Настройки", "Активный режим", 5);
        // The key path is stored under "Glonass" in the same "Ключи" section before the window
        // opens.
        ini.writeString("Ключи", "Glonass", key);
        ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
        w = openStationWindow(&messages);
        panel = w->servicesPanel();
    }
    // A running exchange is stopped before the window is destroyed, while the fake still runs.
    void TearDown() override
    {
        if (w && w->exchangeOn())
            w->Rectangle_ON_OFFClick();
        w.reset();
    }
    QString status() const { return w->findChild<QLabel *>("Label_Status")->text(); }

    // Opens the Glonass dialog, waits for its search and checks that exactly the key's four
    // vehicles are listed. It then confirms the vehicle with the given id. If ids repeat, the last
    // matching item wins. The ASSERTs leave only this helper.
    void connectVehicle(qint64 id)
    {
        panel->Rectangle_API_OtherClick(ServiceKind::Glonass);
        TForm_ObjectSelect *d = panel->glonassDialog();
        ASSERT_NE(d, nullptr) << messages.join('|').toStdString();
        ASSERT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
        ASSERT_EQ(d->list()->count(), 4); // the vehicles of the key only
        QListWidgetItem *it = nullptr;
        for (int i = 0; i < d->list()->count(); ++i)
            if (d->list()->item(i)->data(TForm_ObjectSelect::RoleTag).toLongLong() == id)
                it = d->list()->item(i);
        ASSERT_NE(it, nullptr);
        d->list()->setCurrentItem(it);
        d->Image_OKClick();
        ASSERT_EQ(panel->selection(ServiceKind::Glonass).id, QString::number(id));
    }

    QTemporaryDir dir;
    GlonassFake fake;
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    ServicesPanel *panel = nullptr;
    QStringList messages;
};

} // namespace

TEST_F(GlonassStationE2E, ACraneIsFollowedLive)
{
    connectVehicle(800000101);
    EXPECT_EQ(w->findChild<QLabel *>("Label_CraneName")->text(), QStringLiteral("КС-45717 №1"));
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    const CraneState first = w->craneState();
    EXPECT_FALSE(first.time.isEmpty());
    EXPECT_EQ(first.coordinates, "55.76,37.6225");
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), "90С");
    EXPECT_EQ(w->currentFrame(), 49);
    EXPECT_NE(w->chartWindow()[49].values[ChartL], 0.0);
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != first.time; }, 30000));
    // One login in total: the token from the search also serves the live polls.
    EXPECT_EQ(fake.stats().value("logins").toInt(), 1); // the search's token serves the live exchange

    // The service forgets every token (a restart): one login renews it and the poll goes on.
    ASSERT_EQ(fake.get("/fake/fault", "set=drop-session&after=1"), "drop-session");
    ASSERT_TRUE(waitFor([&] { return fake.stats().value("logins").toInt() == 2; }, 40000));
    const QString renewedAt = w->craneState().time;
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != renewedAt; }, 30000)) << status().toStdString();
    w->Rectangle_ON_OFFClick();
    const QJsonObject s = fake.stats();
    EXPECT_EQ(s.value("tooFast").toInt(), 0);
    // The final stats must show two logins, none refused, no requests closer than a second apart
    // and no requests for vehicles the key does not list.
    EXPECT_EQ(s.value("logins").toInt(), 2);
    EXPECT_EQ(s.value("failedLogins").toInt(), 0);
    EXPECT_EQ(s.value("unlistedRequests").toInt(), 0);
}

TEST_F(GlonassStationE2E, AZktTruckIsFollowedLiveAndTunedThroughTheService)
{
    connectVehicle(800000201);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    // A ЗКТ truck fills the truck state instead of the crane state. The threshold of 1500 also
    // appears at chart index 1 of the last frame, 49.
    EXPECT_EQ(w->zktState().threshold, 1500);
    EXPECT_EQ(w->zktState().coordinates, "55.76,37.6225");
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), deviceTag(DeviceType::Zkt));
    EXPECT_EQ(w->currentFrame(), 49);
    EXPECT_EQ(w->chartWindow()[49].values[1], 1500); // the threshold chart

    // The gear of the truck page: the exchange goes off, the dialog tunes through the service.
    w->Image_ZKT_SetingClick();
    // Opening the truck settings turns the exchange off before the tuning dialog talks to the
    // service.
    EXPECT_FALSE(w->exchangeOn());
    auto *d = w->findChild<TForm_ZKT_Tun *>("Form_ZKT_Tun");
    ASSERT_NE(d, nullptr) << messages.join('|').toStdString();
    EXPECT_EQ(d->findChild<QLabel *>("Label_CraneName")->text(), QStringLiteral("КамАЗ ЗКТ №3"));
    auto *log = d->findChild<QPlainTextEdit *>("Memo_Log");
    ASSERT_TRUE(waitFor([&] { return log->toPlainText().contains(QStringLiteral(" Настройки получены!")); }, 30000))
        << log->toPlainText().toStdString();
    // The settings read back through the service must show the same threshold of 1500 in row 3,
    // column 2 of the grid.
    EXPECT_EQ(d->findChild<QTableWidget *>("StringGrid_Par")->item(3, 2)->text(), "1500");
    // A QPointer becomes null when the dialog's transport thread object is destroyed, so rejecting
    // the dialog must end that thread within 5 s.
    QPointer<QThread> transport = d->transport();
    d->reject();
    ASSERT_TRUE(waitFor([&] { return transport.isNull(); }, 5000));
    EXPECT_EQ(fake.stats().value("tooFast").toInt(), 0);
}
