/*
 * Holds an INI file in memory as a preamble plus ordered sections of entries. Each entry is either
 * a key with a value or a raw line kept verbatim. load or loadBytes detects the encoding and
 * parses the text. The readers search the first section whose name matches case-insensitively, and
 * writeString edits in place or inserts. save rebuilds the text through lines(), picks the output
 * encoding with saveEncoding and writes the file whole, copying the old file first when the
 * encoding changes. Pointers from findSection point into m_sections and must not be kept across an
 * append to it.
 */
#include "base/inifile.h"

#include "base/textcodec.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace vnt {

namespace {

// Valid UTF-8 that is not plain ASCII: what an editor writes when it saves the file as UTF-8
// without a BOM. Windows-1251 text with Cyrillic letters is practically never valid UTF-8.
bool looksLikeUtf8(const QByteArray &bytes)
{
    // Pure ASCII reads the same in both encodings, so it stays Windows-1251 and is written back
    // unchanged.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return false;
    // The decoder is stateless, so hasError covers this whole buffer, and any invalid sequence
    // means the file is not UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(bytes);
    return !utf8.hasError() && !decoded.isEmpty();
}

bool fitsCp1251(const QString &text)
{
    // toCp1251 writes '?' for a character it cannot map, so the round trip differs exactly when
    // something would be lost.
    return fromCp1251(toCp1251(text)) == text;
}

QByteArray encodeAs(IniFile::Encoding encoding, const QString &text)
{
    switch (encoding) {
    case IniFile::Encoding::Cp1251:
        return toCp1251(text);
    case IniFile::Encoding::Utf8:
        return text.toUtf8();
    case IniFile::Encoding::Utf8Bom:
        // The BOM written here is the one detectTextEncoding recognises, so the file loads again
        // as Utf8Bom.
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case IniFile::Encoding::Utf16LE:
    case IniFile::Encoding::Utf16BE: {
        // WriteBom makes the encoder emit the byte-order mark, so the file is detected as UTF-16
        // again on load.
        QStringEncoder encoder(encoding == IniFile::Encoding::Utf16LE ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                               QStringConverter::Flag::WriteBom);
        return encoder(text);
    }
    }
    return toCp1251(text);
}

// The first of NAME.bak, NAME.bak2, ... that does not exist yet: an earlier copy is never replaced.
QString freeBackupPath(const QString &path)
{
    QString candidate = path + QStringLiteral(".bak");
    // Tries .bak, then .bak2, .bak3 and so on. After .bak999 the loop stops and returns that name
    // whether or not it exists.
    for (int n = 2; QFileInfo::exists(candidate) && n < 1000; ++n)
        candidate = path + QStringLiteral(".bak") + QString::number(n);
    return candidate;
}

} // namespace

IniFile::IniFile(const QString &path)
{
    load(path);
}

bool IniFile::load(const QString &path)
{
    // State is reset before the open. A missing file therefore leaves an empty Windows-1251 file
    // whose path save() still uses.
    m_path = path;
    m_encoding = Encoding::Cp1251;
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
    QString text;
    switch (detectTextEncoding(bytes)) {
    case TextEncoding::Utf8: m_encoding = Encoding::Utf8Bom; break;
    case TextEncoding::Utf16LE: m_encoding = Encoding::Utf16LE; break;
    case TextEncoding::Utf16BE: m_encoding = Encoding::Utf16BE; break;
    case TextEncoding::Cp1251: m_encoding = looksLikeUtf8(bytes) ? Encoding::Utf8 : Encoding::Cp1251; break;
    }
    // UTF-8 without a BOM gives decodeText nothing to detect, and it would read the bytes as
    // Windows-1251. The BOM cases have their mark stripped by decodeText.
    text = m_encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : decodeText(bytes);
    const QStringList lines = splitLines(text);
    Section *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Headers are matched on the trimmed line. A repeated header merges into the first section
        // of that name, so on save its lines follow the first header and the later header line is
        // dropped.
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
        // A key line needs a nonempty key before '=' and no leading ';', so a line like "=x" is
        // kept raw. Key and value are trimmed, so spaces around '=' are not kept on save.
        if (eq > 0 && !line.startsWith(u';')) {
            e.key = line.left(eq).trimmed();
            e.value = line.mid(eq + 1).trimmed();
        } else {
            e.value = raw; // blank or comment, kept as is
        }
        // Lines before any header go to the preamble and are written first.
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
    // Raw lines have an empty key and are skipped, so a query never matches a comment. With
    // duplicate keys, the first one wins.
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
    // A 0x prefix is read as hexadecimal, so "0x1F" gives 31. Anything toInt rejects, such as
    // "12abc" or an out-of-range number, gives def.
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
        // A missing section is added at the end, using the caller's spelling of its name.
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    for (Entry &e : s->entries) {
        // An existing key keeps its place and its spelling; only the value changes.
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    }
    // New keys go after the last key of the section, before trailing blank lines.
    qsizetype at = s->entries.size();
    // Walks back over blank raw lines only, and a trailing comment stops it. Example: entries
    // [a=1, blank, blank] give at = 1, so the new key follows a=1.
    while (at > 0 && s->entries[at - 1].key.isEmpty() && s->entries[at - 1].value.trimmed().isEmpty())
        --at;
    s->entries.insert(at, Entry{key, value});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

QStringList IniFile::lines() const
{
    QStringList lines;
    // Keyed entries are written without spaces around '=', and raw lines exactly as read.
    auto put = [&lines](const QList<Entry> &entries) {
        for (const Entry &e : entries)
            lines.append(e.key.isEmpty() ? e.value : e.key + u'=' + e.value);
    };
    put(m_preamble);
    for (const Section &s : m_sections) {
        lines.append(u'[' + s.name + u']');
        put(s.entries);
    }
    return lines;
}

IniFile::Encoding IniFile::saveEncoding() const
{
    // Only a Windows-1251 file can switch encoding; the others always keep theirs.
    if (m_encoding != Encoding::Cp1251)
        return m_encoding;
    // One line that fails the round trip moves the whole file to UTF-8 with a BOM.
    for (const QString &l : lines())
        if (!fitsCp1251(l))
            return Encoding::Utf8Bom;
    return Encoding::Cp1251;
}

QByteArray IniFile::toBytes() const
{
    QString text;
    for (const QString &l : lines()) {
        text += l;
        // CR LF follows every line, the last one included.
        text += QStringLiteral("\r\n");
    }
    return encodeAs(saveEncoding(), text);
}

bool IniFile::save(const QString &path, QString *error, QString *notice) const
{
    const QByteArray bytes = toBytes();
    // True only for a Windows-1251 file going to UTF-8 with a BOM. When no file exists yet at the
    // path, there is no copy and no notice.
    const bool switched = saveEncoding() != m_encoding;
    if (switched && QFileInfo(path).isFile()) {
        // The file a user keeps is not replaced by one in another encoding without a copy of it.
        const QString backup = freeBackupPath(path);
        // The copy is made before the write, so if it fails nothing is written.
        if (!QFile::copy(path, backup)) {
            if (error)
                *error = QStringLiteral("не удалось сохранить копию прежнего файла в %1").arg(backup);
            return false;
        }
        if (!saveWholeFile(path, bytes, error))
            return false;
        if (notice)
            *notice = QStringLiteral("Файл %1 записан в кодировке UTF-8: в нем есть знаки, которых нет в "
                                     "Windows-1251. Прежний файл сохранен как %2.")
                          .arg(QFileInfo(path).fileName(), QFileInfo(backup).fileName());
        return true;
    }
    return saveWholeFile(path, bytes, error);
}

} // namespace vnt
