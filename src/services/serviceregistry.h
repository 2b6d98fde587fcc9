#pragma once
// Which services have a client, and building one from its key file lines and the program folder
// (its command templates). The station's threads and vnt-report build clients only here.

#include "services/serviceclient.h"

#include <memory>
#include <optional>

namespace vnt {

// The word vnt-report uses for a service: "wialon", "glonass", "fort", "gelios", "autograph".
QString serviceWord(ServiceKind kind);
std::optional<ServiceKind> serviceOfWord(const QString &word);
// The built-in address of a service's interface.
QString defaultServiceAddress(ServiceKind kind);

// The client of `kind`, or nullptr with a Russian reason (no client yet, unreadable key file or
// command templates). `address` is the address known so far (a key file line may replace it).
std::unique_ptr<ServiceClient> makeServiceClient(ServiceKind kind, const QStringList &keyLines, const QString &programDir,
                                                 const QString &address, QString *error);

} // namespace vnt
