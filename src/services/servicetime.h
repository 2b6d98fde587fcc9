#pragma once
// Time rules of the service clients: services speak UTC Unix seconds; the station shows local time.

#include <QDateTime>
#include <QString>

namespace vnt {

// Seconds to add to UTC to get local time now (the negated time-zone bias of the system).
qint64 localOffsetSeconds();
// The current local wall-clock time counted as seconds since 1970-01-01 00:00 as if it were UTC.
qint64 serviceLocalNowSeconds();
// UTC Unix seconds -> the same instant as local wall-clock seconds.
qint64 utcToLocalSeconds(qint64 utcSeconds);
// Local wall-clock seconds -> "dd.mm.yyyy hh:mm:ss" (the value is formatted as it stands).
QString formatLocalSeconds(qint64 localSeconds);

} // namespace vnt
