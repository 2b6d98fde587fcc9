#pragma once
// An INI file kept whole in memory: sections and keys in file order, read and written in the
// station's own encoding (Windows-1251 with CR LF; a UTF-8/UTF-16 BOM is accepted on reading).
// Section and key names compare case-insensitively, as the Windows INI functions do. Saving
// keeps every section and key the program does not know about.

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
    bool save(const QString &path, QString *error = nullptr) const;
    bool save(QString *error = nullptr) const { return save(m_path, error); }

    QString path() const { return m_path; }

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

    QString m_path;
    QList<Entry> m_preamble; // lines before the first section
    QList<Section> m_sections;
};

} // namespace vnt
