/*
 * Keeps one exchange's state and turns it into its status text. start resets the count and marks
 * that no answer has come yet. answered stamps each answer. text then shows either how long the
 * exchange has waited for its first answer, or the age of the last answer with the count. Every
 * time is supplied by the caller's clock.
 */
#include "app/linkstatus.h"

#include <QChar>

namespace vnt {

void LinkFreshness::start(const QString &source, int baud, qint64 nowMs)
{
    m_source = source;
    m_baud = baud;
    m_running = true;
    m_startMs = nowMs;
    // -1 means no answer since start; text() shows the waiting wording while it holds.
    m_lastMs = -1;
    m_answers = 0;
}

void LinkFreshness::stop()
{
    m_running = false;
}

void LinkFreshness::answered(qint64 nowMs)
{
    m_lastMs = nowMs;
    ++m_answers;
}

QString answersWord(int count)
{
    // Worked cases: 12 gives n100 12, so "ответов". 22 gives n10 2, so "ответа". 111 gives n100
    // 11, so "ответов". 101 gives n10 1, so "ответ".
    const int n100 = count % 100;
    const int n10 = count % 10;
    if (n100 >= 11 && n100 <= 14)
        return QStringLiteral("ответов");
    if (n10 == 1)
        return QStringLiteral("ответ");
    if (n10 >= 2 && n10 <= 4)
        return QStringLiteral("ответа");
    return QStringLiteral("ответов");
}

QString LinkFreshness::text(qint64 nowMs, const QLocale &locale) const
{
    if (!m_running)
        return QString();
    const QString dot = QStringLiteral(" · ");
    QString t = m_source;
    if (m_baud > 0)
        t += dot + QString::number(m_baud);
    if (m_lastMs < 0) {
        // Clamped at zero, so a `nowMs` earlier than the start never shows a negative wait.
        const double waited = std::max<qint64>(0, nowMs - m_startMs) / 1000.0;
        return t + dot + QStringLiteral("ждем ответа ") + locale.toString(waited, 'f', 0) + QStringLiteral(" с");
    }
    const qint64 ageMs = std::max<qint64>(0, nowMs - m_lastMs);
    QString age;
    // Under a minute the age keeps one decimal, so 400 ms gives "0,4 с" in a Russian locale. Above
    // that it shows minutes and seconds, so 125000 ms gives "2 мин 5 с".
    if (ageMs < 60000) {
        age = locale.toString(ageMs / 1000.0, 'f', 1) + QStringLiteral(" с");
    } else {
        const qint64 s = ageMs / 1000;
        age = QString::number(s / 60) + QStringLiteral(" мин ") + QString::number(s % 60) + QStringLiteral(" с");
    }
    return t + dot + QStringLiteral("ответ ") + age + QStringLiteral(" назад") + dot + locale.toString(m_answers)
           + u' ' + answersWord(m_answers);
}

QString seenPortsText(const QStringList &friendlyNames)
{
    if (friendlyNames.isEmpty())
        return QStringLiteral("Последовательных портов в системе нет");
    return QStringLiteral("Порты в системе: ") + friendlyNames.join(QStringLiteral(", "));
}

} // namespace vnt
