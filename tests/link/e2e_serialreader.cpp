// The real serial reader against vnt-sim on a pseudo-terminal.

#include "fakehost.h"

#include "crane/cranestate.h"
#include "link/terminalprotocol.h"
#include "link/ui/vnt_treadcom.h"
#include "support/testutil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

using namespace vnt;
using vnt::test::FakeHost;
using vnt::test::waitFor;

namespace {

// vnt-sim in a child process; the pty path is its first line of output.
class Sim
{
public:
    explicit Sim(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(VNT_SIM_PATH));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(15000))
            return;
        waitFor([&] { return m_process.canReadLine(); }, 15000);
        path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~Sim() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    QString path;

private:
    QProcess m_process;
};

SerialReaderSettings settingsFor(const QString &path, const QString &link, const QString &device)
{
    SerialReaderSettings s;
    s.portPath = path;
    s.portName = path;
    s.linkKind = link;
    s.baudRate = link == "RS485" ? 19200 : 115200;
    s.deviceTypeCode = device;
    return s;
}

// Starts a reader on the host; stops it (and waits for the end) when the test leaves.
struct Reader
{
    explicit Reader(FakeHost &host) : thread(std::make_unique<TThread_ReadCOM>(&host))
    {
        host.reader = thread.get();
        thread->start();
    }
    ~Reader()
    {
        thread->requestInterruption();
        // Keep serving hand-overs while it ends; wait() would deadlock on one.
        waitFor([&] { return thread->isFinished(); }, 10000);
        thread->wait(1000);
    }
    // Asks it to stop and returns how long it took to end (ms), or -1.
    qint64 stopAndTime()
    {
        QElapsedTimer t;
        t.start();
        thread->requestInterruption();
        if (!waitFor([&] { return thread->isFinished(); }, 8000))
            return -1;
        return t.elapsed();
    }
    std::unique_ptr<TThread_ReadCOM> thread;
};

void expectValidNtc(const QByteArray &block, int size)
{
    ASSERT_GE(block.size(), size);
    const auto *b = reinterpret_cast<const uint8_t *>(block.constData());
    EXPECT_EQ(block.left(4), QByteArray("@NTC"));
    EXPECT_EQ(b[12] | (b[13] << 8), size - 16);
    uint8_t px = 0, hx = 0;
    for (int i = 16; i < size; ++i)
        px ^= b[i];
    for (int i = 0; i < 15; ++i)
        hx ^= b[i];
    EXPECT_EQ(b[14], px);
    EXPECT_EQ(b[15], hx);
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Stop request during a pause ends at once, during a read after at most the read time-out.
constexpr qint64 kStopBudgetMs = TThread_ReadCOM::kPauseMs + TThread_ReadCOM::kReadTimeoutMs + 1000;

} // namespace

TEST(SerialReaderE2E, CraneOverNtc)
{
    Sim sim({"crane", "--step-per-request", "--seed", "3"});
    ASSERT_TRUE(sim.path.startsWith("/dev/")) << sim.path.toStdString();
    FakeHost host;
    host.settings = settingsFor(sim.path, "NTC", "");
    Reader reader(host);

    ASSERT_TRUE(waitFor([&] { return host.deliveries.size() >= 3; }, 20000));
    EXPECT_EQ(host.statuses.first(), "Подключен порт " + sim.path + "...");
    for (const auto &d : host.deliveries) {
        EXPECT_EQ(d.count, 275);
        EXPECT_TRUE(d.line.startsWith("-> "));
        EXPECT_TRUE(d.line.endsWith(" - 275"));
        expectValidNtc(d.block, 275);
    }
    // Step-per-request: the third answer is the sample two seconds into the cycle (setup mode).
    CraneState st;
    FillFromFrame(st, host.deliveries.at(2).block);
    EXPECT_EQ(st.AL, 1000);
    EXPECT_EQ(st.L, 1050);
    EXPECT_EQ(st.KOC_hi & 0x08, 0);

    const qint64 took = reader.stopAndTime();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, kStopBudgetMs);
    EXPECT_EQ(host.statuses.last(), "Порт " + sim.path + " закрыт.");
    EXPECT_EQ(host.exchangeOffPresses, 0);
    EXPECT_FALSE(host.calledOffGuiThread);
}

TEST(SerialReaderE2E, ZktOverNtc)
{
    Sim sim({"zkt", "--link", "ntc", "--step-per-request"});
    ASSERT_FALSE(sim.path.isEmpty());
    FakeHost host;
    host.settings = settingsFor(sim.path, "NTC", kZktCode);
    Reader reader(host);

    ASSERT_TRUE(waitFor([&] { return !host.deliveries.isEmpty(); }, 20000));
    const auto d = host.deliveries.first();
    EXPECT_EQ(d.count, 147);
    expectValidNtc(d.block, 147);
    const auto *b = reinterpret_cast<const uint8_t *>(d.block.constData());
    EXPECT_NEAR(b[100] | (b[101] << 8), 300, 30); // level while driving
    EXPECT_EQ(b[108] | (b[109] << 8), 1500);      // threshold
    EXPECT_EQ(b[104] & 0x40, 0x40);
}

TEST(SerialReaderE2E, Rs485LearnsAddressAndPolls)
{
    Sim sim({"zkt", "--link", "rs485", "--address", "42", "--step-per-request"});
    ASSERT_FALSE(sim.path.isEmpty());
    FakeHost host;
    host.settings = settingsFor(sim.path, "RS485", kZktCode);
    Reader reader(host);

    ASSERT_TRUE(waitFor([&] { return host.deliveries.size() >= 2; }, 20000));
    for (const auto &d : host.deliveries) {
        ASSERT_EQ(d.count, 9);
        const QByteArray answer = d.block.left(9);
        EXPECT_TRUE(crc8MaximValid(answer)) << vnt::test::hex(answer).toStdString();
        // The unit answers only requests sent to the address learned from its settings.
        EXPECT_EQ(uint8_t(answer.at(1)), 0x42);
        EXPECT_EQ(uint8_t(answer.at(2)), 0x06);
        EXPECT_EQ(uint8_t(answer.at(6)) | (uint8_t(answer.at(7)) << 8), 1500);
        // Each answer comes with the request it was read for, so the window can check it.
        EXPECT_EQ(d.request, busReadRequest(0x42));
    }
    ASSERT_GE(reader.stopAndTime(), 0);
    EXPECT_EQ(reader.thread->busAddress(), 0x42);
}

TEST(SerialReaderE2E, PeerGoneNeitherCrashesNorSpins)
{
    auto sim = std::make_unique<Sim>(QStringList{"crane"});
    ASSERT_FALSE(sim->path.isEmpty());
    FakeHost host;
    host.settings = settingsFor(sim->path, "NTC", "");
    Reader reader(host);
    ASSERT_TRUE(waitFor([&] { return !host.deliveries.isEmpty(); }, 20000));

    sim->kill(); // the pty's master side is gone
    const int before = int(host.deliveries.size());
    const double cpu0 = cpuSeconds();
    waitFor([] { return false; }, 3000); // let the reader run a few cycles against the dead peer
    const double cpu = cpuSeconds() - cpu0;
    EXPECT_LT(cpu, 1.5) << "reader spins after the peer vanished";
    EXPECT_LE(host.deliveries.size(), before + 1); // reads yield nothing
    EXPECT_FALSE(reader.thread->isFinished());     // it keeps cycling until switched off
    EXPECT_EQ(host.exchangeOffPresses, 0);

    const qint64 took = reader.stopAndTime();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, kStopBudgetMs);
    EXPECT_EQ(host.statuses.last(), "Порт " + sim->path + " закрыт.");
}

TEST(SerialReaderE2E, PortThatCannotBeOpened)
{
    Sim sim({"crane"});
    ASSERT_FALSE(sim.path.isEmpty());
    QSerialPort holder; // another program holds the port
    holder.setPortName(sim.path);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));

    // The text keeps the old form and adds why.
    const struct
    {
        QString path;
        QString reason;
    } rows[] = {{QStringLiteral("/dev/vnt-no-such-port"),
                 QStringLiteral("Порт не найден: адаптер отключен или указан другой порт.")},
                {sim.path, QStringLiteral("Порт занят другой программой.")}};
    for (const auto &row : rows) {
        const QString &path = row.path;
        FakeHost host;
        host.settings = settingsFor(path, "NTC", "");
        Reader reader(host);
        ASSERT_TRUE(waitFor([&] { return reader.thread->isFinished(); }, 5000)) << path.toStdString();
        EXPECT_EQ(host.statuses, QStringList{"INVALID_HANDLE_VALUE " + path + "! " + row.reason});
        EXPECT_EQ(host.exchangeOffPresses, 1);
        EXPECT_TRUE(host.deliveries.isEmpty());
    }
}
