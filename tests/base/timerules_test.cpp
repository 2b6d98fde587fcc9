/*
 * Checks UTC and local time conversions under fixed POSIX time zones: UTC text turned into local
 * display text, offsets that follow summer time, the per-file offset cache, the local "now" and
 * the range of the formatter.
 */
#include "base/timerules.h"
#include "support/testutil.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vnt;
using vnt::test::ScopedTz;

namespace {


// Builds epoch seconds from UTC calendar fields; a rejected date fails the test and yields 0.
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    qint64 v = 0;
    EXPECT_TRUE(civilToSeconds(y, mo, d, h, mi, s, &v));
    return v;
}

} // namespace

TEST(TimeRules, UtcTextToLocalText)
{
    const ScopedTz tz("MSK-3");
    struct Row { const char *text; const char *local; };
    // The rows show what is accepted: a dash-separated date, an optional "T", a time with optional
    // seconds and fraction, and an optional "Z" or trailing blank; other date orders, offsets, a
    // missing time and impossible dates give an empty string.
    const Row rows[] = {
        {"2024-01-31 07:15:00", "31.01.2024 10:15:00"},
        {"2024-01-31T07:15:00Z", "31.01.2024 10:15:00"},
        {"2024-01-31 07:15:00 ", "31.01.2024 10:15:00"},   // "Z" already turned into a blank
        {"2024-01-31 22:00:00.000Z", "01.02.2024 01:00:00"}, // over midnight, with a fraction
        {"2024-2-29 1:2:3", "29.02.2024 04:02:03"},
        {"2024-12-31 23:59", "01.01.2025 02:59:00"},
        {"", ""},
        {"2023-02-29 10:00:00", ""},   // no such day
        {"2024-01-31 24:00:00", ""},
        {"31.01.2024 07:15:00", ""},
        {"2024-01-31 07:15:00 +03", ""},
        {"2024-01-31", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(utcTextToLocalText(QString::fromLatin1(r.text)), QString::fromLatin1(r.local)) << r.text;
}

TEST(TimeRules, OffsetFollowsTheInstantInSummerTimeZones)
{
    // One hour east of UTC in winter and two in summer, switching on the last Sundays of March and
    // October.
    const ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(utcToLocalSeconds(utc(2024, 1, 15, 12, 0, 0)), utc(2024, 1, 15, 13, 0, 0));
    EXPECT_EQ(utcToLocalSeconds(utc(2024, 7, 15, 12, 0, 0)), utc(2024, 7, 15, 14, 0, 0));
    EXPECT_EQ(localToUtcSeconds(utc(2024, 7, 15, 14, 0, 0)), utc(2024, 7, 15, 12, 0, 0));
    // 02:30 on 27 October 2024 happens twice; the earlier instant (still summer time) is taken.
    EXPECT_EQ(localToUtcSeconds(utc(2024, 10, 27, 2, 30, 0)), utc(2024, 10, 27, 0, 30, 0));
    // The cache used over a file's lines gives the same answers across both changes.
    LocalOffsetCache cache;
    // Four hours from just before each change in 299-second steps, so the cache is probed at
    // uneven points on both sides of each switch.
    for (qint64 start : {utc(2024, 3, 30, 23, 0, 0), utc(2024, 10, 27, 0, 0, 0)}) {
        for (qint64 t = start; t < start + 4 * 3600; t += 299)
            EXPECT_EQ(cache.utcToLocal(t), utcToLocalSeconds(t)) << t;
    }
}

TEST(TimeRules, LocalNowSecondsRunsAheadByTheOffset)
{
    const ScopedTz tz("MSK-3");
    const QDateTime noonLocal(QDate(2024, 1, 31), QTime(12, 0, 0), Qt::LocalTime);
    // The local wall-clock reading is counted as if it were UTC, so noon local equals utc at
    // 12:00.
    EXPECT_EQ(localWallSeconds(noonLocal), utc(2024, 1, 31, 12, 0, 0));
    EXPECT_EQ(localToUtcSeconds(localWallSeconds(noonLocal)), noonLocal.toSecsSinceEpoch());
    const qint64 now = LocalNowSeconds();
    // MSK-3 is 10800 seconds east of UTC; five seconds allow for the clock moving between the two
    // calls.
    EXPECT_NEAR(double(now - QDateTime::currentSecsSinceEpoch()), 10800.0, 5.0);
}

TEST(TimeRules, FormatCoversTheCalendar)
{
    EXPECT_EQ(formatDateTimeText(0), QStringLiteral("01.01.1970 00:00:00"));
    EXPECT_EQ(formatDateTimeText(utc(2000, 2, 29, 23, 59, 59)), QStringLiteral("29.02.2000 23:59:59"));
    EXPECT_EQ(formatDateTimeText(utc(1969, 12, 31, 23, 0, 1)), QStringLiteral("31.12.1969 23:00:01"));
    // One second past the end of year 9999 yields an empty string.
    EXPECT_EQ(formatDateTimeText(utc(9999, 12, 31, 23, 59, 59) + 1), QString());
}
