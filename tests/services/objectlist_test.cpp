// Object list entries: age texts, statuses and their pictures, the filter, indicator rules.
#include "services/objectlist.h"

#include <gtest/gtest.h>

using namespace vnt;

// Ages under 60 s show whole seconds, under 3600 s whole minutes rounded down (119 gives "1
// мин."), under 86400 s hours, and from then on days. The status is Online up to 119 s, Stopped
// from 120 through 600 s, and Silent from 601 s.
TEST(ObjectAge, TextAndStatusAtTheThresholds)
{
    struct Row
    {
        qint64 age;
        const char *text;
        ObjectStatus status;
    } rows[] = {
        {0, "0 сек. назад, ", ObjectStatus::Online},
        {59, "59 сек. назад, ", ObjectStatus::Online},
        {60, "1 мин. назад, ", ObjectStatus::Online},
        {119, "1 мин. назад, ", ObjectStatus::Online},
        {120, "2 мин. назад, ", ObjectStatus::Stopped},
        {600, "10 мин. назад, ", ObjectStatus::Stopped},
        {601, "10 мин. назад, ", ObjectStatus::Silent},
        {3599, "59 мин. назад, ", ObjectStatus::Silent},
        {3600, "1 ч. назад, ", ObjectStatus::Silent},
        {86399, "23 ч. назад, ", ObjectStatus::Silent},
        {86400, "1 дн. назад, ", ObjectStatus::Silent},
        {-5, "-5 сек. назад, ", ObjectStatus::Online}, // a clock ahead of the service's
    };
    for (const Row &r : rows) {
        // A negative age keeps its sign in the seconds text and still counts as Online.
        EXPECT_EQ(ageText(r.age), QString::fromUtf8(r.text)) << r.age;
        EXPECT_EQ(objectStatusForAge(r.age), r.status) << r.age;
    }
}

// Each status fixes four things together: the icon name, the list mark, the image index and the
// glyph number.
TEST(ObjectAge, StatusDecidesIconMarkAndCodes)
{
    struct Row
    {
        ObjectStatus s;
        const char *icon;
        EntryMark mark;
        int imageIndex, glyph;
    } rows[] = {
        {ObjectStatus::Online, "ui_crane64_on", EntryMark::Check, 1, 7},
        {ObjectStatus::Stopped, "ui_crane64_stop", EntryMark::Detail, 2, 8},
        {ObjectStatus::Silent, "ui_crane64_off", EntryMark::None, 0, 6},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(statusIcon(r.s), QString::fromLatin1(r.icon));
        EXPECT_EQ(statusMark(r.s), r.mark);
        EXPECT_EQ(statusImageIndex(r.s), r.imageIndex);
        EXPECT_EQ(statusGlyphImage(r.s), r.glyph);
    }
}

TEST(ObjectListItemTest, EntryFromNameIdAndTimes)
{
    const qint64 now = 1700000000;
    // The message is 125 s old, which shows as "2 мин." and falls into Stopped (120..600 s),
    // giving image index 2 as in the table above. The ID text also becomes the numeric tag.
    const ObjectListItem item = makeObjectListItem("КС-55729", "10001", now - 125, now);
    EXPECT_EQ(item.title, "КС-55729");
    EXPECT_EQ(item.hint, "КС-55729");
    EXPECT_EQ(item.subtitle, "Идентификатор ID: 10001");
    EXPECT_EQ(item.tag, 10001);
    EXPECT_EQ(item.status, ObjectStatus::Stopped);
    EXPECT_EQ(item.imageIndex, 2);
    // 1700000000 - 125 = 14.11.2023 22:11:15 (the local seconds are formatted as they stand)
    EXPECT_EQ(item.description, "Последнее сообщение поступило 2 мин. назад, 14.11.2023 22:11:15");

    // A unit that never sent anything: its last message is the epoch, and it is silent.
    const ObjectListItem never = makeObjectListItem("X", "1", 0, now);
    // An epoch timestamp measured against 1700000000 is an age far above 600 s, so the entry is
    // Silent.
    EXPECT_EQ(never.status, ObjectStatus::Silent);
    EXPECT_TRUE(never.description.endsWith("01.01.1970 00:00:00"));
}

// An entry passes when its hint contains the text, compared case-sensitively. With the online
// switch on, only an entry marked Check passes, whatever its text.
TEST(ObjectFilter, TextAndOnlinePasses)
{
    struct Row
    {
        const char *hint;
        EntryMark mark;
        const char *text;
        bool online, visible;
    } rows[] = {
        {"КС-55729", EntryMark::None, "", false, true},          // empty filter, "На связи" off: all
        {"КС-55729", EntryMark::None, "557", false, true},
        {"КС-55729", EntryMark::None, "abc", false, false},
        {"КС-55729", EntryMark::None, "кс", false, false},       // case-sensitive
        {"abc crane", EntryMark::None, "ab", false, true},       // a second, shorter text shows it again
        {"КС-55729", EntryMark::Detail, "", true, false},        // stopped is not online
        {"КС-55729", EntryMark::Check, "", true, true},
        {"КС-55729", EntryMark::Check, "zzz", true, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(entryPassesFilter(QString::fromUtf8(r.hint), r.mark, QString::fromUtf8(r.text), r.online), r.visible)
            << r.hint << " / " << r.text;
}

// Connecting one service disables a fixed list of other indicators, which never includes the
// service itself. The later services in the list disable more of the others.
TEST(ServiceIndicators, ConnectDisablesTheOthersOfItsRow)
{
    using K = ServiceKind;
    EXPECT_EQ(indicatorsDisabledOnConnect(K::Wialon), (QList<K>{K::FortMonitor, K::Glonass}));
    EXPECT_EQ(indicatorsDisabledOnConnect(K::Glonass), (QList<K>{K::Wialon, K::FortMonitor}));
    EXPECT_EQ(indicatorsDisabledOnConnect(K::FortMonitor), (QList<K>{K::Wialon, K::Glonass}));
    EXPECT_EQ(indicatorsDisabledOnConnect(K::Gelios), (QList<K>{K::Wialon, K::FortMonitor, K::Glonass}));
    EXPECT_EQ(indicatorsDisabledOnConnect(K::AvtoGraf), (QList<K>{K::Wialon, K::FortMonitor, K::Glonass, K::Gelios}));
    for (int k = 0; k < kServiceCount; ++k)
        EXPECT_FALSE(indicatorsDisabledOnConnect(K(k)).contains(K(k)));
}

// The list line is ID;name;age;status. The age text loses its trailing ", ", and 1030 - 1000 = 30
// gives "30 сек. назад". A name holding ';', a quote or a newline is wrapped in quotes with inner
// quotes doubled, so the line still splits into four fields.
TEST(ObjectListLine, NamesWithSeparatorsKeepFourFields)
{
    struct Row
    {
        const char *name, *field;
    } rows[] = {
        {"КС-55729 №1", "КС-55729 №1"},
        {"КС;1", "\"КС;1\""},
        {"КС \"Ивановец\"", "\"КС \"\"Ивановец\"\"\""},
        {"две\nстроки", "\"две\nстроки\""},
    };
    for (const Row &r : rows) {
        const ObjectListItem item = makeObjectListItem(QString::fromUtf8(r.name), "17", 1000, 1030);
        EXPECT_EQ(objectListLine(item), "17;" + QString::fromUtf8(r.field) + ";30 сек. назад;online") << r.name;
    }
}
