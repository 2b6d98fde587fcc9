/*
 * Converts between the UTC Unix seconds the services use and local wall-clock seconds, using the
 * system's UTC offset at the moment of the call.
 */
#include "services/servicetime.h"

#include <QTimeZone>

namespace vnt {

qint64 localOffsetSeconds()
{
    return QDateTime::currentDateTime().offsetFromUtc();
}

qint64 serviceLocalNowSeconds()
{
    return QDateTime::currentSecsSinceEpoch() + localOffsetSeconds();
}

qint64 utcToLocalSeconds(qint64 utcSeconds)
{
    // The offset in force now is applied, whatever instant utcSeconds names.
    return utcSeconds + localOffsetSeconds();
}

QString formatLocalSeconds(qint64 localSeconds)
{
    return QDateTime::fromSecsSinceEpoch(localSeconds, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace vnt
