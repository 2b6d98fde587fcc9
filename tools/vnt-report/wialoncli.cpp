#include "wialoncli.h"

#include "commands.h"

#include "base/settings.h"
#include "base/scrambledtextfile.h"
#include "services/keyfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace vntreport {

bool WialonCli::parse(const QStringList &args, const QStringList &valueOptions)
{
    if (args.isEmpty() || args.first() != QLatin1String("wialon")) {
        printError(QStringLiteral("Первым аргументом должна быть служба: wialon"));
        return false;
    }
    QStringList known = valueOptions;
    known << QStringLiteral("--key") << QStringLiteral("--program-dir");
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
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
    return true;
}

QString WialonCli::programDir() const
{
    if (has(QStringLiteral("--program-dir")))
        return QDir(value(QStringLiteral("--program-dir"))).absolutePath();
    return QDir::currentPath();
}

std::unique_ptr<vnt::wialon::Client> WialonCli::makeClient(QString *error) const
{
    const QString keyPath = value(QStringLiteral("--key"));
    if (!QFileInfo(keyPath).isFile()) {
        *error = QStringLiteral("Файл ключа не найден: ") + keyPath;
        return nullptr;
    }
    const QStringList lines = vnt::readKeyFileLines(vnt::ServiceKind::Wialon, keyPath, vnt::kDefaultScrambleMask);
    if (lines.isEmpty() || !vnt::wialon::tokenUsable(lines.first())) {
        *error = QStringLiteral("В файле ключа нет токена доступа (строка 1): ") + keyPath;
        return nullptr;
    }
    vnt::CommandTemplateFile templates;
    const QStringList candidates = {programDir(), QCoreApplication::applicationDirPath()};
    QString lastError;
    bool loaded = false;
    for (const QString &dir : candidates) {
        if (templates.load(QDir(dir).filePath(vnt::wialon::kTemplateFile), &lastError)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        *error = lastError;
        return nullptr;
    }
    const QString address = vnt::wialon::addressFromKey(lines, vnt::wialon::kDefaultAddress);
    return std::make_unique<vnt::wialon::Client>(templates, address, lines.first());
}

} // namespace vntreport
