#pragma once
// The request layer shared by the template-driven service clients: the command template file of
// a service, the request form built from one of its command blocks, placeholder filling and the
// URL-encoded form body that is posted.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vnt {

// A service's command templates, read whole as a line list (BOM selects the encoding, otherwise
// Windows-1251). The program never writes these files.
class CommandTemplateFile
{
public:
    CommandTemplateFile() = default;
    explicit CommandTemplateFile(QStringList lines) : m_lines(std::move(lines)) {}

    // Returns false (with a Russian reason) when the file cannot be read.
    bool load(const QString &path, QString *error = nullptr);
    const QStringList &lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }

    // Command n of a file of blocks of `blockSize` lines: the title line 4n (never sent) and the
    // request lines 4n+1 .. 4n+3 for the Wialon file. False when the file is too short.
    bool hasCommand(int n, int blockSize = 4) const;
    QStringList requestLines(int n, int blockSize = 4) const;

private:
    QStringList m_lines;
};

// The fields of one request, each line "name=value".
class RequestForm
{
public:
    void clear() { m_lines.clear(); }
    // Clears the form and appends the request lines of command n. False (form left empty) when the
    // template file has no such command.
    bool loadCommand(const CommandTemplateFile &file, int n, int blockSize = 4);
    // Case-sensitive replacement of every occurrence in the form's whole text; the value goes in
    // as it is. A placeholder the form does not hold changes nothing.
    void fill(const QString &placeholder, const QString &value);

    const QStringList &lines() const { return m_lines; }
    void setLines(const QStringList &lines) { m_lines = lines; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    // application/x-www-form-urlencoded body (UTF-8): every line is one field; the name is the text
    // before the first '=', the value the rest. Both are percent-encoded, so a value can never add
    // or change a field.
    QByteArray formBody() const;

private:
    QStringList m_lines;
};

// Field values of a URL-encoded form body (used by the fake servers and by tests).
QList<QPair<QString, QString>> parseFormBody(const QByteArray &body);

} // namespace vnt
