// The station against the АвтоГРАФ fake of vnt-fake-services: the selection dialog lists the
// account's cranes by GUID, a confirmed crane is followed live into the crane view and the charts,
// and a report download leaves the sensors pair in the reports folder.
#include "app/ui/vnt_main.h"
#include "base/colors.h"
#include "base/inifile.h"
#include "base/scrambledtextfile.h"
#include "base/ui/widgets.h"
#include "fakeservice.h"
#include "stationwindow.h"
#include "services/keyfile.h"
#include "services/ui/servicespanel.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Drives the station window through its services panel against the vnt-fake-services process.
// SetUp copies the data files into a temporary folder, writes a key and a VNT.ini that names it,
// switches the current directory there and opens the window. The test opens the object dialog,
// waits for its search, confirms a crane and runs the live exchange until the sample time moves.
// It then requests a report through the panel's askReport callback and finally disconnects in the
// dialog. Message boxes go into messages and questions, and the report step watches questions.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt",     QStringLiteral("errks2с.vnt"),
                                "grfks2c.vnt", "errks240.vnt",    "errZKT.vnt",
                                "grfZKT.vnt",  "html/index.html", "cmdWialon.vnt"};
// Matched against each list item's RoleHint, which holds the object's GUID.
const QString kCrane = QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa01");

class AutographStationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        const QString url = fake.urlOf(QStringLiteral("autograph"));
        ASSERT_FALSE(url.isEmpty());
        const QString key = QDir(dir.path()).filePath("AG1.key");
        ASSERT_TRUE(writeKeyFile(key, url + "\r\ndemo\r\ndemo+vnt 1\r\n", kDefaultScrambleMask));
        // VNT.ini sets the active mode and stores the key path under the service's settingsKey; it
        // is saved before the window is created in this folder.
        IniFile ini;
        ini.writeInteger("Настройки", "Активный режим", 5);
        ini.writeString("Ключи", keyFileInfo(ServiceKind::AvtoGraf).settingsKey, key);
        ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
        // The current directory is switched before openStationWindow, which receives the two lists
        // that collect the message boxes.
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
        w = openStationWindow(&messages, &questions);
        panel = w->servicesPanel();
    }
    void TearDown() override
    {
        // The exchange is switched off first, so the window is not destroyed while it is still on.
        if (w && w->exchangeOn())
            w->Rectangle_ON_OFFClick();
        w.reset();
    }

    QString status() const { return w->findChild<QLabel *>("Label_Status")->text(); }
    // Clicks the indicator, then waits up to 60 s for the search to end; returns nullptr when the
    // panel shows no dialog.
    TForm_API_AG *openSearched()
    {
        panel->Rectangle_API_OtherClick(ServiceKind::AvtoGraf);
        TForm_API_AG *d = panel->autographDialog();
        if (!d)
            return nullptr;
        EXPECT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
        return d;
    }
    // Linear search by RoleHint; returns nullptr if no item carries that GUID.
    QListWidgetItem *entry(TForm_API_AG *d, const QString &id)
    {
        for (int i = 0; i < d->list()->count(); ++i)
            if (d->list()->item(i)->data(TForm_ObjectSelect::RoleHint).toString() == id)
                return d->list()->item(i);
        return nullptr;
    }

    QTemporaryDir dir;
    FakeService fake;
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    ServicesPanel *panel = nullptr;
    QStringList messages, questions;
};

} // namespace

TEST_F(AutographStationE2E, SearchConfirmLiveDownloadAndDisconnect)
{
    TForm_API_AG *d = openSearched();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Подключение к АвтоГРАФ");
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserName")->text(), "demo");
    const QString log = d->findChild<QPlainTextEdit *>("Memo_Log")->toPlainText();
    EXPECT_TRUE(log.startsWith("Подключение к АвтоГРАФ...")) << log.toStdString();
    EXPECT_TRUE(log.contains("Поиск успешно завершен!"));
    EXPECT_FALSE(log.contains("demo+vnt"));
    ASSERT_EQ(d->list()->count(), 3);
    QListWidgetItem *crane = entry(d, kCrane);
    ASSERT_NE(crane, nullptr);
    EXPECT_EQ(ObjectStatus(crane->data(TForm_ObjectSelect::RoleStatus).toInt()), ObjectStatus::Online);
    EXPECT_TRUE(crane->text().contains("Идентификатор ID: " + kCrane));

    // The filter matches the GUIDs, not the names.
    d->findChild<QLineEdit *>("Edit_Find")->setText("aa02");
    d->Image_FindClick();
    int visible = 0;
    for (int i = 0; i < d->list()->count(); ++i)
        visible += !d->list()->item(i)->isHidden();
    EXPECT_EQ(visible, 1);
    d->findChild<QLineEdit *>("Edit_Find")->setText("");
    d->Image_FindClick();

    // After OK, the selection, the crane name label and the indicator's tag 1 are set, and the
    // other services' indicators are disabled while this one is connected.
    d->list()->setCurrentItem(crane);
    d->Image_OKClick();
    EXPECT_EQ(panel->selection(ServiceKind::AvtoGraf).id, kCrane);
    EXPECT_EQ(panel->selection(ServiceKind::AvtoGraf).name, "КС-55729 \"Ивановец\" №1");
    EXPECT_EQ(w->findChild<QLabel *>("Label_CraneName")->text(), "КС-55729 \"Ивановец\" №1");
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_AG")->tag(), 1);
    for (const char *name : {"Rectangle_API_WIALON", "Rectangle_API_FM", "Rectangle_API_GLONASS",
                             "Rectangle_API_Gelios", "Rectangle_API_Seting"})
        EXPECT_FALSE(w->findChild<QWidget *>(name)->isEnabled()) << name;

    // A status starting with the server answer text means a sample arrived; the view must then
    // show frame 49 with a non-zero L value, and a later sample must replace the time.
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000))
        << status().toStdString();
    const CraneState first = w->craneState();
    EXPECT_FALSE(first.time.isEmpty());
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), "90С");
    EXPECT_EQ(w->currentFrame(), 49);
    EXPECT_NE(w->chartWindow()[49].values[ChartL], 0.0);
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != first.time; }, 30000));
    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->exchangeOn());

    // A report of a chosen period: the pair lands in the reports folder.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Answers the report request without a dialog: kind 1, with start and end as epoch seconds 300
    // and 60 s ago, a four-minute period.
    panel->askReport = [now](ReportRequest &r) {
        r.kind = 1;
        r.start = QString::number(now - 300);
        r.end = QString::number(now - 60);
        return true;
    };
    panel->Image_API_RPTClick();
    // The question offering the analysis marks the end of the download; Label_Comment is printed
    // on timeout.
    ASSERT_TRUE(waitFor(
        [this] { return questions.contains("Отчет сформирован!\nПерейти к анализу отчета?"); }, 60000))
        << w->findChild<QLabel *>("Label_Comment")->text().toStdString();
    const QStringList files = QDir(QDir(dir.path()).filePath("Отчеты")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.filter("_Датчики  ").size(), 1) << files.join('|').toStdString();
    EXPECT_EQ(files.filter("_Идентификация  ").size(), 1);

    // Reopening the dialog and closing it disconnects: the selection is cleared, the tag returns
    // to 0 and the other indicators are enabled again.
    panel->Rectangle_API_OtherClick(ServiceKind::AvtoGraf);
    ASSERT_TRUE(panel->autographDialog());
    panel->autographDialog()->Image_CloseClick();
    EXPECT_TRUE(panel->selection(ServiceKind::AvtoGraf).id.isEmpty());
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_AG")->tag(), 0);
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_WIALON")->isEnabled());
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_Seting")->isEnabled());
}
