/*
 * Maps each service kind to and from the word vnt-report uses for it, gives the built-in interface
 * address of the services that have one, and builds the service clients. makeServiceClient checks
 * the key file lines, loads the service's command template file from the program folder and hands
 * both to that service's own factory. Any failure returns nullptr with a Russian reason in *error.
 */
#include "services/serviceregistry.h"

#include "services/autographclient.h"
#include "services/fortmonitorclient.h"
#include "services/geliosclient.h"
#include "services/glonassclient.h"
#include "services/wialonclient.h"

#include <QDir>

namespace vnt {

QString serviceWord(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::Wialon: return QStringLiteral("wialon");
    case ServiceKind::Glonass: return QStringLiteral("glonass");
    case ServiceKind::FortMonitor: return QStringLiteral("fort");
    case ServiceKind::Gelios: return QStringLiteral("gelios");
    case ServiceKind::AvtoGraf: return QStringLiteral("autograph");
    }
    // Reached only for a value outside the listed kinds; the caller then gets an empty word.
    return {};
}

std::optional<ServiceKind> serviceOfWord(const QString &word)
{
    // Walks the kinds as the integers 0 … kServiceCount-1 and returns the first whose word matches
    // exactly and case-sensitively, e.g. "fort" -> FortMonitor; only after that are the two
    // aliases checked.
    for (int k = 0; k < kServiceCount; ++k)
        if (serviceWord(ServiceKind(k)) == word)
            return ServiceKind(k);
    if (word == QLatin1String("autograf")) // the transliteration users also type
        return ServiceKind::AvtoGraf;
    if (word == QLatin1String("fortmonitor"))
        return ServiceKind::FortMonitor;
    return std::nullopt;
}

QString defaultServiceAddress(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::Wialon: return wialon::kDefaultAddress;
    case ServiceKind::Gelios: return gelios::kDefaultAddress;
    case ServiceKind::Glonass: return glonass::kDefaultAddress;
    // Any other kind, FortMonitor and AvtoGraf among them, gets an empty string.
    default: return {};
    }
}

std::unique_ptr<ServiceClient> makeServiceClient(ServiceKind kind, const QStringList &keyLines, const QString &programDir,
                                                 const QString &address, QString *error)
{
    // A key file counts as unread when it gave no lines, or exactly one line reading "ERROR"; a
    // one-line key with any other text passes.
    const bool unreadable = keyLines.isEmpty() || (keyLines.size() == 1 && keyLines.first() == QLatin1String("ERROR"));
    switch (kind) {
    case ServiceKind::Wialon: {
        if (unreadable) {
            *error = QStringLiteral("Файл ключа Wialon не прочитан или пуст");
            return nullptr;
        }
        CommandTemplateFile templates;
        if (!templates.load(QDir(programDir).filePath(wialon::kTemplateFile), error))
            return nullptr;
        // An empty address falls back to the built-in one; Gelios below gets the address as it
        // came, empty or not.
        return makeWialonClient(templates, keyLines, address.isEmpty() ? wialon::kDefaultAddress : address);
    }
    // АвтоГРАФ loads no template file and skips the unread check here; its factory alone judges
    // the key lines and fills *error.
    case ServiceKind::AvtoGraf: return makeAutographClient(keyLines, error);
    case ServiceKind::FortMonitor: {
        if (unreadable) {
            *error = QStringLiteral("Файл ключа Fort Monitor не прочитан или пуст");
            return nullptr;
        }
        CommandTemplateFile templates;
        if (!templates.load(QDir(programDir).filePath(fortmonitor::kTemplateFile), error))
            return nullptr;
        // Fort Monitor takes no address: its client is built from the templates and key lines
        // alone.
        return makeFortMonitorClient(templates, keyLines, error);
    }
    case ServiceKind::Gelios: {
        if (unreadable) {
            *error = QStringLiteral("Файл ключа Gelios не прочитан или пуст");
            return nullptr;
        }
        CommandTemplateFile templates;
        if (!templates.load(QDir(programDir).filePath(gelios::kTemplateFile), error))
            return nullptr;
        return makeGeliosClient(templates, keyLines, address);
    }
    case ServiceKind::Glonass: {
        if (unreadable) {
            *error = QStringLiteral("Файл ключа ГЛОНАССSoft не прочитан или пуст");
            return nullptr;
        }
        CommandTemplateFile templates; // the report header lines
        if (!templates.load(QDir(programDir).filePath(glonass::kTemplateFile), error))
            return nullptr;
        return makeGlonassClient(templates, keyLines, address.isEmpty() ? glonass::kDefaultAddress : address);
    }
    // Kinds without a client end here with nullptr and a Russian "not available yet" message.
    default:
        *error = QStringLiteral("Подключение к этой системе мониторинга пока недоступно в данной версии программы.");
        return nullptr;
    }
}

} // namespace vnt
