#pragma once
// The progress of a report build on stderr, the same for every kind of workbook: on a terminal one
// line that updates in place ("stage NN%"); into a file or a pipe each stage once, without
// percentages. The builders' texts about starting and filling MS Excel do not describe what this
// tool does and are left out.

#include "commands.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vntreport {

inline bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

class ProgressLine
{
public:
    explicit ProgressLine(bool terminal) : m_terminal(terminal) {}
    ~ProgressLine() { clear(); }

    void update(const QString &status, int percent)
    {
        if (status.contains(QLatin1String("MS Excel")))
            return;
        if (!m_terminal) {
            if (status != m_stage)
                printError(status);
            m_stage = status;
            return;
        }
        const QString line = QStringLiteral("%1 %2%").arg(status).arg(percent);
        if (line == m_line)
            return;
        QString text = QLatin1Char('\r') + line;
        if (line.size() < m_line.size())
            text += QString(m_line.size() - line.size(), QLatin1Char(' '));
        put(text);
        m_line = line;
        m_stage = status;
    }
    // Ends the updating line so that what follows starts on a clean line.
    void clear()
    {
        if (!m_terminal || m_line.isEmpty())
            return;
        put(QLatin1Char('\r') + QString(m_line.size(), QLatin1Char(' ')) + QLatin1Char('\r'));
        m_line.clear();
    }

private:
    static void put(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    bool m_terminal;
    QString m_stage;
    QString m_line;
};

} // namespace vntreport
