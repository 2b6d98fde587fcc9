/*
 * Parses the command line shared by the service subcommands and builds a service driver from it.
 * parse must run first: it stores the service kind and the option values that programDir and
 * makeDriver read later. makeDriver reads the key file and tries to build the client from the
 * program folder, then from the executable's folder. It wraps the first client it gets in a driver
 * with the requested timeout.
 */
#include "wialoncli.h"

#include "commands.h"

#include "base/scrambledtextfile.h"
#include "base/settings.h"
#include "services/keyfile.h"
#include "services/serviceregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vntreport {

bool ServiceCli::parse(const QStringList &args, const QStringList &valueOptions)
{
    // An empty argument list takes the same error path as an unrecognised service word.
    const auto kind = args.isEmpty() ? std::nullopt : vnt::serviceOfWord(args.first());
    if (!kind) {
        printError(QStringLiteral("Первым аргументом должна быть служба: wialon, glonass, fort, gelios или autograph (autograf)"));
        return false;
    }
    m_kind = *kind;
    QStringList known = valueOptions;
    known << QStringLiteral("--key") << QStringLiteral("--program-dir") << QStringLiteral("--timeout");
    // Every argument after the service word must be a known option followed by its value; a bare
    // word, or a known option with nothing after it, is rejected. A repeated option keeps its last
    // value, because QMap::insert replaces it.
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // For example, "wialon --key k.key --timeout" is rejected at --timeout because no value
        // follows it.
        if (!known.contains(a) || i + 1 >= args.size()) {
            printError(QStringLiteral("Неверный аргумент: ") + a);
            return false;
        }
        m_values.insert(a, args.at(++i));
    }
    if (!m_values.contains(QStringLiteral("--key"))) {
        printError(QStringLiteral("Не указан файл ключа: --key KEYFILE"));
        return false;
    }
    if (has(QStringLiteral("--timeout"))) {
        bool ok = false;
        const int s = value(QStringLiteral("--timeout")).toInt(&ok);
        // toInt fails on text such as "30s"; "0" and "601" parse but fall outside 1..600.
        if (!ok || s < 1 || s > 600) {
            printError(QStringLiteral("--timeout: от 1 до 600 секунд"));
            return false;
        }
    }
    return true;
}

QString ServiceCli::programDir() const
{
    if (has(QStringLiteral("--program-dir")))
        return QDir(value(QStringLiteral("--program-dir"))).absolutePath();
    return QDir::currentPath();
}

std::unique_ptr<vnt::ServiceDriver> ServiceCli::makeDriver(QString *error) const
{
    const QString keyPath = value(QStringLiteral("--key"));
    // The error pointer must not be null: it is dereferenced on this failure.
    if (!QFileInfo(keyPath).isFile()) {
        *error = QStringLiteral("Файл ключа не найден: ") + keyPath;
        return nullptr;
    }
    const QStringList lines = vnt::readKeyFileLines(m_kind, keyPath, vnt::kDefaultScrambleMask);
    // The command templates lie in the program folder, or beside vnt-report.
    std::unique_ptr<vnt::ServiceClient> client;
    // The two folders are tried in order, and the first client built wins; the executable's folder
    // is reached only when the program folder fails.
    for (const QString &dir : {programDir(), QCoreApplication::applicationDirPath()}) {
        client = vnt::makeServiceClient(m_kind, lines, dir, vnt::defaultServiceAddress(m_kind), error);
        if (client)
            break;
    }
    if (!client)
        return nullptr;
    // parse keeps the value within 1..600, so this gives 1000..600000 ms; for example, --timeout
    // 45 gives 45000, and no --timeout gives the 30-second default.
    const int timeoutMs = has(QStringLiteral("--timeout")) ? value(QStringLiteral("--timeout")).toInt() * 1000 : 30000;
    return std::make_unique<vnt::ServiceDriver>(std::move(client), vnt::DriverClock::system(), timeoutMs);
}

} // namespace vntreport
