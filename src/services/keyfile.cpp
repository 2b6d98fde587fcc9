/*
 * Describes and handles the key files of each service: file patterns, dialog title and whether the
 * file is scrambled. It reads a key file into lines, plain or scrambled by kind, and writes one
 * scrambled and readable only by its owner. `adminCode` derives a four-digit number from a date.
 */
#include "services/keyfile.h"

#include "base/scrambledtextfile.h"
#include "base/textcodec.h"

#include <QFile>
#include <QSaveFile>

namespace vnt {

KeyFileInfo keyFileInfo(ServiceKind kind)
{
    auto make = [](const char *key, const QString &prefix, const QString &title, bool scrambled) {
        KeyFileInfo i;
        i.settingsKey = QString::fromLatin1(key);
        i.pattern = prefix + QStringLiteral("*.key");
        i.askPattern = prefix + QStringLiteral("***.key");
        i.title = title;
        i.filter = QStringLiteral("Файл с ключем (%1)|%1|Все файлы (*.*)|*.*").arg(i.pattern);
        i.scrambled = scrambled;
        return i;
    };
    switch (kind) {
    case ServiceKind::Wialon:
        return make("Wialon", QStringLiteral("W"), QStringLiteral("Файл ключа Wialon Hosting \"W***.key\""), false);
    case ServiceKind::Glonass: {
        KeyFileInfo i = make("Glonass", QStringLiteral("GS"), QStringLiteral("Файл ключа GLONASSСофт \"G***.key\""), true);
        // Only the Glonass entry gets an ask pattern that differs from the "GS" file prefix.
        i.askPattern = QStringLiteral("G***.key");
        return i;
    }
    case ServiceKind::FortMonitor:
        return make("FM", QStringLiteral("F"), QStringLiteral("Файл ключа Fort-Monitor \"F***.key\""), true);
    case ServiceKind::Gelios:
        return make("GL", QStringLiteral("GL"), QStringLiteral("Файл ключа Gelios Hosting \"GL***.key\""), true);
    case ServiceKind::AvtoGraf:
        return make("AG", QStringLiteral("AG"), QStringLiteral("Файл ключа АвтоГРАФ \"AG***.key\""), true);
    }
    // Reached only for a `ServiceKind` value outside the cases above; the info is then empty and
    // not scrambled.
    return {};
}

QStringList readKeyFileLines(ServiceKind kind, const QString &path, uint8_t scrambleMask)
{
    QString text;
    if (keyFileInfo(kind).scrambled) {
        text = ReadScrambledText(path, scrambleMask);
    } else {
        QFile f(path);
        // An unreadable plain file yields the single line "ERROR", not an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("ERROR")};
        text = decodeText(f.readAll());
    }
    QStringList lines = splitLines(text);
    // Trailing blank lines are removed, so counts and line positions depend only on the lines with
    // text.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool writeKeyFile(const QString &path, const QString &text, uint8_t scrambleMask, QString *error)
{
    const QByteArray bytes = scrambleBytes(toCp1251(text), scrambleMask);
    // `QSaveFile` writes to a temporary file and replaces the target only on `commit`, so a failed
    // write leaves the old key file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // The key never lies on disk readable by others, not even in the temporary file.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

int adminCode(const QDate &date)
{
    // Changes every day and cannot be read off the calendar: day, month and year mixed with
    // small primes, kept to the four digits of the code field.
    const int d = date.day(), m = date.month(), y = date.year();
    // The sum is positive for any real date and stays in 64 bits, so the result lies between 0 and
    // 9999. A code below 1000 has fewer than four digits as an int.
    return int((qint64(d) * 397 + qint64(m) * 1013 + qint64(y) * 7) * 13 % 10000);
}

} // namespace vnt
