// The ЗКТ tuning dialog offscreen, with the test playing the transport: the table from the
// parameter file, row choice per kind of row, the value rules in the number box, the prepared
// transmission per link, a command taken exactly once, answers, the test buttons' pictures.
#include "zkt/ui/zkt_tun.h"

#include "app/ui/vnt_main.h"
#include "base/textcodec.h"
#include "link/terminalprotocol.h"
#include "support/scriptedpeer.h"
#include "support/testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

class TuningDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { test::copyDataFiles(dir.path(), {"cmdZKT.tlx"}); }

    // Opens the dialog on a port path that names no device; the tests then play the transport,
    // taking what the dialog would send with takeTransmission and handing it answers through
    // reportReceived.
    std::unique_ptr<TForm_ZKT_Tun> open(const QString &link = kLinkRs485)
    {
        SerialReaderSettings s;
        s.linkKind = link;
        s.portName = s.portPath = "/dev/null-port";
        auto d = std::make_unique<TForm_ZKT_Tun>(dir.path(), s, nullptr, false);
        d->show();
        return d;
    }
    // Looks a widget up by object name; a wrong name gives null.
    template <typename T>
    static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    static QString log(QWidget *d) { return child<QPlainTextEdit>(d, "Memo_Log")->toPlainText(); }
    static QString cmdText(QWidget *d) { return child<QLineEdit>(d, "Edit_CMD_Text")->text(); }
    static QString cell(QWidget *d, int row, int col)
    {
        const QTableWidgetItem *i = child<QTableWidget>(d, "StringGrid_Par")->item(row, col);
        return i ? i->text() : QString("<none>");
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(TuningDialogTest, OpensWithTheTableAndReadsTheSettingsAfterOneSecond)
{
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Управление настройками ЗКТ"));
    EXPECT_EQ(child<QLabel>(d.get(), "Label_CraneName")->text(), QStringLiteral("ЗКТ - USB"));
    EXPECT_EQ(child<QLabel>(d.get(), "Label3")->text(), QStringLiteral("Редактирование настроечных параметров"));
    // Until a row is chosen, the value label, the number box and the send button stay hidden.
    EXPECT_FALSE(child<QLabel>(d.get(), "Label2")->isVisible());
    EXPECT_FALSE(child<QSpinBox>(d.get(), "NumberBox_Kod")->isVisible());
    EXPECT_FALSE(child<QPushButton>(d.get(), "Button_SendData")->isVisible());
    // Before the first request the command line shows a placeholder where the hex frame will go.
    EXPECT_EQ(cmdText(d.get()), "*!UC RS485, ...");
    auto *grid = child<QTableWidget>(d.get(), "StringGrid_Par");
    EXPECT_EQ(grid->rowCount(), 6);
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Название параметра"));
    // The fifth column is hidden from the user.
    EXPECT_TRUE(grid->isColumnHidden(4));
    EXPECT_FALSE(d->sendRequested());

    // The settings request is raised about a second after opening; the wait allows up to three
    // seconds.
    ASSERT_TRUE(test::waitFor([&] { return d->sendRequested(); }, 3000));
    EXPECT_TRUE(log(d.get()).endsWith(" Запрос настроек")) << log(d.get()).toStdString();
    // The command line then shows "*!UC RS485," followed by the whole frame in upper-case hex,
    // check byte included.
    EXPECT_EQ(cmdText(d.get()), "*!UC RS485,313710AB");
    // Taken exactly once.
    QByteArray t;
    // takeTransmission clears the pending frame as it hands it out.
    EXPECT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t), "31 37 10 AB");
    EXPECT_FALSE(d->takeTransmission(t));

    // The answer fills the table.
    QByteArray a = QByteArray::fromHex("31371000" "99B22400" "0203" "37" "00" "DC05" "05" "0000000000");
    // A settings answer of 20 bytes plus the added check byte, laid out as in
    // ZktAnswer.SettingsFillTheTable; here the serial, the firmware version and a threshold of
    // 1500 land in rows 0, 1 and 3.
    d->reportReceived(withCrc8Maxim(a));
    EXPECT_EQ(cell(d.get(), 0, 2), "2405017");
    EXPECT_EQ(cell(d.get(), 1, 3), "v2.3");
    EXPECT_EQ(cell(d.get(), 3, 2), "1500");
    EXPECT_TRUE(log(d.get()).endsWith(" Настройки получены!"));
}

TEST_F(TuningDialogTest, RowChoiceAndValueRules)
{
    auto d = open();
    auto *box = child<QSpinBox>(d.get(), "NumberBox_Kod");
    auto *name = child<QLabel>(d.get(), "Label_ParName");

    // The firmware row is locked.
    d->StringGrid_ParSelectCell(1);
    // Row 1 is the locked firmware row: the name label turns red, the box stays hidden and the log
    // asks for another row.
    EXPECT_EQ(name->text(), QStringLiteral("Редактирование недоступно!"));
    EXPECT_TRUE(name->styleSheet().contains("#FF0000"));
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral("Редактирование недоступно! Выберете другой параметр...")));

    // The serial number row with no value read yet offers this month's number.
    d->StringGrid_ParSelectCell(0);
    // The serial row offers today's serial, so the expected value uses the current date rather
    // than a fixed one.
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(name->styleSheet().contains("#000080"));
    EXPECT_EQ(box->value(), zktTodaySerial(QDate::currentDate()));

    // The threshold: 3000 becomes 2550, sent as 255.
    d->StringGrid_ParSelectCell(3);
    EXPECT_EQ(name->text(), QStringLiteral("ПОРОГ срабатывания по ЛЭП"));
    box->setValue(3000);
    EXPECT_EQ(box->value(), 2550);
    EXPECT_TRUE(cmdText(d.get()).startsWith("*!UC RS485,313713FF")) << cmdText(d.get()).toStdString();
    EXPECT_FALSE(d->sendRequested());
    child<QPushButton>(d.get(), "Button_SendData")->click();
    EXPECT_TRUE(d->sendRequested());
    QByteArray t;
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t.left(4)), "31 37 13 FF");
    EXPECT_FALSE(d->takeTransmission(t));

    // The unit's acknowledgement alone is logged with the command it confirms, not interpreted;
    // its answer writes the row and asks for the settings back.
    d->reportReceived(QByteArray::fromHex("3137"));
    // On RS485 two bytes are only the link's acknowledgement: it is logged with the name of the
    // last command and the table is left alone.
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" - Ok: запись ПОРОГ"))) << log(d.get()).toStdString();
    // The unit's answer with a valid check byte writes the sent 2550 into the threshold row and
    // queues a settings read, which is the next frame taken.
    d->reportReceived(withCrc8Maxim(QByteArray::fromHex("31371300")));
    EXPECT_EQ(cell(d.get(), 3, 2), "2550");
    EXPECT_TRUE(log(d.get()).contains(QStringLiteral(" ПОРОГ записан!\n")));
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" Запрос настроек")));
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t), "31 37 10 AB");
    // 11 is not the check byte of 31 37 13 00 (that is DA), so the answer is rejected and logged
    // as a check error.
    d->reportReceived(QByteArray::fromHex("3137130011"));
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" Ошибка CRC ответа...")));
}

TEST_F(TuningDialogTest, SendingAValueAsOfferedSendsThatValue)
{
    auto d = open();
    // After this answer row 5 holds a delay of 5; choosing the row offers that value, and sending
    // it unchanged sends 05 with write code 0E.
    d->reportReceived(withCrc8Maxim(QByteArray::fromHex("31371000" "99B22400" "0203" "37" "00" "DC05" "05"
                                                        "0000000000")));
    d->StringGrid_ParSelectCell(5); // delay 5, offered as it is
    d->Button_SendDataClick();
    QByteArray t;
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t.left(4)), "31 37 0E 05");
}

TEST_F(TuningDialogTest, NtcLinkWrapsTheCommandAndTakesTheRelayedAnswer)
{
    // On the NTC link every frame is wrapped: the payload is the RS485 text form, addressed to
    // receiver 0 from sender 1.
    auto d = open(kLinkNtc);
    d->Button_K2_ONClick();
    QByteArray t;
    ASSERT_TRUE(d->takeTransmission(t));
    const NtcParseResult r = parseNtcFrame(t);
    ASSERT_EQ(r.status, NtcParseStatus::Ok);
    EXPECT_EQ(r.frame.payload, "*!UC RS485,31373655");
    EXPECT_EQ(r.frame.receiver, 0u);
    EXPECT_EQ(r.frame.sender, 1u);

    // The relayed two-byte acknowledgement makes a 31-byte frame.
    const QByteArray ack = buildNtcFrame("*@UC RS485,3137", 1, 0);
    // 31 bytes are the 16-byte header plus the 15 characters of "*@UC RS485,3137", the length that
    // counts as an acknowledgement on this link.
    ASSERT_EQ(ack.size(), 31);
    d->reportReceived(ack);
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" - Ok: К2 (Вкл.)"))) << log(d.get()).toStdString();
    // An answer to the K2 command is not a write answer, so it is logged as not recognised; the
    // threshold answer after it, with DA as its check byte, is taken as a write.
    d->reportReceived(buildNtcFrame(zktAnswerText(withCrc8Maxim(QByteArray::fromHex("31373600"))).toLatin1(), 1, 0));
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" Команда не распознана!"))) << log(d.get()).toStdString();
    d->reportReceived(buildNtcFrame("*@UC RS485,31371300DA", 1, 0));
    EXPECT_TRUE(log(d.get()).contains(QStringLiteral(" ПОРОГ записан!"))) << log(d.get()).toStdString();
}

TEST_F(TuningDialogTest, TestButtonsCommandsAndPictures)
{
    auto d = open();
    // The rows run in order on one dialog and the pictures carry over: after the K2 off row that
    // button keeps picture 3 through both D1 rows, and the Button_WORK row brings it back to 2.
    // Each click also queues exactly the fixed frame of its command.
    const struct {
        void (TForm_ZKT_Tun::*click)();
        const char *frame;
        int k2On, k2Off, d1On, d1Off, work;
    } rows[] = {
        {&TForm_ZKT_Tun::Button_K2_ONClick, "31 37 36 55", 5, 2, 4, 2, 3},
        {&TForm_ZKT_Tun::Button_K2_OFFClick, "31 37 38 4A", 4, 3, 4, 2, 3},
        {&TForm_ZKT_Tun::Button_D1_ONClick, "31 37 4B 50", 4, 3, 5, 2, 3},
        {&TForm_ZKT_Tun::Button_D1_OFFClick, "31 37 52 51", 4, 3, 4, 3, 3},
        {&TForm_ZKT_Tun::Button_WORKClick, "31 37 72 72", 4, 2, 4, 2, 2},
    };
    // Each handler is called through its member pointer, the same call a click makes.
    for (const auto &r : rows) {
        (d.get()->*r.click)();
        SCOPED_TRACE(r.frame);
        QByteArray t;
        ASSERT_TRUE(d->takeTransmission(t));
        EXPECT_EQ(test::hex(t), r.frame);
        EXPECT_EQ(d->buttonImage("Button_K2_ON"), r.k2On);
        EXPECT_EQ(d->buttonImage("Button_K2_OFF"), r.k2Off);
        EXPECT_EQ(d->buttonImage("Button_D1_ON"), r.d1On);
        EXPECT_EQ(d->buttonImage("Button_D1_OFF"), r.d1Off);
        EXPECT_EQ(d->buttonImage("Button_WORK"), r.work);
    }
}

TEST_F(TuningDialogTest, DamagedOrMissingParameterFile)
{
    // The file is written in CP1251 with a header line, a line whose command code is "abc" and a
    // line with too few fields; both bad lines still become rows and each problem is logged.
    test::writeFileBytes(QDir(dir.path()).filePath("cmdZKT.tlx"),
                         toCp1251(QStringLiteral("head\r\n0;Порог;;;abc\r\n0;Коротко\r\n")));
    auto d = open();
    EXPECT_EQ(child<QTableWidget>(d.get(), "StringGrid_Par")->rowCount(), 2);
    EXPECT_TRUE(log(d.get()).contains(QStringLiteral("код команды не число")));
    EXPECT_TRUE(log(d.get()).contains(QStringLiteral("неполная")));
    // A row without a write code cannot be edited or sent.
    d->StringGrid_ParSelectCell(0);
    // Row 0 has no usable write code, so choosing it shows no number box and the send button
    // queues nothing.
    EXPECT_FALSE(child<QSpinBox>(d.get(), "NumberBox_Kod")->isVisible());
    d->Button_SendDataClick();
    EXPECT_FALSE(d->sendRequested());
    // The first dialog is destroyed before its file is removed and a second one is opened.
    d.reset();

    QFile::remove(QDir(dir.path()).filePath("cmdZKT.tlx"));
    d = open();
    EXPECT_EQ(child<QTableWidget>(d.get(), "StringGrid_Par")->rowCount(), 0);
    EXPECT_TRUE(log(d.get()).contains(QStringLiteral("Не найден файл параметров")));
    // With an empty table, choosing row 0 must not reach a row that is not there.
    d->StringGrid_ParSelectCell(0); // nothing to choose, nothing breaks
}

TEST_F(TuningDialogTest, PortThatCannotBeOpenedIsLoggedAndClosingEndsTheTransport)
{
    SerialReaderSettings s;
    s.linkKind = kLinkRs485;
    s.portName = s.portPath = QDir(dir.path()).filePath("no-such-port");
    // The two-argument constructor starts a transport thread; WA_DeleteOnClose makes close delete
    // the dialog, and the QPointer lets the test see the thread object go away.
    auto *d = new TForm_ZKT_Tun(dir.path(), s);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    QPointer<QThread> transport = d->transport();
    ASSERT_TRUE(transport);
    // A port that cannot be opened is only logged, with its name; the dialog stays open.
    ASSERT_TRUE(test::waitFor([&] { return log(d).contains("INVALID_HANDLE_VALUE " + s.portName + "!"); }, 3000));
    d->Image_RefreshClick();
    // The refresh request is still taken off the queue by the transport thread, though it can be
    // written nowhere.
    ASSERT_TRUE(test::waitFor([&] { return !d->sendRequested(); }, 3000)); // taken, written nowhere
    d->close();
    // Closing the dialog ends and deletes the transport thread within three seconds.
    EXPECT_TRUE(test::waitFor([&] { return transport.isNull(); }, 3000));
}

TEST_F(TuningDialogTest, TheChosenRowFollowsTheHighlightByKeyboardToo)
{
    auto d = open();
    auto *grid = child<QTableWidget>(d.get(), "StringGrid_Par");
    auto *name = child<QLabel>(d.get(), "Label_ParName");
    auto *box = child<QSpinBox>(d.get(), "NumberBox_Kod");
    grid->setFocus();
    // A real mouse click on row 3 rather than a direct call of the selection slot, so the dialog
    // has to follow the table's own current-cell change.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(3, 1)).center());
    EXPECT_EQ(d->editedRow(), 3);
    EXPECT_EQ(name->text(), QStringLiteral("ПОРОГ срабатывания по ЛЭП"));

    // Down to the D1 row: it is the chosen one now, and "Записать" writes D1, not the threshold.
    QTest::keyClick(grid, Qt::Key_Down);
    // Moving by keyboard changes the edited row just as a click does, and the send then writes the
    // D1 code 0D with the value 1.
    EXPECT_EQ(d->editedRow(), 4);
    EXPECT_EQ(name->text(), QStringLiteral("Настройка входа D1"));
    box->setValue(1);
    d->Button_SendDataClick();
    QByteArray t;
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t.left(4)), "31 37 0D 01");

    // Up past the locked firmware row: nothing stays armed while it is highlighted.
    QTest::keyClick(grid, Qt::Key_Up);
    // Three steps up go 4, 3, 2 and then to row 1, the locked firmware row: editedRow becomes -1,
    // the box hides and sending does nothing.
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(d->editedRow(), -1);
    EXPECT_FALSE(box->isVisible());
    d->Button_SendDataClick();
    EXPECT_FALSE(d->sendRequested());
    // One more step reaches row 0, which can be edited again.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(d->editedRow(), 0);
    EXPECT_EQ(name->text(), QStringLiteral("Серийный номер"));
}

TEST_F(TuningDialogTest, AConfirmationGoesToTheRowOfItsCommandAndTheUnitsValueIsReadBack)
{
    auto d = open();
    auto *box = child<QSpinBox>(d.get(), "NumberBox_Kod");
    // 1234 on the threshold row goes out as 7B, that is 123.
    d->StringGrid_ParSelectCell(3);
    box->setValue(1234);
    d->Button_SendDataClick();
    QByteArray t;
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t.left(4)), "31 37 13 7B");
    // The user moves on and types another value before the answer arrives.
    d->StringGrid_ParSelectCell(5);
    // The user switches to row 5 and types 17 before the answer arrives; the answer must still go
    // to the row of its own command.
    box->setValue(17);
    d->reportReceived(withCrc8Maxim(QByteArray::fromHex("31371300")));
    // The threshold row gets the value that was sent, not the one now in the box; row 5 stays
    // empty and the edited row stays 5.
    EXPECT_EQ(cell(d.get(), 3, 2), "1234"); // the value sent, in the threshold's row
    EXPECT_EQ(cell(d.get(), 5, 2), "");
    EXPECT_EQ(d->editedRow(), 5);

    // The settings are read back: the table shows what the unit holds.
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" Запрос настроек")));
    ASSERT_TRUE(d->takeTransmission(t));
    EXPECT_EQ(test::hex(t), "31 37 10 AB");
    // The read-back holds 1230, what the unit keeps of 1234 sent as 123, and it replaces the 1234
    // shown after the write.
    d->reportReceived(withCrc8Maxim(QByteArray::fromHex("31371000" "99B22400" "0203" "37" "00" "CE04" "05"
                                                        "0000000000")));
    EXPECT_EQ(cell(d.get(), 3, 2), "1230");
    EXPECT_EQ(cell(d.get(), 2, 2), "55"); // the bus address, decimal as the number box takes it
    EXPECT_TRUE(log(d.get()).endsWith(QStringLiteral(" Настройки получены!")));
    EXPECT_FALSE(d->sendRequested()); // a read brings no further read
}

TEST_F(TuningDialogTest, ClosingWaitsUntilTheSerialThreadHasLetGoOfThePort)
{
    // The peer never answers; it only provides a port the dialog can open.
    test::ScriptedPeer unit([](int) { return QByteArray(); });
    ASSERT_TRUE(unit.isOpen());
    SerialReaderSettings s;
    s.linkKind = kLinkRs485;
    s.portName = s.portPath = unit.path();
    s.baudRate = 19200;
    auto *d = new TForm_ZKT_Tun(dir.path(), s);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    QPointer<QThread> transport = d->transport();
    ASSERT_TRUE(transport);
    // Waits until the transport has opened the port, so close has a live thread to stop.
    ASSERT_TRUE(test::waitFor([&] { return log(d).contains("Подключен порт " + s.portName); }, 3000)) << log(d).toStdString();
    QElapsedTimer clock;
    clock.start();
    // close is synchronous here: when it returns, the transport thread has finished or is already
    // deleted, and the whole close stays under kTransportStopMs.
    d->close();
    // When close returns the thread has ended (and closed the port), well within the bound.
    EXPECT_TRUE(transport.isNull() || transport->isFinished());
    EXPECT_LT(clock.elapsed(), TForm_ZKT_Tun::kTransportStopMs);
}

TEST(TuningDialogMainWindow, UsbModeWithoutAPortFindsNoDevice)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt", "cmdZKT.tlx"});
    test::ScopedCurrentDir cwd(dir.path());
    StartOptions o;
    o.intro = false;
    o.port = "Нет"; // what discovery reports when nothing matches
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.show();
    // In USB mode with no device found, the settings button reports it both in the message list
    // and in the status label, and opens no dialog.
    w.Image_USBClick();
    w.Image_ZKT_SetingClick();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Устройство не найдено!")});
    EXPECT_EQ(w.findChild<QLabel *>("Label_Status")->text(), QStringLiteral("Устройство не найдено!"));
    EXPECT_EQ(w.findChild<QDialog *>("Form_ZKT_Tun"), nullptr);
}
