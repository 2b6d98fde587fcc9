// The Bluetooth reader against a fake socket (there is no adapter on the build machines).

#include "fakehost.h"

#include "link/devicesim.h"
#include "link/terminalprotocol.h"
#include "link/ui/vnt_treadbt.h"
#include "support/testutil.h"

#include <QBluetoothAddress>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vnt;
using vnt::test::FakeHost;
using vnt::test::waitFor;

namespace {

// Answers every request with `answer` (in two pieces); after `answersBeforeBreak` answers the
// link breaks. Lives in the reader thread.
class FakeSocket : public ByteStream
{
public:
    // answersBeforeBreak -1 answers forever, while a positive count allows that many answers
    // before the link breaks.
    FakeSocket(QByteArray answer, int answersBeforeBreak)
        : m_answer(std::move(answer)), m_left(answersBeforeBreak)
    {
    }
    // Once broken, every write fails. Only the state request is answered, and the answer is queued
    // as two halves so the reader has to join pieces into one frame.
    bool write(const QByteArray &bytes) override
    {
        if (m_broken)
            return false;
        if (bytes == NtcStateRequest() && m_left != 0) {
            m_pending.append(m_answer.left(m_answer.size() / 2));
            m_pending.append(m_answer.mid(m_answer.size() / 2));
            // A negative count is never decremented, which is how -1 means the socket never
            // breaks.
            if (m_left > 0)
                --m_left;
        }
        return true;
    }
    // With nothing queued, the socket marks itself broken once the last allowed answer has been
    // read; otherwise it sleeps timeoutMs to act like a receive time-out with no data.
    QByteArray readSome(int maxBytes, int timeoutMs) override
    {
        if (m_pending.isEmpty()) {
            if (m_left == 0)
                m_broken = true; // the peer went away after its last answer
            if (m_broken)
                return {};
            QThread::msleep(timeoutMs);
            return {};
        }
        QByteArray chunk = m_pending.takeFirst();
        // A chunk larger than maxBytes is split, and the rest goes back to the front of the queue
        // so the byte order is kept.
        if (chunk.size() > maxBytes) {
            m_pending.prepend(chunk.mid(maxBytes));
            chunk.truncate(maxBytes);
        }
        return chunk;
    }
    bool isBroken() const override { return m_broken; }
    // Dropping the queue discards any answer not yet read.
    void discardInput() override { m_pending.clear(); }

private:
    QByteArray m_answer;
    int m_left;
    QList<QByteArray> m_pending;
    bool m_broken = false;
};

// The connector runs in the reader thread while the test thread reads connects, hence the atomic
// counter.
struct Script
{
    QByteArray answer = sim::craneFrame(sim::craneScenario(30, 1));
    int failConnects = 0;        // connection attempts that fail first
    int answersBeforeBreak = -1; // -1: never breaks
    std::atomic<int> connects{0};
};

BluetoothConnector fakeConnector(Script &script)
{
    return [&script](const QBluetoothDeviceInfo &) -> std::unique_ptr<ByteStream> {
        // Post-increment makes exactly the first failConnects attempts return no socket; later
        // attempts get a fresh FakeSocket.
        if (script.connects++ < script.failConnects)
            return nullptr;
        return std::make_unique<FakeSocket>(script.answer, script.answersBeforeBreak);
    };
}

struct BtReader
{
    // host.reader is set before the thread starts so the fake host can reach the reader from the
    // first callback.
    BtReader(FakeHost &host, Script &script)
        : thread(std::make_unique<TThread_ReadBT>(&host, nullptr, fakeConnector(script)))
    {
        host.reader = thread.get();
        thread->setTiming(50, 300);
        thread->start();
    }
    // Stops the thread and waits for it before the host and script, declared earlier in each test,
    // are destroyed, so the thread never uses them after they are gone.
    ~BtReader()
    {
        thread->requestInterruption();
        waitFor([&] { return thread->isFinished(); }, 10000);
        thread->wait(1000);
    }
    std::unique_ptr<TThread_ReadBT> thread;
};

QList<QBluetoothDeviceInfo> devices()
{
    // Index 1 is the NTC device whose name appears in the expected status texts.
    return {QBluetoothDeviceInfo(QBluetoothAddress("00:11:22:33:44:55"), "Phone", 0),
            QBluetoothDeviceInfo(QBluetoothAddress("00:11:22:33:44:66"), "NTC 2433 #12", 0)};
}

} // namespace

// After two refused connects the reader retries until it connects, so at least three attempts are
// made. Each delivery is the full 275-byte frame, and the status texts name the picked device.
TEST(BluetoothReader, PollsThePickedDevice)
{
    Script script;
    script.failConnects = 2; // an unreachable device is tried again each cycle
    FakeHost host;
    host.devices = devices();
    host.deviceIndex = 1;
    BtReader reader(host, script);

    ASSERT_TRUE(waitFor([&] { return host.deliveries.size() >= 2; }, 5000));
    EXPECT_GE(script.connects.load(), 3);
    EXPECT_EQ(host.statuses.first(), "Подключен порт NTC 2433 #12...");
    for (const auto &d : host.deliveries) {
        EXPECT_EQ(d.count, 275); // the whole frame, ended by its own length, not the time-out
        EXPECT_EQ(d.block.left(275), script.answer);
        EXPECT_TRUE(d.line.endsWith(" - 275"));
    }
    reader.thread->requestInterruption();
    ASSERT_TRUE(waitFor([&] { return reader.thread->isFinished(); }, 3000));
    EXPECT_EQ(host.statuses.last(), "Порт NTC 2433 #12 закрыт.");
    EXPECT_EQ(host.exchangeOffPresses, 0);
    EXPECT_FALSE(host.calledOffGuiThread);
}

TEST(BluetoothReader, LongAnswerKeepsFirst1024Bytes)
{
    Script script;
    // Since the bytes never form a frame, the reader collects until the time-out, and the delivery
    // is capped at 1024 bytes.
    script.answer = QByteArray(2000, 'q'); // not a frame: read until the receive time-out
    FakeHost host;
    host.devices = devices();
    BtReader reader(host, script);
    ASSERT_TRUE(waitFor([&] { return !host.deliveries.isEmpty(); }, 5000));
    EXPECT_EQ(host.deliveries.first().count, 1024);
    EXPECT_EQ(host.deliveries.first().block, QByteArray(1024, 'q'));
}

// Each case ends the thread by itself and presses exchange-off once. With no device list, or an
// index outside it, the status is "no device selected" and nothing is delivered. A socket that
// breaks after one answer yields one delivery and ends with the port-closed status.
TEST(BluetoothReader, EndsAndSwitchesOff)
{
    struct Case
    {
        const char *what;
        QList<QBluetoothDeviceInfo> devices;
        int index;
        int answersBeforeBreak;
        QString lastStatus;
        int deliveries;
    };
    const Case cases[] = {
        {"no search made", {}, 0, -1, "Устройство не выбрано!", 0},
        {"index outside the list", devices(), 5, -1, "Устройство не выбрано!", 0},
        {"socket breaks", devices(), 1, 1, "Порт NTC 2433 #12 закрыт.", 1},
    };
    for (const Case &c : cases) {
        Script script;
        script.answersBeforeBreak = c.answersBeforeBreak;
        FakeHost host;
        host.devices = c.devices;
        host.deviceIndex = c.index;
        BtReader reader(host, script);
        ASSERT_TRUE(waitFor([&] { return reader.thread->isFinished(); }, 5000)) << c.what;
        EXPECT_EQ(host.statuses.last(), c.lastStatus) << c.what;
        EXPECT_EQ(host.exchangeOffPresses, 1) << c.what;
        EXPECT_EQ(host.deliveries.size(), c.deliveries) << c.what;
    }
}
