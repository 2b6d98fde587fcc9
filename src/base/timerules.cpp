/*
 * Converts between UTC seconds, local wall seconds and the two time texts the station uses. The
 * calendar arithmetic works on days counted from 1970-01-01 and never consults a time zone, so
 * civilToSeconds, formatDateTimeText and the parser give the same result on any system. Only the
 * offset functions ask QDateTime for the process's zone. parseUtc reads the fields, and
 * civilToSeconds both checks and converts them; utcTextToLocalText chains parsing, offset and
 * formatting.
 */
#include "base/timerules.h"

namespace vnt {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar arithmetic).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // The year is shifted to start in March, so January and February count with the year before
    // and the leap day falls at the end of the year.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civilFromDays(qint64 z, qint64 *y, unsigned *m, unsigned *d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = qint64(yoe) + era * 400 + (*m <= 2);
}

bool leapYear(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(qint64 y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// Seconds of years 1..9999.
constexpr qint64 kMinSeconds = -62135596800LL;  // 0001-01-01 00:00:00
constexpr qint64 kMaxSeconds = 253402300799LL;  // 9999-12-31 23:59:59

// Reads an unsigned decimal number of 1..maxDigits digits at text[*pos].
template <typename Ch>
bool readNumber(const Ch *text, qsizetype size, qsizetype *pos, int maxDigits, int *value)
{
    int v = 0;
    int digits = 0;
    // Reading stops at the first non-digit. One digit more than maxDigits fails the whole read, so
    // "20245-01-01" is rejected rather than read as year 2024.
    while (*pos < size && text[*pos] >= Ch('0') && text[*pos] <= Ch('9')) {
        if (++digits > maxDigits)
            return false;
        v = v * 10 + int(text[*pos] - Ch('0'));
        ++*pos;
    }
    *value = v;
    return digits > 0;
}

template <typename Ch>
bool expect(const Ch *text, qsizetype size, qsizetype *pos, char c)
{
    if (*pos < size && text[*pos] == Ch(c)) {
        ++*pos;
        return true;
    }
    return false;
}

template <typename Ch>
bool parseUtc(const Ch *text, qsizetype size, qint64 *out)
{
    qsizetype pos = 0;
    while (pos < size && text[pos] == Ch(' '))
        ++pos;
    // Trailing blanks are cut off by shrinking size, so the final pos == size check accepts them.
    while (size > pos && text[size - 1] == Ch(' '))
        --size;
    int year, month, day, hour, minute, second = 0;
    if (!readNumber(text, size, &pos, 4, &year) || !expect(text, size, &pos, '-'))
        return false;
    if (!readNumber(text, size, &pos, 2, &month) || !expect(text, size, &pos, '-'))
        return false;
    if (!readNumber(text, size, &pos, 2, &day))
        return false;
    if (!expect(text, size, &pos, 'T')) {
        if (!expect(text, size, &pos, ' '))
            return false;
        while (pos < size && text[pos] == Ch(' '))
            ++pos;
    }
    if (!readNumber(text, size, &pos, 2, &hour) || !expect(text, size, &pos, ':'))
        return false;
    if (!readNumber(text, size, &pos, 2, &minute))
        return false;
    // Seconds are optional: "07:15" gives second 0. A colon, however, must be followed by digits.
    if (expect(text, size, &pos, ':') && !readNumber(text, size, &pos, 2, &second))
        return false;
    // The fraction (up to nine digits) is checked and then dropped, so the result is always whole
    // seconds.
    if (expect(text, size, &pos, '.')) {
        int fraction = 0;
        if (!readNumber(text, size, &pos, 9, &fraction))
            return false;
    }
    if (pos < size && text[pos] == Ch('Z'))
        ++pos;
    while (pos < size && text[pos] == Ch(' '))
        ++pos;
    if (pos != size)
        return false;
    // A well-formed text can still fail here: civilToSeconds rejects 2024-02-30 or 24:00.
    return civilToSeconds(year, month, day, hour, minute, second, out);
}

} // namespace

qint64 localWallSeconds(const QDateTime &instant)
{
    const QDateTime local = instant.toLocalTime();
    return local.toSecsSinceEpoch() + local.offsetFromUtc();
}

qint64 LocalNowSeconds()
{
    return localWallSeconds(QDateTime::currentDateTime());
}

int localOffsetSeconds(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC).toLocalTime().offsetFromUtc();
}

qint64 utcToLocalSeconds(qint64 utcSeconds)
{
    return utcSeconds + localOffsetSeconds(utcSeconds);
}

qint64 LocalOffsetCache::utcToLocal(qint64 utcSeconds)
{
    // Floor division into 900-second quarters: 1800 gives 2, and -1 gives -1 rather than 0, so a
    // second before the epoch never shares a quarter with one after it.
    const qint64 quarter = utcSeconds >= 0 ? utcSeconds / 900 : (utcSeconds - 899) / 900;
    // m_quarter starts at the smallest qint64, which no real quarter reaches, so the first call
    // always fetches the offset.
    if (quarter != m_quarter) {
        m_quarter = quarter;
        m_offset = localOffsetSeconds(utcSeconds);
    }
    return utcSeconds + m_offset;
}

qint64 localToUtcSeconds(qint64 localWallSeconds)
{
    // Try the offsets in force a day either side of the guess; the first one that maps back to the
    // same wall time is the answer (the earlier instant in a repeated hour).
    const qint64 guess = localWallSeconds;
    // Offsets a day apart take in any summer-time change near the guess. On a fixed UTC+3 zone,
    // wall 10800 gives three offsets of 10800; UTC 0 maps back to 10800 and is returned.
    const int offsets[] = {localOffsetSeconds(guess - kSecondsPerDay), localOffsetSeconds(guess),
                           localOffsetSeconds(guess + kSecondsPerDay)};
    // When no offset maps back (a wall time skipped by a forward change), the offset at the guess
    // itself is used.
    qint64 best = guess - offsets[1];
    bool found = false;
    for (int off : offsets) {
        const qint64 utc = guess - off;
        // Keeping the smallest matching UTC picks the earlier instant of a repeated hour.
        if (utcToLocalSeconds(utc) == localWallSeconds && (!found || utc < best)) {
            best = utc;
            found = true;
        }
    }
    return best;
}

bool civilToSeconds(int year, int month, int day, int hour, int minute, int second, qint64 *seconds)
{
    // The month is range-checked before daysInMonth indexes its table; the short-circuit order
    // keeps that index inside 1..12.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    *seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return true;
}

int formatDateTimeText(qint64 seconds, char16_t *out)
{
    // Outside years 1..9999 the four-digit year could not be written, so nothing is written and 0
    // is returned.
    if (seconds < kMinSeconds || seconds > kMaxSeconds)
        return 0;
    qint64 days = seconds / kSecondsPerDay;
    qint64 rest = seconds % kSecondsPerDay;
    // / and % truncate toward zero, and this step turns them into floor division. Example: -1
    // gives days -1 and rest 86399, i.e. 31.12.1969 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    qint64 y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    const int hh = int(rest / 3600), mi = int(rest / 60 % 60), ss = int(rest % 60);
    auto two = [](char16_t *p, int v) {
        p[0] = char16_t(u'0' + v / 10);
        p[1] = char16_t(u'0' + v % 10);
    };
    two(out, int(d));
    out[2] = u'.';
    two(out + 3, int(m));
    out[5] = u'.';
    two(out + 6, int(y / 100));
    two(out + 8, int(y % 100));
    out[10] = u' ';
    two(out + 11, hh);
    out[13] = u':';
    two(out + 14, mi);
    out[16] = u':';
    two(out + 17, ss);
    return 19;
}

QString formatDateTimeText(qint64 seconds)
{
    char16_t buf[19];
    const int n = formatDateTimeText(seconds, buf);
    return QString(reinterpret_cast<const QChar *>(buf), n);
}

bool parseUtcTimeText(QStringView text, qint64 *utcSeconds)
{
    // QStringView::utf16 yields char16_t data, so the same template parses UTF-16 text and 8-bit
    // bytes.
    return parseUtc(text.utf16(), text.size(), utcSeconds);
}

bool parseUtcTimeText(const char *text, qsizetype size, qint64 *utcSeconds)
{
    return parseUtc(text, size, utcSeconds);
}

QString utcTextToLocalText(QStringView text)
{
    qint64 utc = 0;
    if (!parseUtcTimeText(text, &utc))
        return {};
    return formatDateTimeText(utcToLocalSeconds(utc));
}

} // namespace vnt
