/*
 * Helpers shared by the tests: file reads and writes that return empty or false on failure,
 * copying data files, guards that restore the current directory, the default locale and TZ in
 * their destructors, an event-pumping wait, hex text, and a QIODevice that refuses writes beyond a
 * byte budget.
 */
#include "support/testutil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <ctime>

namespace vnt::test {

QString dataDir() { return QStringLiteral(VNT_DATA_DIR); }
QString stageDir() { return QStringLiteral(VNT_STAGE_DIR); }

QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

void copyDataFiles(const QString &dir, const QStringList &names)
{
    for (const QString &n : names) {
        const QString dst = QDir(dir).filePath(n);
        // Creates subfolders for names that contain paths. The old file is removed first because
        // QFile::copy does not overwrite.
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::remove(dst);
        QFile::copy(QDir(dataDir()).filePath(n), dst);
    }
}

ScopedCurrentDir::ScopedCurrentDir(const QString &dir) : m_old(QDir::currentPath())
{
    QDir::setCurrent(dir);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    QDir::setCurrent(m_old);
}

ScopedLocale::ScopedLocale(const QLocale &locale) : m_old(QLocale())
{
    QLocale::setDefault(locale);
}

ScopedLocale::~ScopedLocale()
{
    QLocale::setDefault(m_old);
}

// m_had tells an unset TZ from an empty one, so the destructor can unset it instead of leaving it
// empty.
ScopedTz::ScopedTz(const char *tz) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", tz);
    // tzset makes the C time functions read the new TZ.
    tzset();
}

ScopedTz::~ScopedTz()
{
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        // cond is checked once more at the deadline, so a condition that became true during the
        // last interval still counts.
        if (deadline.hasExpired())
            return cond();
        // Each round handles events for at most 20 ms, then sleeps 5 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

FullDiskDevice::FullDiskDevice(const QString &path, qint64 room) : m_file(path), m_room(room)
{
    m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    // Unbuffered, so every write reaches writeData directly and the room check applies to each
    // call.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void FullDiskDevice::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 FullDiskDevice::writeData(const char *data, qint64 len)
{
    // All or nothing: with room 10, a 6-byte write succeeds (4 left), then a 5-byte write returns
    // -1 and writes nothing.
    if (len > m_room) {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    m_room -= len;
    return m_file.write(data, len);
}

} // namespace vnt::test
