/*
 * Reads a service's command template file into lines and cuts one command block out of it into a
 * request form. It then replaces placeholders in the form's lines and encodes the lines as a
 * URL-encoded body. The expected order is load, loadCommand, fill for each placeholder, then
 * formBody; parseFormBody decodes such a body back into pairs.
 */
#include "services/requestform.h"

#include "base/textcodec.h"

#include <QUrl>

namespace vnt {

bool CommandTemplateFile::load(const QString &path, QString *error)
{
    QStringList lines;
    if (!loadLineList(path, lines)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл команд ") + path;
        // A failed load leaves the object empty, so an earlier file's commands are never used.
        m_lines.clear();
        return false;
    }
    m_lines = lines;
    return true;
}

bool CommandTemplateFile::hasCommand(int n, int blockSize) const
{
    return n >= 0 && blockSize >= 2 && qint64(n) * blockSize + blockSize <= m_lines.size();
}

QStringList CommandTemplateFile::requestLines(int n, int blockSize) const
{
    if (!hasCommand(n, blockSize))
        return {};
    return m_lines.mid(n * blockSize + 1, blockSize - 1);
}

bool RequestForm::loadCommand(const CommandTemplateFile &file, int n, int blockSize)
{
    m_lines = file.requestLines(n, blockSize);
    return !m_lines.isEmpty();
}

void RequestForm::fill(const QString &placeholder, const QString &value)
{
    // An empty placeholder is ignored rather than matched.
    if (placeholder.isEmpty())
        return;
    // Line by line: a line break inside a value stays inside its field and never adds one.
    for (QString &line : m_lines)
        line.replace(placeholder, value, Qt::CaseSensitive);
}

static QByteArray encodePart(const QString &s)
{
    // Unreserved characters stay, everything else (including '&', '=', '+', '%') is escaped.
    return QUrl::toPercentEncoding(s);
}

QByteArray RequestForm::formBody() const
{
    QByteArray body;
    for (const QString &line : m_lines) {
        // A line without '=' becomes a field with an empty value: "a b" is sent as a%20b=.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (!body.isEmpty())
            body += '&';
        body += encodePart(name);
        body += '=';
        body += encodePart(value);
    }
    return body;
}

QList<QPair<QString, QString>> parseFormBody(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // '+' becomes a space before percent decoding, so an encoded %2B still decodes to '+'.
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

} // namespace vnt
