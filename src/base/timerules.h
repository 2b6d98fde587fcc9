#pragma once
// Time rules shared by the report readers and the service clients: services and report files
// stamp their samples in UTC; the station shows local time. The local clock and the time-zone
// offset come from the C library through QDateTime (the process's time zone, TZ included), and
// the offset is taken at the instant being converted, so summer time is applied where the zone
// has it.
//
// "Wall seconds" below are a local wall-clock time counted as seconds since 1970-01-01 00:00 as if
// it were UTC (on a UTC+3 system they run three hours ahead of true Unix time).

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>

namespace vnt {

// The local wall clock now, as wall seconds.
qint64 LocalNowSeconds();
// The same for a given instant (tests, and callers that already hold "now").
qint64 localWallSeconds(const QDateTime &instant);

// Offset of local time from UTC at the UTC instant `utcSeconds`, in seconds (UTC+3 gives 10800).
// The time-zone bias of the platform is its negation in minutes.
int localOffsetSeconds(qint64 utcSeconds);

// UTC Unix seconds -> local wall seconds.
qint64 utcToLocalSeconds(qint64 utcSeconds);
// The same for long runs of times (a report file's lines): remembers the offset of the last
// quarter of an hour asked for. Zones change their offset only on quarter-hour boundaries, so the
// answer is the same; a cache lives as long as one file's reading (the zone is not expected to
// change meanwhile).
class LocalOffsetCache
{
public:
    qint64 utcToLocal(qint64 utcSeconds);

private:
    qint64 m_quarter = std::numeric_limits<qint64>::min();
    int m_offset = 0;
};

// Local wall seconds -> UTC Unix seconds (the offset of that local time; in the hour a summer-time
// change repeats, the earlier of the two instants).
qint64 localToUtcSeconds(qint64 localWallSeconds);

// Seconds since 1970-01-01 00:00 of a calendar date and clock, counted as UTC. Returns false for
// a date or clock that does not exist (month 13, 31 April, 25:00, ...). Years 1..9999.
bool civilToSeconds(int year, int month, int day, int hour, int minute, int second, qint64 *seconds);

// "dd.mm.yyyy hh:mm:ss" of seconds counted as UTC (wall seconds give the local text). Seconds
// outside years 1..9999 give an empty text.
QString formatDateTimeText(qint64 seconds);
// The same written into `out` (at least 19 characters); returns the number written (19 or 0).
// No allocation: the report decoders use it for every frame.
int formatDateTimeText(qint64 seconds, char16_t *out);

// A service/report time in UTC: year-month-day, a blank or "T", hours:minutes:seconds, an
// optional fraction of a second and an optional "Z" (2024-01-31 07:15:00, 2024-01-31T07:15:00Z).
// Blanks around the text are ignored. Returns false when the text is not such a time.
bool parseUtcTimeText(QStringView text, qint64 *utcSeconds);
bool parseUtcTimeText(const char *text, qsizetype size, qint64 *utcSeconds);

// The rule the readers apply to such a time: UTC text -> local "dd.mm.yyyy hh:mm:ss"; empty when
// the text does not parse.
QString utcTextToLocalText(QStringView text);

} // namespace vnt
