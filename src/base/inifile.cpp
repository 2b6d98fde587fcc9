#include "base/inifile.h"

#include "base/textcodec.h"

#include <QFile>

namespace vnt {

IniFile::IniFile(const QString &path)
{
    load(path);
}

bool IniFile::load(const QString &path)
{
    m_path = path;
    m_preamble.clear();
    m_sections.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    loadBytes(f.readAll());
    return true;
}

void IniFile::loadBytes(const QByteArray &bytes)
{
    m_preamble.clear();
    m_sections.clear();
    const QStringList lines = splitLines(decodeText(bytes));
    Section *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = findSection(name);
            if (!current) {
                m_sections.append(Section{name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        Entry e;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !line.startsWith(u';')) {
            e.key = line.left(eq).trimmed();
            e.value = line.mid(eq + 1).trimmed();
        } else {
            e.value = raw; // blank or comment, kept as is
        }
        if (current)
            current->entries.append(e);
        else
            m_preamble.append(e);
    }
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return false;
    for (const Entry &e : s->entries)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = findSection(section);
    if (!s)
        return def;
    for (const Entry &e : s->entries)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    return def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    QString v = readString(section, key, QString());
    if (v.isEmpty())
        return def;
    bool ok = false;
    int n = 0;
    if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    for (Entry &e : s->entries) {
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    }
    // New keys go after the last key of the section, before trailing blank lines.
    qsizetype at = s->entries.size();
    while (at > 0 && s->entries[at - 1].key.isEmpty() && s->entries[at - 1].value.trimmed().isEmpty())
        --at;
    s->entries.insert(at, Entry{key, value});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

QByteArray IniFile::toBytes() const
{
    QStringList lines;
    auto put = [&lines](const QList<Entry> &entries) {
        for (const Entry &e : entries)
            lines.append(e.key.isEmpty() ? e.value : e.key + u'=' + e.value);
    };
    put(m_preamble);
    for (const Section &s : m_sections) {
        lines.append(u'[' + s.name + u']');
        put(s.entries);
    }
    QByteArray out;
    for (const QString &l : lines) {
        out += toCp1251(l);
        out += "\r\n";
    }
    return out;
}

bool IniFile::save(const QString &path, QString *error) const
{
    return saveWholeFile(path, toBytes(), error);
}

} // namespace vnt
