/*
 * Drives a LinkFreshness through a serial exchange, a stop and a fresh Bluetooth exchange, and
 * checks the Russian status line that text() builds from the millisecond time it is given. It then
 * checks the plural word used for answer counts and the sentence listing the ports seen in the
 * system. A freshness that was never started, or has been stopped, gives empty text.
 */
#include "app/linkstatus.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(LinkStatus, SaysWhereTheDataComeFromAndHowFreshTheyAre)
{
    const QLocale ru(QLocale::Russian);
    const QString nbsp(QChar(0x00A0));
    LinkFreshness f;
    EXPECT_TRUE(f.text(0, ru).isEmpty());
    f.start(QStringLiteral("Порт /dev/ttyACM0"), 115200, 1000);
    // Started at 1000 with no answer yet, at 3400 the 2400 ms wait shows as 2 s.
    EXPECT_EQ(f.text(3400, ru), QStringLiteral("Порт /dev/ttyACM0 · 115200 · ждем ответа 2 с"));
    for (int i = 0; i < 1234; ++i)
        f.answered(5000);
    // Answered at 5000 and read at 5400 gives 0,4 s; the Russian locale groups 1234 with a
    // non-breaking space.
    EXPECT_EQ(f.text(5400, ru), QStringLiteral("Порт /dev/ttyACM0 · 115200 · ответ 0,4 с назад · 1") + nbsp
                                    + QStringLiteral("234 ответа"));
    // 125000 ms after the last answer splits into 2 min 5 s; section 2 picks the third " · "
    // segment.
    EXPECT_EQ(f.text(5000 + 125000, ru).section(QStringLiteral(" · "), 2, 2), QStringLiteral("ответ 2 мин 5 с назад"));
    f.stop();
    EXPECT_TRUE(f.text(6000, ru).isEmpty());
    // A new exchange starts counting afresh; Bluetooth shows no baud rate.
    f.start(QStringLiteral("Bluetooth TERMINAL"), 0, 0);
    f.answered(100);
    EXPECT_EQ(f.text(100, ru), QStringLiteral("Bluetooth TERMINAL · ответ 0,0 с назад · 1 ответ"));

    const struct
    {
        int n;
        const char *word;
    } words[] = {{1, "ответ"}, {2, "ответа"}, {4, "ответа"}, {5, "ответов"}, {11, "ответов"}, {12, "ответов"},
                 {21, "ответ"}, {22, "ответа"}, {111, "ответов"}, {0, "ответов"}};
    // The table pins the three Russian forms: 1 and 21 take the first, 2, 4 and 22 the second, and
    // 0, 5, 11, 12 and 111 the third.
    for (const auto &w : words)
        EXPECT_EQ(answersWord(w.n), QString::fromUtf8(w.word)) << w.n;

    EXPECT_EQ(seenPortsText({}), QStringLiteral("Последовательных портов в системе нет"));
    EXPECT_EQ(seenPortsText({QStringLiteral("Communications Port (/dev/ttyS0)"), QStringLiteral("USB Serial Port (/dev/ttyUSB0)")}),
              QStringLiteral("Порты в системе: Communications Port (/dev/ttyS0), USB Serial Port (/dev/ttyUSB0)"));
}
