// The station in USB mode against devices that misbehave: answers with bytes after the frame,
// damaged answers, silence, unplugging, and the switch pressed off and on at once. What the
// user sees must never be wrong data shown as right.
#include "app/ui/vnt_main.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "link/devicesim.h"
#include "link/terminalprotocol.h"
#include "support/scriptedpeer.h"
#include "support/testutil.h"
#include "zkt/ui/truckview.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using vnt::test::ScriptedPeer;
using vnt::test::waitFor;

namespace {

// Sample n of a crane in normal work: every request gets a different, recognisable frame.
QByteArray goodFrame(int n)
{
    return sim::craneFrame(sim::craneScenario(30 + n, 5));
}

CraneState sampleOf(const QByteArray &frame)
{
    CraneState s;
    FillFromFrame(s, frame);
    return s;
}

class PeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt"});
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
    }

    std::unique_ptr<TForm_VNT_Main> startStation(const ScriptedPeer &peer)
    {
        StartOptions o;
        o.intro = false;
        o.port = peer.path();
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([this](const QString &t) { messages << t; });
        w->resize(1400, 900);
        w->show();
        w->Image_USBClick();
        w->Rectangle_ON_OFFClick();
        return w;
    }

    static QString status(TForm_VNT_Main &w)
    {
        return w.findChild<QObject *>("Label_Status")->property("text").toString();
    }

    static void switchOff(TForm_VNT_Main &w)
    {
        if (w.exchangeOn())
            w.Rectangle_ON_OFFClick();
        waitFor([&] { return w.readerThread() == nullptr; }, 8000);
    }

    QTemporaryDir dir;
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    QStringList messages;
};

} // namespace

TEST_F(PeerTest, BytesAfterAnAnswerDoNotShiftTheAnswersAfterIt)
{
    struct Case
    {
        const char *what;
        QByteArray tail;
    };
    const Case cases[] = {
        {"CR LF after every frame", "\r\n"},
        {"answers longer than asked for", QByteArray(40, char(0x55))},
    };
    for (const Case &c : cases) {
        ScriptedPeer peer([&](int n) { return goodFrame(n) + c.tail; });
        ASSERT_TRUE(peer.isOpen());
        auto w = startStation(peer);
        // Every answer after the first few must still be read from its own first byte.
        ASSERT_TRUE(waitFor([&] { return peer.requests() >= 5; }, 20000)) << c.what;
        ASSERT_TRUE(waitFor([&] { return w->craneState() == sampleOf(goodFrame(peer.requests() - 1))
                                         || w->craneState() == sampleOf(goodFrame(peer.requests() - 2)); },
                            5000))
            << c.what << ": " << status(*w).toStdString();
        EXPECT_FALSE(status(*w).contains("отклон")) << c.what << ": " << status(*w).toStdString();
        EXPECT_EQ(w->craneView()->bannerText(), "НОРМА") << c.what;
        switchOff(*w);
    }
}

TEST_F(PeerTest, DamagedAnswersNeverChangeThePicture)
{
    const QByteArray first = goodFrame(0);
    const QByteArray last = goodFrame(9);
    QByteArray flipped = goodFrame(3);
    flipped[100] = char(flipped.at(100) ^ 0x01); // one payload bit
    QByteArray badHeader = goodFrame(4);
    badHeader[8] = char(0x07);
    const QList<QByteArray> damaged = {
        QByteArray(275, char(0xFF)),            // a dead line
        QByteArray(275, '\0'),                  // zeros
        QByteArray::fromHex("deadbeef").repeated(68) + "xyz", // garbage
        flipped,
        badHeader,
        goodFrame(5).left(200),                 // cut short
        sim::zktFrame({300, 1500, 0x40}),      // a frame of the other device type
    };
    ScriptedPeer peer([&](int n) {
        if (n == 0)
            return first;
        if (n <= damaged.size())
            return damaged.at(n - 1);
        return last;
    });
    ASSERT_TRUE(peer.isOpen());
    auto w = startStation(peer);

    ASSERT_TRUE(waitFor([&] { return w->craneState() == sampleOf(first); }, 15000)) << status(*w).toStdString();
    const QString banner = w->craneView()->bannerText();
    const int points = int(w->chartsPanel()->series(0)->count());
    int rejections = 0;
    QString lastSeen;
    bool wrongPicture = false;
    // Until the good answer after the damaged ones, the first sample stays and each damaged
    // answer is named in the status line.
    ASSERT_TRUE(waitFor(
        [&] {
            const QString s = status(*w);
            if (s != lastSeen && s.contains(", кадр отклонён (")) {
                ++rejections;
                EXPECT_TRUE(s.startsWith("-> ")) << s.toStdString();
            }
            lastSeen = s;
            if (w->craneState() == sampleOf(last))
                return true;
            // Seven bad answers in a row are also a lost link: "НЕТ ДАННЫХ" may come up.
            const QString shown = w->craneView()->bannerText();
            if (w->craneState() != sampleOf(first) || (shown != banner && shown != "НЕТ ДАННЫХ")
                || w->chartsPanel()->series(0)->count() != points)
                wrongPicture = true;
            return false;
        },
        40000))
        << status(*w).toStdString();
    EXPECT_FALSE(wrongPicture);
    EXPECT_GE(rejections, 3); // ticks may skip some lines, never all
    EXPECT_EQ(w->craneView()->bannerText(), "НОРМА");
    EXPECT_TRUE(messages.isEmpty());
    switchOff(*w);
}

TEST_F(PeerTest, LostLinkShowsNoDataAndTheNextAnswerRestoresThePicture)
{
    for (const bool unplug : {false, true}) {
        bool silent = false;
        ScriptedPeer peer([&](int n) { return silent ? QByteArray() : goodFrame(n); });
        ASSERT_TRUE(peer.isOpen());
        auto w = startStation(peer);
        ASSERT_TRUE(waitFor([&] { return w->craneView()->bannerText() == "НОРМА"; }, 15000));

        if (unplug)
            peer.unplug();
        else
            silent = true;
        ASSERT_TRUE(waitFor([&] { return w->craneView()->bannerText() == "НЕТ ДАННЫХ"; }, 15000))
            << (unplug ? "unplugged" : "silent");
        EXPECT_EQ(w->craneView()->bannerColor().name(), "#808080");
        EXPECT_TRUE(status(*w).startsWith("Нет данных с ")) << status(*w).toStdString();
        EXPECT_TRUE(w->exchangeOn());

        if (!unplug) {
            silent = false;
            ASSERT_TRUE(waitFor([&] { return w->craneView()->bannerText() == "НОРМА"; }, 15000));
            EXPECT_EQ(w->craneView()->bannerColor().name(), "#008000");
            EXPECT_TRUE(status(*w).endsWith(" - 275")) << status(*w).toStdString();
        }
        switchOff(*w);
    }
}

TEST_F(PeerTest, OffAndOnAtOnceKeepsTheExchangeRunning)
{
    ScriptedPeer peer([](int n) { return goodFrame(n); });
    ASSERT_TRUE(peer.isOpen());
    peer.setDelayMs(600); // the old reader is often inside its read when the switch goes off
    auto w = startStation(peer);
    ASSERT_TRUE(waitFor([&] { return w->chartsPanel()->series(0)->count() >= 1; }, 15000));

    for (int round = 0; round < 2; ++round) {
        const int before = peer.requests();
        ASSERT_TRUE(waitFor([&] { return peer.requests() > before; }, 5000)); // a read is running
        w->Rectangle_ON_OFFClick();
        w->Rectangle_ON_OFFClick();
        ASSERT_TRUE(w->exchangeOn());
        const int restarted = peer.requests();
        // The new reader gets the port and answers keep coming; nothing of the old reader's
        // ending shows over it.
        bool failed = false;
        ASSERT_TRUE(waitFor(
            [&] {
                const QString s = status(*w);
                failed = failed || s.startsWith("INVALID_HANDLE_VALUE") || s.endsWith(" закрыт.");
                return peer.requests() >= restarted + 2 && s.startsWith("-> ");
            },
            15000))
            << status(*w).toStdString();
        EXPECT_FALSE(failed) << "round " << round;
        EXPECT_TRUE(w->exchangeOn());
        EXPECT_EQ(w->progressColor().name(), "#008000");
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    switchOff(*w);
}

namespace {

QJsonObject named(const QJsonObject &state, const char *list, const QString &name)
{
    for (const QJsonValue &v : state.value(QLatin1String(list)).toArray())
        if (v.toObject().value("objectName").toString() == name)
            return v.toObject();
    return {};
}

} // namespace

TEST_F(PeerTest, ProgramStateFileShowsALinkThatWentSilent)
{
    // Two good answers, then silence: the program, checked only from outside, must end up
    // saying so with the last good sample still charted.
    ScriptedPeer peer([](int n) { return n < 2 ? goodFrame(n) : QByteArray(); });
    ASSERT_TRUE(peer.isOpen());
    QProcess vnt;
    vnt.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    vnt.setProcessEnvironment(env);
    vnt.start(QStringLiteral(VNT_EXE_PATH), {"--no-intro", "--port", peer.path(), "--start", "--screenshot",
                                             "shot.png", "--after", "12", "--state", "state.json"});
    ASSERT_TRUE(vnt.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return vnt.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(vnt.exitCode(), 0) << vnt.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("shot.png")));

    QFile file(QDir(dir.path()).filePath("state.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(named(state, "items", "Label_ERR").value("text").toString(), "НЕТ ДАННЫХ");
    EXPECT_EQ(named(state, "items", "RoundRect_ERR").value("fill").toString(), "#808080");
    EXPECT_TRUE(named(state, "controls", "Label_Status").value("text").toString().startsWith("Нет данных с "));
    EXPECT_EQ(named(state, "controls", "Glyph_ON_OFF").value("tag").toInt(), 1);
    // The exchange still runs, but the progress fill greys out with the picture.
    EXPECT_EQ(named(state, "controls", "Rectangle_Fill").value("fill").toString(), "#808080");
    EXPECT_TRUE(named(state, "controls", "Label_Status").value("visible").toBool());

    // Chart 1 shows M; its last point is the last good answer's (a tick may have taken only the
    // newer of two answers that came close together).
    const QJsonArray charts = state.value("charts").toArray();
    ASSERT_FALSE(charts.isEmpty());
    const QJsonObject chart1 = charts.at(0).toObject();
    EXPECT_EQ(chart1.value("objectName").toString(), "Chart_Par1");
    const QJsonObject series = chart1.value("series").toArray().at(0).toObject();
    EXPECT_GE(series.value("count").toInt(), 1);
    EXPECT_LE(series.value("count").toInt(), 2);
    EXPECT_EQ(series.value("last").toObject().value("y").toDouble(), sampleOf(goodFrame(1)).M);
}

TEST_F(PeerTest, ABusAnswerFromAnotherUnitOrForAnotherCommandIsNeverShown)
{
    // The unit at address 42 answers its first state read. Every later read gets a whole answer
    // with a right CRC-8, but from another unit on the bus or for another command, and it says
    // "power line": none of it may reach the truck view or count as an answer.
    const auto busState = [](uint8_t address, uint8_t command, uint8_t status, int level) {
        QByteArray a = QByteArray::fromHex("31");
        a.append(char(address));
        a.append(char(command));
        a.append(char(status));
        a.append(char(level & 0xFF));
        a.append(char(level >> 8));
        a.append(char(0xDC)); // threshold 1500
        a.append(char(0x05));
        return withCrc8Maxim(a);
    };
    int reads = 0;
    ScriptedPeer peer(ScriptedPeer::BusScript([&](const QByteArray &request) -> QByteArray {
        if (uint8_t(request.at(2)) == kBusCmdReadSettings) {
            QByteArray settings(kBusInitAnswerSize - 1, '\0');
            settings[0] = char(kBusPrefix);
            settings[1] = char(request.at(1));
            settings[2] = char(kBusCmdReadSettings);
            settings[kBusAddressOffset] = char(0x42);
            return withCrc8Maxim(settings);
        }
        if (uint8_t(request.at(2)) != kBusCmdReadState)
            return {};
        const int n = reads++;
        if (n == 0)
            return busState(0x42, kBusCmdReadState, 0x40, 2200);
        return n % 2 ? busState(0x55, kBusCmdReadState, 0x48, 100) : busState(0x42, kBusCmdReadSettings, 0x48, 100);
    }));
    ASSERT_TRUE(peer.isOpen());
    StartOptions o;
    o.intro = false;
    o.port = peer.path();
    o.link = QStringLiteral("rs485");
    auto w = std::make_unique<TForm_VNT_Main>(o);
    w->setMessageSink([this](const QString &t) { messages << t; });
    w->resize(1400, 900);
    w->show();
    w->Image_USBClick();
    w->Rectangle_ON_OFFClick();
    const auto comment = [&] { return w->findChild<QObject *>("Label_Comment")->property("text").toString(); };

    ASSERT_TRUE(waitFor([&] { return w->zktState().level == 2200; }, 15000)) << status(*w).toStdString();
    const QString firstLine = status(*w);
    QStringList refusals;
    QString plainAfterFirst;
    bool wrongPicture = false;
    ASSERT_TRUE(waitFor(
        [&] {
            const QString s = status(*w);
            if (s.contains(", кадр отклонён (") && !refusals.contains(s.section(" (", 1)))
                refusals << s.section(" (", 1);
            else if (s.startsWith("-> ") && !s.contains("отклон") && s != firstLine)
                plainAfterFirst = s;
            wrongPicture = wrongPicture || w->zktState().level != 2200
                           || w->truckView()->bannerText().contains("ЛЭП");
            return reads >= 6 && refusals.size() >= 2;
        },
        30000))
        << status(*w).toStdString();
    EXPECT_FALSE(wrongPicture);
    EXPECT_TRUE(plainAfterFirst.isEmpty()) << plainAfterFirst.toStdString();
    EXPECT_TRUE(refusals.contains("ответ адреса 55 вместо 42)")) << refusals.join(" | ").toStdString();
    EXPECT_TRUE(refusals.contains("ответ на команду 10 вместо 06)")) << refusals.join(" | ").toStdString();
    // The comment line counts the one good answer only.
    EXPECT_TRUE(comment().endsWith(" · 1 ответ")) << comment().toStdString();
    switchOff(*w);
}
