#pragma once
// A misbehaving device of our own on a pseudo-terminal, run from the test's event loop: every
// NTC state request that arrives is answered with what the script says (a good frame, a frame
// with bytes after it, garbage, nothing), optionally late. Closing it is unplugging the device.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace vnt::test {

class ScriptedPeer : public QObject
{
public:
    // The answer to state request `n` (counted from 0); empty = stay silent.
    using Script = std::function<QByteArray(int n)>;

    // A ЗКТ unit on a bare RS485 bus instead: every 4-byte bus request (0x31 ...) is answered
    // with what `script` returns for it.
    using BusScript = std::function<QByteArray(const QByteArray &request)>;

    explicit ScriptedPeer(Script script, QObject *parent = nullptr);
    ScriptedPeer(BusScript busScript, QObject *parent = nullptr);
    ~ScriptedPeer() override;

    bool isOpen() const { return m_master >= 0; }
    QString path() const { return m_path; }
    int requests() const { return m_requests; }
    // Answers leave this long after their request (0 = at once).
    void setDelayMs(int ms) { m_delayMs = ms; }
    void setScript(Script script) { m_script = std::move(script); }
    // The device is unplugged: both ends of the pseudo-terminal close.
    void unplug();

private:
    void onReadable();
    void send(const QByteArray &bytes);

    void answer(const QByteArray &bytes);

    Script m_script;
    BusScript m_busScript;
    int m_master = -1;
    int m_slave = -1; // held open so the line stays up between the station's opens
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    int m_requests = 0;
    int m_delayMs = 0;
};

} // namespace vnt::test
