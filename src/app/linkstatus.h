#pragma once
// The status text of a running exchange: where the data come from and how fresh they are, e.g.
// "Порт /dev/ttyACM0 · 115200 · ответ 0,4 с назад · 1 234 ответа".

#include <QLocale>
#include <QString>
#include <QStringList>

namespace vnt {

class LinkFreshness
{
public:
    // A new exchange over `source` ("Порт /dev/ttyACM0", "Bluetooth TERMINAL-1") at `baud`
    // (0 = not shown), started at `nowMs` (any monotonic clock in milliseconds).
    void start(const QString &source, int baud, qint64 nowMs);
    void stop();
    bool running() const { return m_running; }
    // One answer delivered at `nowMs`.
    void answered(qint64 nowMs);
    int answers() const { return m_answers; }

    QString text(qint64 nowMs, const QLocale &locale = QLocale()) const;

private:
    QString m_source;
    int m_baud = 0;
    bool m_running = false;
    qint64 m_startMs = 0;
    qint64 m_lastMs = -1;
    int m_answers = 0;
};

// "ответ", "ответа" or "ответов" for a count, as Russian counts them.
QString answersWord(int count);

// What a user learns when the terminal was not found: the serial ports the system has (their
// friendly names), or that it has none.
QString seenPortsText(const QStringList &friendlyNames);

} // namespace vnt
