#pragma once
// Small helpers shared by the tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace vnt::test {

// The source data folder (tables, pages, templates) and the staged program folder.
QString dataDir();
QString stageDir();

QByteArray readFileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// Copies the named files from the data folder into `dir`.
void copyDataFiles(const QString &dir, const QStringList &names);

// Makes `dir` the current directory for the lifetime of the object.
class ScopedCurrentDir
{
public:
    explicit ScopedCurrentDir(const QString &dir);
    ~ScopedCurrentDir();

private:
    QString m_old;
};

// Sets the default locale for the lifetime of the object (e.g. Russian for "95,00").
class ScopedLocale
{
public:
    explicit ScopedLocale(const QLocale &locale);
    ~ScopedLocale();

private:
    QLocale m_old;
};

// Sets TZ for the lifetime of the object (UTC files and services, UTC+3 cases) and restores it.
class ScopedTz
{
public:
    explicit ScopedTz(const char *tz);
    ~ScopedTz();

private:
    QByteArray m_old;
    bool m_had;
};

// Processes events until `cond` holds or `timeoutMs` passes. Returns cond().
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 5000);

// Hex text of bytes, "40 4E 54 43".
QString hex(const QByteArray &bytes);

// A device that takes `room` bytes and then reports a full disk, as a file on a full disk does.
// What it takes goes to the file at `path`.
class FullDiskDevice : public QIODevice
{
public:
    FullDiskDevice(const QString &path, qint64 room);
    void close() override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    QFile m_file;
    qint64 m_room;
};

} // namespace vnt::test
