// The ЗКТ unit end to end: the station in USB mode against vnt-sim on a pseudo-terminal (bare
// RS485 bus and behind an NTC terminal): the truck view follows the simulated unit, and the tuning
// dialog reads the settings, writes a threshold and reads it back. A peer of the test's own on the
// bus sends chosen state bytes, and the view shows exactly what they mean.
#include "app/ui/vnt_main.h"
#include "crane/ui/charts.h"
#include "link/devicesim.h"
#include "link/terminalprotocol.h"
#include "zkt/ui/truckview.h"
#include "zkt/ui/zkt_tun.h"
#include "support/programs.h"
#include "support/testutil.h"

#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace vnt;

namespace {

class ZktE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt", "cmdZKT.tlx"});
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
    }

    std::unique_ptr<TForm_VNT_Main> window(const QString &port, const QString &link)
    {
        StartOptions o;
        o.intro = false;
        o.port = port;
        o.link = link;
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([this](const QString &t) { messages << t; });
        w->resize(1400, 900);
        w->show();
        return w;
    }

    static QString label(TForm_VNT_Main &w, const char *name) { return w.truckView()->labelText(name); }
    static QString status(TForm_VNT_Main &w) { return w.findChild<QLabel *>("Label_Status")->text(); }

    // The live view follows the simulated unit, then the tuning dialog writes 1234 as the
    // threshold and the unit reports 1230 in the settings and in its state answers.
    void liveAndTuning(const QString &link, int answerSize)
    {
        test::SimulatorProcess sim;
        ASSERT_TRUE(sim.start({"zkt", "--link", link, "--step-per-request"}));
        auto w = window(sim.path, link);
        w->Image_USBClick();
        // A terminal may carry either device: the user picks the ЗКТ (the banner's double click);
        // a bare RS485 bus always carries one.
        if (link == "ntc")
            w->RoundRect_ERRDblClick();
        w->Rectangle_ON_OFFClick();
        ASSERT_TRUE(w->exchangeOn());
        EXPECT_EQ(w->deviceTypeCode(), QStringLiteral("ЗКТ"));
        ASSERT_TRUE(test::waitFor([&] { return w->chartsPanel()->series(0)->count() >= 2; }, 20000)) << status(*w).toStdString();
        EXPECT_TRUE(status(*w).endsWith(QStringLiteral(" - %1").arg(answerSize))) << status(*w).toStdString();

        // The shown sample is one the simulator sent in its first scenario seconds.
        const ZktState s = w->zktState();
        bool matched = false;
        sim::ZktUnit unit;
        for (int t = 0; t < 40 && !matched; ++t) {
            const sim::ZktSample e = unit.sample(t, 1);
            matched = e.level == s.level && e.status == s.status && e.threshold == s.threshold;
        }
        EXPECT_TRUE(matched) << s.level << " " << int(s.status);
        const ZktViewModel m = zktViewModel(s);
        EXPECT_EQ(w->truckView()->bannerText(), m.banner);
        EXPECT_EQ(label(*w, "Label_LEP"), QString::number(s.level)); // range code 2: no offset
        EXPECT_EQ(label(*w, "Label_POROG"), "1500");
        EXPECT_EQ(label(*w, "Label_ZKT_speed"), QStringLiteral("0.0 км/ч"));
        const QLineSeries *level = w->chartsPanel()->series(0);
        EXPECT_EQ(level->at(level->count() - 1).y(), s.level);

        // Tuning: the exchange goes off, the dialog opens on the same port.
        w->Image_ZKT_SetingClick();
        EXPECT_FALSE(w->exchangeOn());
        auto *d = w->findChild<TForm_ZKT_Tun *>("Form_ZKT_Tun");
        ASSERT_NE(d, nullptr) << messages.join('|').toStdString();
        auto *log = d->findChild<QPlainTextEdit *>("Memo_Log");
        auto *grid = d->findChild<QTableWidget *>("StringGrid_Par");
        auto logCount = [&](const QString &text) { return int(log->toPlainText().count(text)); };
        ASSERT_TRUE(test::waitFor([&] { return logCount(QStringLiteral(" Настройки получены!")) == 1; }, 10000))
            << log->toPlainText().toStdString();
        EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("Подключен порт ") + sim.path));
        EXPECT_EQ(grid->item(3, 2)->text(), "1500");
        EXPECT_EQ(grid->item(0, 2)->text(), "2405017");
        EXPECT_EQ(grid->item(1, 3)->text(), "v2.3");

        d->StringGrid_ParSelectCell(3);
        d->findChild<QSpinBox *>("NumberBox_Kod")->setValue(1234);
        d->findChild<QPushButton *>("Button_SendData")->click();
        ASSERT_TRUE(test::waitFor([&] { return logCount(QStringLiteral(" ПОРОГ записан!")) == 1; }, 10000))
            << log->toPlainText().toStdString();
        // The settings are read back on their own: the table shows what the unit stores.
        ASSERT_TRUE(test::waitFor([&] { return logCount(QStringLiteral(" Настройки получены!")) == 2; }, 10000))
            << log->toPlainText().toStdString();
        EXPECT_EQ(grid->item(3, 2)->text(), "1230");
        EXPECT_EQ(grid->item(2, 2)->text(), "55"); // the bus address 0x37, in decimal
        // A test output is acknowledged with the two-byte "Ok"; sent once, answered once.
        d->Button_K2_ONClick();
        ASSERT_TRUE(test::waitFor([&] { return logCount(QStringLiteral(" - Ok")) == 1; }, 10000))
            << log->toPlainText().toStdString();
        d->Button_WORKClick();
        ASSERT_TRUE(test::waitFor([&] { return logCount(QStringLiteral(" - Ok")) == 2; }, 10000));
        test::waitFor([] { return false; }, 500);
        EXPECT_EQ(logCount(QStringLiteral(" - Ok")), 2);
        EXPECT_EQ(logCount(QStringLiteral(" - Ok: К2 (Вкл.)")), 1) << log->toPlainText().toStdString();
        EXPECT_EQ(logCount(QStringLiteral(" - Ok: СБРОС")), 1);
        EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("Ошибка")));

        QPointer<QThread> transport = d->transport();
        d->close();
        ASSERT_TRUE(test::waitFor([&] { return transport.isNull(); }, 5000));

        // The unit's state answers carry the new threshold.
        w->Rectangle_ON_OFFClick();
        ASSERT_TRUE(test::waitFor([&] { return label(*w, "Label_POROG") == "1230"; }, 15000))
            << label(*w, "Label_POROG").toStdString();
        // Quitting with the dialog open ends its transport too.
        w->Image_ZKT_SetingClick();
        d = w->findChild<TForm_ZKT_Tun *>("Form_ZKT_Tun");
        ASSERT_NE(d, nullptr);
        transport = d->transport();
        ASSERT_TRUE(transport);
        w.reset();
        EXPECT_TRUE(test::waitFor([&] { return transport.isNull(); }, 5000));
    }

    QTemporaryDir dir;
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    QStringList messages;
};

} // namespace

TEST_F(ZktE2E, BareRs485Bus) { liveAndTuning("rs485", 9); }

TEST_F(ZktE2E, BehindAnNtcTerminal) { liveAndTuning("ntc", 147); }

namespace {

// A unit of the test's own on a pseudo-terminal: answers the settings read with address 0x37 and
// every state read with the bytes the test chose last.
class OwnBusPeer
{
public:
    OwnBusPeer()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        path = QString::fromLocal8Bit(name);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~OwnBusPeer()
    {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    void setState(uint8_t status, uint16_t level, uint16_t threshold)
    {
        QByteArray a = QByteArray::fromHex("313706");
        a.append(char(status));
        a.append(char(level & 0xFF));
        a.append(char(level >> 8));
        a.append(char(threshold & 0xFF));
        a.append(char(threshold >> 8));
        m_state = withCrc8Maxim(a);
    }

    QString path;

private:
    void onReadable()
    {
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;
        m_in.append(buf, int(n));
        while (m_in.size() >= 4) {
            const int at = int(m_in.indexOf(char(0x31)));
            if (at < 0) {
                m_in.clear();
                break;
            }
            m_in.remove(0, at);
            if (m_in.size() < 4)
                break;
            const QByteArray frame = m_in.left(4);
            m_in.remove(0, 4);
            if (frame == BusInitRequest())
                reply(sim::ZktUnit(0x37).settingsAnswer(0x37));
            else if (frame == busReadRequest(0x37) && !m_state.isEmpty())
                reply(m_state);
        }
    }
    void reply(const QByteArray &bytes) { [[maybe_unused]] auto r = ::write(m_master, bytes.constData(), size_t(bytes.size())); }

    int m_master = -1, m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_in;
    QByteArray m_state;
};

} // namespace

TEST_F(ZktE2E, ChosenBusBytesShowExactlyWhatTheyMean)
{
    OwnBusPeer peer;
    ASSERT_FALSE(peer.path.isEmpty());
    auto w = window(peer.path, "rs485");
    w->Image_USBClick();
    w->Rectangle_ON_OFFClick();
    const struct {
        uint8_t status;
        uint16_t level, threshold;
        const char *banner, *lep, *porog, *d1, *k1, *k2;
    } rows[] = {
        {0x09, 2100, 1500, "КУЗОВ ПОДНЯТ ПОД ЛЭП", "2100", "1500", "1", "0", "1"},
        {0x30, 3000, 900, "НОРМА", "12000", "900", "0", "0", "0"},
        {0x24, 1000, 800, "НОРМА", "4000", "800", "0", "1", "0"},
        {0x08, 4000, 1500, "ОБНАРУЖЕНА ЛЭП", "4000", "1500", "0", "0", "1"},
        {0x01, 4001, 1500, "ЗКТ ОТКЛЮЧЕН", " ...", " ...", "...", "...", "..."},
        {0x41, 20, 1500, "КУЗОВ ПОДНЯТ", "20", "1500", "1", "0", "0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.banner);
        peer.setState(r.status, r.level, r.threshold);
        ASSERT_TRUE(test::waitFor(
            [&] { return w->zktState().level == r.level && w->zktState().status == r.status; }, 15000))
            << status(*w).toStdString();
        EXPECT_EQ(w->truckView()->bannerText(), QString::fromUtf8(r.banner));
        EXPECT_EQ(label(*w, "Label_LEP"), QString::fromUtf8(r.lep));
        EXPECT_EQ(label(*w, "Label_POROG"), QString::fromUtf8(r.porog));
        EXPECT_EQ(label(*w, "Label_ZKT_D1"), QString::fromUtf8(r.d1));
        EXPECT_EQ(label(*w, "Label_ZKT_K1"), QString::fromUtf8(r.k1));
        EXPECT_EQ(label(*w, "Label_ZKT_K2"), QString::fromUtf8(r.k2));
        EXPECT_EQ(w->truckView()->bodyRaised(), bool(r.status & 1));
    }
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return w->readerThread() == nullptr; }, 6000));
}
