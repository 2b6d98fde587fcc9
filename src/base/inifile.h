#pragma once
// An INI file kept whole in memory: sections and keys in file order, with CR LF line ends.
// Section and key names compare case-insensitively, as the Windows INI functions do. Saving
// keeps every section and key the program does not know about.
//
// Encoding: the station's own is Windows-1251. A UTF-8 or UTF-16 BOM is honoured, and a file
// without one whose bytes are valid UTF-8 beyond plain ASCII (as an editor saves it) is read as
// UTF-8. Saving keeps the encoding the file was read in, so an edited file stays readable to its
// editor and nothing is lost. A Windows-1251 file whose text can no longer be written in
// Windows-1251 (a folder name with letters it lacks) is written as UTF-8 with a BOM instead, and
// the original file is kept beside it (VNT.ini.bak), which save() reports in `notice`.

#include <QString>
#include <QStringList>
#include <QList>

namespace vnt {

class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &path);

    // Loads the file; a missing or unreadable file gives an empty one (returns false).
    bool load(const QString &path);
    // Takes the file's contents as they would be read from disk (the path stays as it was).
    void loadBytes(const QByteArray &bytes);
    // Writes the whole file through QSaveFile. Returns false (with a reason) when it cannot.
    // `notice` gets a Russian sentence for the user when the file had to change its encoding.
    bool save(const QString &path, QString *error = nullptr, QString *notice = nullptr) const;
    bool save(QString *error = nullptr) const { return save(m_path, error); }

    QString path() const { return m_path; }

    enum class Encoding { Cp1251, Utf8, Utf8Bom, Utf16LE, Utf16BE };
    // How the file was read (Cp1251 for a new one) and how it will be written.
    Encoding encoding() const { return m_encoding; }
    Encoding saveEncoding() const;

    bool hasKey(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole decimal number gives `def`.
    int readInteger(const QString &section, const QString &key, int def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    QByteArray toBytes() const;

private:
    struct Entry
    {
        QString key;   // empty for a line kept as it is (comment, blank)
        QString value; // or the raw line
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;

    QStringList lines() const;

    QString m_path;
    Encoding m_encoding = Encoding::Cp1251;
    QList<Entry> m_preamble; // lines before the first section
    QList<Section> m_sections;
};

} // namespace vnt
