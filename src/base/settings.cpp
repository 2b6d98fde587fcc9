/*
 * Reads and writes the program's own keys in the settings file through IniFile, keeps the
 * scrambled start log, and reports the computer name, user name and version. loadSettings turns
 * every missing or bad value into a default, so callers always get a complete VntSettings.
 * saveSettings reopens the file and rewrites only its own keys, so other sections survive.
 * recordStart reads the whole log, appends one line and writes it back as a whole file.
 */
#include "base/settings.h"

#include "base/scrambledtextfile.h"
#include "base/inifile.h"
#include "base/textcodec.h"
#include "vnt_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace vnt {

namespace {
const QString kSecSettings = QStringLiteral("Настройки");
const QString kSecKeys = QStringLiteral("Ключи");
const QString kKeyMode = QStringLiteral("Активный режим");
const QString kKeyReport = QStringLiteral("Тип отчета");
const QString kKeyObject = QStringLiteral("Тип объекта");
const QString kKeyWorkDir = QStringLiteral("Рабочая директория");
const QString kKeyMask = QStringLiteral("Ключ маски");
const QString kKeyUsbPort = QStringLiteral("Порт USB");
const QString kKeyUsbLink = QStringLiteral("Линия USB");

QString existingKeyOrNone(const QString &path)
{
    // The "none" marker and a path whose file is gone both give kNoKey, so a stale path is
    // replaced in the file on the next save.
    if (path.isEmpty() || path == kNoKey)
        return kNoKey;
    return QFileInfo(path).isFile() ? path : kNoKey;
}
} // namespace

QString programFile(const QString &programDir, const QString &name)
{
    return QDir(programDir).filePath(name);
}

VntSettings loadSettings(const QString &programDir)
{
    IniFile ini(programFile(programDir, kSettingsFile));
    VntSettings s;
    s.activeMode = ini.readInteger(kSecSettings, kKeyMode, 1);
    s.reportType = ini.readInteger(kSecSettings, kKeyReport, 1);
    s.objectType = ini.readInteger(kSecSettings, kKeyObject, 1);
    s.workingDir = ini.readString(kSecSettings, kKeyWorkDir, programDir);
    // An empty value, or a stored folder that no longer exists, falls back to the program folder.
    if (s.workingDir.isEmpty() || !QFileInfo(s.workingDir).isDir())
        s.workingDir = programDir;
    s.keyWialon = existingKeyOrNone(ini.readString(kSecKeys, QStringLiteral("Wialon"), kNoKey));
    s.keyGlonass = existingKeyOrNone(ini.readString(kSecKeys, QStringLiteral("Glonass"), kNoKey));
    s.keyFM = existingKeyOrNone(ini.readString(kSecKeys, QStringLiteral("FM"), kNoKey));
    s.keyGL = existingKeyOrNone(ini.readString(kSecKeys, QStringLiteral("GL"), kNoKey));
    s.keyAG = existingKeyOrNone(ini.readString(kSecKeys, QStringLiteral("AG"), kNoKey));
    s.usbPort = ini.readString(kSecSettings, kKeyUsbPort, QString()).trimmed();
    // Only the exact text RS485 selects that link. Any other value, including one in different
    // letter case, gives NTC.
    s.usbLink = ini.readString(kSecSettings, kKeyUsbLink, QStringLiteral("NTC")) == QLatin1String("RS485")
                    ? QStringLiteral("RS485")
                    : QStringLiteral("NTC");
    // The mask key is parsed only when present, and an unusable value still yields the default
    // through scrambleMaskFromSetting.
    s.scrambleMask = ini.hasKey(kSecSettings, kKeyMask)
                         ? scrambleMaskFromSetting(ini.readString(kSecSettings, kKeyMask, QString()))
                         : kDefaultScrambleMask;
    return s;
}

bool saveSettings(const QString &programDir, const VntSettings &s, QString *error, QString *notice)
{
    const QString path = programFile(programDir, kSettingsFile);
    IniFile ini(path);
    // The order of these writes is the order new keys take in a section the file did not have. The
    // mask is never written, so a value set by hand stays.
    ini.writeInteger(kSecSettings, kKeyMode, s.activeMode);
    ini.writeString(kSecSettings, kKeyWorkDir, s.workingDir);
    // The picked USB port only once one was picked (a file without it stays as it was).
    if (!s.usbPort.isEmpty() || ini.hasKey(kSecSettings, kKeyUsbPort)) {
        // Once the key exists, an empty port is written too, which clears a previously saved port.
        ini.writeString(kSecSettings, kKeyUsbPort, s.usbPort);
        ini.writeString(kSecSettings, kKeyUsbLink, s.usbLink);
    }
    ini.writeInteger(kSecSettings, kKeyReport, s.reportType);
    ini.writeInteger(kSecSettings, kKeyObject, s.objectType);
    ini.writeString(kSecKeys, QStringLiteral("Wialon"), s.keyWialon);
    ini.writeString(kSecKeys, QStringLiteral("Glonass"), s.keyGlonass);
    ini.writeString(kSecKeys, QStringLiteral("FM"), s.keyFM);
    ini.writeString(kSecKeys, QStringLiteral("GL"), s.keyGL);
    ini.writeString(kSecKeys, QStringLiteral("AG"), s.keyAG);
    return ini.save(path, error, notice);
}

QString startLogLine(const QDateTime &when, const QString &computer, const QString &user)
{
    return QStringLiteral("Программа запущена ") + when.toString(QStringLiteral("dd.MM.yyyy hh:mm")) +
           QStringLiteral(" на компьютере ") + computer + QStringLiteral(" пользователем ") + user;
}

QStringList appendStartLogLine(QStringList lines, const QString &line)
{
    lines.append(line);
    // Drops lines from the front until at most kStartLogMaxLines remain. With 100 lines already
    // stored, one new line removes the oldest.
    while (lines.size() > kStartLogMaxLines)
        lines.removeFirst();
    return lines;
}

bool recordStart(const QString &programDir, uint8_t mask, const QDateTime &when, const QString &computer,
                 const QString &user)
{
    const QString path = programFile(programDir, kStartLogFile);
    // A missing file reads as "ERROR", which becomes one line and stays at the top of the new log.
    QStringList lines = splitLines(ReadScrambledText(path, mask));
    lines = appendStartLogLine(lines, startLogLine(when, computer, user));
    // Lines are joined without a final CR LF, so splitLines reads back the same number of lines.
    return WriteScrambledText(lines.join(QStringLiteral("\r\n")), path, mask);
}

QString computerName()
{
#ifdef Q_OS_WIN
    wchar_t buf[16] = {};
    DWORD size = 16;
    // On success, size holds the length without the terminating zero. On failure, the host name
    // below is used instead.
    if (GetComputerNameW(buf, &size))
        return QString::fromWCharArray(buf, int(size));
#endif
    QString name = QSysInfo::machineHostName();
    const qsizetype dot = name.indexOf(u'.');
    // Keeps only the part before the first dot, then at most 15 characters.
    if (dot > 0)
        name.truncate(dot);
    return name.left(15);
}

QString userName()
{
    QString name;
#ifdef Q_OS_WIN
    wchar_t buf[256] = {};
    DWORD size = 256;
    if (GetUserNameW(buf, &size) && size > 0)
        name = QString::fromWCharArray(buf, int(size) - 1);
#else
    if (const passwd *pw = getpwuid(geteuid()))
        name = QString::fromLocal8Bit(pw->pw_name);
#endif
    // An empty result falls back to USER, then to USERNAME.
    if (name.isEmpty())
        name = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return name.left(255);
}

QString ownVersionText()
{
    return QString::asprintf("%d.%d.%d.%d", VNT_VERSION_MAJOR, VNT_VERSION_MINOR, VNT_VERSION_PATCH,
                             VNT_VERSION_TWEAK);
}

QString ReadFileVersion(const QString &path)
{
    const QFileInfo fi(path);
    // Needs an application object to know its own path. Canonical paths make links and relative
    // spellings of the executable compare equal.
    if (fi.isFile() && QCoreApplication::instance()) {
        const QFileInfo self(QCoreApplication::applicationFilePath());
        if (fi.canonicalFilePath() == self.canonicalFilePath())
            return ownVersionText();
    }
    return QStringLiteral("неизвестно");
}

} // namespace vnt
