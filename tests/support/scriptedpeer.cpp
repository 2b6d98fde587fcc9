/*
 * A fake device on a pseudo-terminal. Both ends are kept open, and the master end is watched by a
 * socket notifier. onReadable collects bytes into m_pending, cuts requests out of it and passes
 * each script answer to answer(), which hands it to send() at once or through a single-shot timer.
 * With a bus script, requests are 4-byte frames starting with the bus prefix; otherwise they are
 * NTC state requests found anywhere in the buffer. unplug closes both ends and stops the notifier.
 */
#include "support/scriptedpeer.h"

#include "link/terminalprotocol.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vnt::test {

ScriptedPeer::ScriptedPeer(Script script, QObject *parent) : QObject(parent), m_script(std::move(script))
{
    // Non-blocking, so reads and writes on the master never stall the test's event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        unplug();
        return;
    }
    m_path = QString::fromLocal8Bit(::ptsname(m_master));
    // The slave end is opened here and switched to raw mode, so bytes pass unchanged, with no echo
    // or line editing.
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
}

// m_script stays empty, but m_busScript is set, so onReadable always takes the bus branch.
ScriptedPeer::ScriptedPeer(BusScript busScript, QObject *parent) : ScriptedPeer(Script{}, parent)
{
    m_busScript = std::move(busScript);
}

ScriptedPeer::~ScriptedPeer()
{
    unplug();
}

void ScriptedPeer::unplug()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

void ScriptedPeer::onReadable()
{
    char buffer[512];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    m_pending.append(buffer, int(n));
    if (m_busScript) {
        while (m_pending.size() >= 4) {
            // Bytes before a prefix byte are dropped one at a time until the buffer starts on a
            // frame again.
            if (uint8_t(m_pending.at(0)) != kBusPrefix) {
                m_pending.remove(0, 1);
                continue;
            }
            const QByteArray request = m_pending.left(4);
            m_pending.remove(0, 4);
            ++m_requests;
            answer(m_busScript(request));
        }
        return;
    }
    const QByteArray request = NtcStateRequest();
    qsizetype at;
    // Everything up to and including the match is dropped. The script sees the count before it is
    // incremented, so the first request is n = 0.
    while ((at = m_pending.indexOf(request)) >= 0) {
        m_pending.remove(0, at + request.size());
        const QByteArray bytes = m_script ? m_script(m_requests) : QByteArray();
        ++m_requests;
        answer(bytes);
    }
    // Caps the buffer when no request matches: past 4096 bytes only the last 64 stay, enough to
    // complete a request split across reads.
    if (m_pending.size() > 4096)
        m_pending = m_pending.right(64);
}

void ScriptedPeer::answer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // With `this` as context, a delayed answer is discarded if the peer is destroyed first;
    // `bytes` is captured by value.
    if (m_delayMs > 0)
        QTimer::singleShot(m_delayMs, this, [this, bytes] { send(bytes); });
    else
        send(bytes);
}

void ScriptedPeer::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    // Partial writes continue from `done`. EAGAIN, EINTR or a zero-byte write sleep 1 ms and
    // retry; other errors give up. The loop also ends once unplug has closed the master.
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            ::usleep(1000);
    }
}

} // namespace vnt::test
