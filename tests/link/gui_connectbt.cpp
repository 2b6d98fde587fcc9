// The Bluetooth device pick dialog, offscreen.

#include "link/ui/vnt_connectbt.h"
#include "support/testutil.h"

#include <QBluetoothAddress>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// The three devices have distinct addresses and names in a fixed order. PickAndRelease relies on
// row 0 being refused as unsupported and row 2 being accepted. NewSearchFollowsThePickedDevice
// reorders this list to check that the pick follows the device and not its row.
QList<QBluetoothDeviceInfo> found()
{
    return {QBluetoothDeviceInfo(QBluetoothAddress("00:00:00:00:00:01"), "Galaxy A52", 0),
            QBluetoothDeviceInfo(QBluetoothAddress("00:00:00:00:00:02"), "Terminal 2433", 0),
            QBluetoothDeviceInfo(QBluetoothAddress("00:00:00:00:00:03"), "NAV-2012", 0)};
}

// The BluetoothPick is owned by the test and outlives the form. This lets a test destroy the
// dialog and still read what it left in the pick.
struct Dialog
{
    explicit Dialog(BluetoothPick &pick) : form(&pick)
    {
        // Message boxes are collected instead of shown, so a test can compare the whole sequence
        // of warnings and no modal window blocks the offscreen run.
        form.showMessage = [this](const QString &t) { messages << t; };
        // Children are looked up by object name, so a renamed widget leaves its pointer null.
        // Layout asserts all four pointers before any test relies on them.
        list = form.findChild<QListWidget *>("ListBox_BT");
        log = form.findChild<QPlainTextEdit *>("Memo_Log");
        progress = form.findChild<QProgressBar *>("ProgressBar_Find");
        timer = form.findChild<QTimer *>("Timer_Find");
    }
    // Sets the current row of the device list, which the connect click then acts on, as
    // PickAndRelease shows.
    void select(int row) { list->setCurrentRow(row); }

    TForm_ConnectBT form;
    QStringList messages;
    QListWidget *list;
    QPlainTextEdit *log;
    QProgressBar *progress;
    QTimer *timer;
};

} // namespace

TEST(ConnectBT, Layout)
{
    BluetoothPick pick;
    Dialog d(pick);
    EXPECT_EQ(d.form.windowTitle(), "Подключение терминала");
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(d.form.minimumSize(), d.form.maximumSize()); // fixed size
    // Icon buttons carry words, not only pictures.
    const struct
    {
        const char *name, *text;
    } buttons[] = {{"Image_Find", "Найти"}, {"Image_BT_On", "Подключить"}, {"Image_BT_Off", "Отключить"}};
    for (const auto &b : buttons) {
        auto *button = d.form.findChild<QToolButton *>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    ASSERT_TRUE(d.list && d.log && d.progress && d.timer);
    EXPECT_TRUE(d.log->isReadOnly());
    // The timer is idle until a search starts. DiscoveryEndAndProgress drives it by hand instead
    // of waiting on this one-second interval.
    EXPECT_EQ(d.timer->interval(), 1000);
    EXPECT_FALSE(d.timer->isActive());
    // Before any pick, the pick's hint holds the not-connected text.
    EXPECT_EQ(pick.hint, "Устройство не подключено");
}

TEST(ConnectBT, SearchWithoutAdapterFailsWithALogLine)
{
    BluetoothPick pick;
    Dialog d(pick);
    // This starts a real device search. The first log line is written at once, and the second only
    // when the search ends.
    d.form.Image_FindClick();
    EXPECT_EQ(d.log->toPlainText().split('\n').first(), "Поиск устройств...");
    // No adapter here: the search ends with an error (or, with an adapter, finishes) soon.
    ASSERT_TRUE(vnt::test::waitFor([&] { return !d.timer->isActive(); }, 15000));
    const QStringList lines = d.log->toPlainText().split('\n');
    // Exactly two lines are expected: the start line and a single outcome line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).startsWith("Поиск невозможен: Bluetooth недоступен")
                || lines.at(1) == "Устройство не найдено!" || lines.at(1) == "Поиск завершен.")
        << lines.at(1).toStdString();
    // The reason is given in Russian, not in the toolkit's English.
    QString reason = lines.at(1);
    // The word Bluetooth is removed first because the expected Russian reason contains it. Any
    // Latin letter left over means an English error text from the toolkit leaked into the log.
    reason.remove(QStringLiteral("Bluetooth"));
    EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << lines.at(1).toStdString();
}

TEST(ConnectBT, DiscoveryEndAndProgress)
{
    BluetoothPick pick;
    Dialog d(pick);
    // After twelve timer ticks the bar must read exactly 100, so the ticks never push it past its
    // top.
    for (int i = 0; i < 12; ++i)
        d.form.Timer_FindTimer();
    EXPECT_EQ(d.progress->value(), 100);

    // An empty discovery result only logs the not-found line and adds nothing to the list.
    d.form.Bluetooth_MainDiscoveryEnd({});
    EXPECT_TRUE(d.log->toPlainText().endsWith("Устройство не найдено!"));

    // A non-empty result logs the finished line and fills the list with device names in the order
    // given. It also stores the devices in the pick.
    d.form.Bluetooth_MainDiscoveryEnd(found());
    EXPECT_TRUE(d.log->toPlainText().endsWith("Поиск завершен."));
    ASSERT_EQ(d.list->count(), 3);
    EXPECT_EQ(d.list->item(1)->text(), "Terminal 2433");
    EXPECT_EQ(pick.devices.size(), 3);
}

TEST(ConnectBT, PickAndRelease)
{
    // The inner scopes destroy each dialog, so the pick's state is checked after the form is gone.
    BluetoothPick pick;
    {
        Dialog d(pick);
        d.form.Bluetooth_MainDiscoveryEnd(found());
        // The first click, with no row selected, gives the first message. The click on the phone
        // gives the second. Neither sets picked.
        d.form.Image_BT_OnClick(); // nothing selected
        d.select(0);               // a phone
        d.form.Image_BT_OnClick();
        EXPECT_EQ(d.messages, QStringList({"Устройство не выбрано!", "Устройство не поддерживается!"}));
        EXPECT_FALSE(pick.picked);

        // Choosing row 2 accepts the dialog and records the row and the device name in the pick.
        d.select(2);
        d.form.Image_BT_OnClick();
        EXPECT_EQ(d.form.result(), QDialog::Accepted);
        EXPECT_TRUE(d.log->toPlainText().endsWith("Устройство подключено!"));
    }
    EXPECT_TRUE(pick.picked);
    EXPECT_EQ(pick.index, 2);
    EXPECT_EQ(pick.hint, "Подключен NAV-2012");

    {
        // Reopened after a pick: the last search is shown again without searching.
        Dialog d(pick);
        ASSERT_EQ(d.list->count(), 3);
        EXPECT_EQ(d.list->item(2)->text(), "NAV-2012");
        // Disconnecting clears picked and resets the index to 0, but keeps the found devices.
        d.form.Image_BT_OffClick();
        EXPECT_TRUE(d.log->toPlainText().endsWith("Устройства отключены!"));
    }
    EXPECT_FALSE(pick.picked);
    EXPECT_EQ(pick.index, 0);
    EXPECT_EQ(pick.devices.size(), 3); // an exchange now uses the first device of the search

    // Without a pick the dialog opens empty.
    Dialog again(pick);
    // After a release the dialog does not refill from the kept devices, unlike after a pick.
    EXPECT_EQ(again.list->count(), 0);
}

TEST(ConnectBT, NewSearchFollowsThePickedDevice)
{
    BluetoothPick pick;
    // The pick is preset as if Terminal 2433 had been chosen from row 1 of an earlier search.
    pick.devices = found();
    pick.index = 1;
    pick.picked = true;
    pick.hint = "Подключен Terminal 2433";
    Dialog d(pick);
    auto reordered = found();
    // After the swap the same terminal sits in row 0, so the pick's index must move to 0 with it.
    std::swap(reordered[0], reordered[1]);
    d.form.Bluetooth_MainDiscoveryEnd(reordered);
    EXPECT_EQ(pick.index, 0); // still the same terminal
    EXPECT_TRUE(pick.picked);

    // A search result that lacks the picked terminal drops the pick, resets the index and restores
    // the not-connected hint.
    d.form.Bluetooth_MainDiscoveryEnd({found().at(0)}); // the terminal is not around any more
    EXPECT_FALSE(pick.picked);
    EXPECT_EQ(pick.index, 0);
    EXPECT_EQ(pick.hint, "Устройство не подключено");
}
