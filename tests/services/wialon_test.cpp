// Wialon answers read by the client, the live poll into the crane state and charts, file names.
#include "crane/cranestate.h"
#include "services/wialon.h"
#include "support/testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::wialon;

namespace {

// One message with the 14 crane words `w`, CNT and `extra` padding parameters.
QJsonObject message(qint64 t, const std::array<int, 14> &w, int cnt, int extra = 40, bool withPos = true)
{
    // Parameters user_2u_1 to user_2u_14 hold the words, user_4u_15 holds CNT, and x0 onward are
    // padding. With the default extra = 40 a message has 14+1+40 = 55 parameters.
    QJsonObject p;
    for (int k = 0; k < 14; ++k)
        p.insert(QStringLiteral("user_2u_%1").arg(k + 1), w[size_t(k)]);
    p.insert("user_4u_15", cnt);
    for (int i = 0; i < extra; ++i)
        p.insert(QStringLiteral("x%1").arg(i), i);
    QJsonObject m{{"t", t}, {"tp", "ud"}, {"p", p}};
    // "y" comes first in the coordinates the parser builds, as "55.751244,37.618423" below shows.
    if (withPos)
        m.insert("pos", QJsonObject{{"y", 55.751244}, {"x", 37.618423}, {"z", 150}});
    return m;
}

QString pollAnswer(int count, int extra = 40, qint64 t0 = 1700000000)
{
    QJsonArray msgs;
    for (int i = 0; i < count; ++i) {
        // L, R, Q, G, V, KOC, N, ГХ, M, DV, VR, ERR, AL, P
        std::array<int, 14> w{2500 + i, 1200, 350, 900, 35, 0x0800, 4, 1, 60, 0x0201, 0x0400, 0, 6000, 1234};
        msgs.append(message(t0 + 2 * i, w, i, extra));
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"count", count}, {"messages", msgs}}).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(WialonAnswers, LoginAndItsFailures)
{
    QString failure;
    const auto ok = parseLogin(R"({"eid":"a1b2c3","au":"inspector","host":"10.0.0.5","user":{"id":50935,"nm":"x"}})", &failure);
    // The numeric user id 50935 comes back as the text "50935".
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->eid, "a1b2c3");
    EXPECT_EQ(ok->userName, "inspector");
    EXPECT_EQ(ok->host, "10.0.0.5");
    EXPECT_EQ(ok->userId, "50935");

    struct Row
    {
        const char *answer, *failure;
    } rows[] = {
        {R"({"error":4})", R"({"error":4})"}, // no "eid": the whole answer
        {"<html>gateway</html>", "<html>gateway</html>"},
        {R"({"eid":"x\"&svc=core/logout"})", "Сервер вернул недопустимый идентификатор сессии"},
        {R"({"eid":)", "Ответ сервера на авторизацию не является JSON: {\"eid\":"},
    };
    for (const Row &r : rows) {
        failure.clear();
        EXPECT_FALSE(parseLogin(QString::fromUtf8(r.answer), &failure)) << r.answer;
        EXPECT_EQ(failure, QString::fromUtf8(r.failure)) << r.answer;
    }
}

TEST(WialonAnswers, UnitListSkipsEntriesThatAreNotUnits)
{
    QString failure;
    int count = 0;
    // Entries are skipped when they are not objects or lack a name or an id. An id may be a number
    // or a text ("13"). The count comes from totalItemsCount (5), not from the two entries kept.
    const auto units = parseUnits(
        R"({"items":[{"nm":"КС-1","id":11},"junk",{"id":12},{"nm":"КС-3","id":"13"},{"nm":"no id"}],"totalItemsCount":5})",
        &failure, &count);
    ASSERT_TRUE(units);
    EXPECT_EQ(count, 5);
    ASSERT_EQ(units->size(), 2);
    EXPECT_EQ(units->at(0).name, "КС-1");
    EXPECT_EQ(units->at(0).id, "11");
    EXPECT_EQ(units->at(1).id, "13");
    EXPECT_FALSE(parseUnits(R"({"error":1})", &failure));
    EXPECT_EQ(failure, R"({"error":1})");
    // An "items" value that is not an array is a failure.
    EXPECT_FALSE(parseUnits(R"({"items":"none"})", &failure));
}

TEST(WialonAnswers, LastMessageTime)
{
    // The time of the first message. An empty list, an error answer and text that is not JSON all
    // give 0.
    EXPECT_EQ(parseLastMessageTime(R"({"count":1,"messages":[{"t":1700000123,"p":{}}]})"), 1700000123);
    EXPECT_EQ(parseLastMessageTime(R"({"count":0,"messages":[]})"), 0);
    EXPECT_EQ(parseLastMessageTime(R"({"error":4})"), 0);
    EXPECT_EQ(parseLastMessageTime("garbage"), 0);
}

TEST(WialonAnswers, ReportTemplatesAndResource)
{
    const QString answer = QString::fromUtf8(
        R"J({"items":[{"id":20001,"nm":"R","rep":{
            "1":{"id":1,"n":"Э90С.Произвольные поля"},
            "2":{"id":2,"n":"Э90С.События"},
            "3":"not an object",
            "4":{"id":4},
            "7":{"id":7,"n":"ЛИР-90 (КОНТРОЛЬ)"},
            "12":{"id":12,"n":"ЛИР-90 (Сводный)"}}}]})J");
    // Only names with "(" are offered; ids with gaps and past the member count are still found.
    EXPECT_EQ(parseTemplateList(answer), (QStringList{"ЛИР-90 (КОНТРОЛЬ)", "ЛИР-90 (Сводный)"}));
    const auto res = parseResource(answer, "ЛИР-90 (Сводный)");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->resourceId, "20001");
    EXPECT_EQ(res->templateId, "12");
    EXPECT_EQ(parseResource(answer, "Э90С.События")->templateId, "2");
    // A template that is not found still gives a resource with an empty template id, not a
    // failure.
    EXPECT_EQ(parseResource(answer, "Нет такого")->templateId, ""); // not found: the run goes on
    EXPECT_FALSE(parseResource(R"({"items":[]})", "x"));
    EXPECT_TRUE(parseTemplateList(R"({"error":7})").isEmpty());
}

TEST(WialonAnswers, ReportStatusAndErrorBodies)
{
    // Status 4 means ready whether it comes as a number or a text; other statuses and text that is
    // not JSON mean not ready.
    EXPECT_TRUE(reportReady(R"({"status":"4"})"));
    EXPECT_TRUE(reportReady(R"({"status":4})"));
    EXPECT_FALSE(reportReady(R"({"status":2})"));
    EXPECT_FALSE(reportReady(R"({"status":"16"})"));
    EXPECT_FALSE(reportReady("oops"));

    // No text comes out for error 0, for an answer without "error" and for text that is not JSON.
    EXPECT_EQ(errorBodyText(R"({"error":0})"), "");
    EXPECT_EQ(errorBodyText(R"({"items":[]})"), "");
    EXPECT_EQ(errorBodyText("a;b;c"), "");
    // An error code no integer can hold (found by fuzzing: the conversion was undefined).
    EXPECT_EQ(errorBodyText(R"({"error":1e87})"), "Сервер Wialon ответил неизвестной ошибкой: 1e+87");
    EXPECT_EQ(errorBodyText(R"({"error":"x"})"), "Сервер Wialon ответил неизвестной ошибкой: x");
    EXPECT_EQ(errorBodyText(R"({"error":1})"), "Сервер Wialon ответил ошибкой 1 (недействительная сессия)");
    // A "reason" field is appended after a colon.
    EXPECT_EQ(errorBodyText(R"({"error":1003,"reason":"LIMIT api_concurrent"})"),
              "Сервер Wialon ответил ошибкой 1003 (превышен лимит запросов): LIMIT api_concurrent");
}

TEST(WialonAnswers, DeviceNamedInUnitData)
{
    struct Row
    {
        const char *answer;
        bool lir, og;
    } rows[] = {
        {R"({"item":{"flds":{"1":{"n":"Ограничитель","v":"ЛИР-90С"}}}})", true, false},
        {R"({"item":{"flds":{"1":{"n":"Ограничитель","v":"\u041e\u0413-2\u0421"}}}})", false, true}, // escaped
        {R"({"item":{"flds":{"1":{"v":"ЛИР-90С"},"2":{"v":"ОГ-2С"}}}})", true, true},
        {R"({"error":7})", false, false},
    };
    for (const Row &r : rows) {
        const UnitDevice d = parseUnitDevice(QString::fromUtf8(r.answer));
        EXPECT_EQ(d.lir90, r.lir) << r.answer;
        EXPECT_EQ(d.og2c, r.og) << r.answer;
    }
}

TEST(WialonAddress, KeyLineTwoOnlyWithHttp)
{
    const QString builtIn = kDefaultAddress;
    EXPECT_EQ(addressFromKey({"tok"}, builtIn), builtIn);
    EXPECT_EQ(addressFromKey({"tok", "x"}, builtIn), builtIn);
    // The key's second line replaces the built-in address only when it starts with http once
    // trimmed; "x" is ignored.
    EXPECT_EQ(addressFromKey({"tok", " http://127.0.0.1:8080/wialon/ajax.html "}, builtIn), "http://127.0.0.1:8080/wialon/ajax.html");
    EXPECT_TRUE(tokenUsable("0123abcdef"));
    EXPECT_FALSE(tokenUsable(""));
    // Tokens that are empty or contain a quote or a backslash are not usable.
    EXPECT_FALSE(tokenUsable("ab\"c"));
    EXPECT_FALSE(tokenUsable("ab\\c"));
}

TEST(WialonPoll, FiftyMessagesFillStateAndChartWindow)
{
    QString failure;
    const auto poll = parsePoll(pollAnswer(50), &failure);
    ASSERT_TRUE(poll) << failure.toStdString();
    // The crane words come from the newest, last message.
    EXPECT_EQ(poll->words[0], 2549); // newest L
    EXPECT_EQ(poll->coordinates, "55.751244,37.618423");

    // The frame is pre-filled with 0x5A so that bytes outside the crane words can be seen to stay
    // as they were.
    QByteArray frame(kCraneFrameSize, '\x5A');
    CraneState state;
    ChartWindow window{};
    int current = 0;
    applyPoll(*poll, frame, state, window, current);
    // `current` becomes the last chart column, 49.
    EXPECT_EQ(current, 49);
    EXPECT_EQ(state.L, 2549);
    EXPECT_EQ(state.R, 1200);
    EXPECT_EQ(state.Q, 350);
    EXPECT_EQ(state.AL, 6000);
    EXPECT_EQ(state.P, 1234);
    EXPECT_EQ(state.M, 60);
    EXPECT_EQ(state.CNT, 0);
    EXPECT_EQ(state.time, poll->time);
    EXPECT_EQ(state.coordinates, "55.751244,37.618423");
    EXPECT_EQ(uint8_t(frame[95]), 0x5A); // bytes outside the crane words keep what they held
    EXPECT_EQ(uint8_t(frame[124]), 0x5A);
    // Column 0 is the oldest message; rows follow the chart parameter order.
    const ChartValues &c0 = window[0].values;
    // Chart values are scaled from the raw words: AL 6000 → 60.0, L 2500 → 25.0, R 1200 → 12.0, P
    // 1234 → 123.4, Q 350 → 3.5, G 900 → 90.0 and V 35 → 3.5. The flag words are kept raw.
    EXPECT_DOUBLE_EQ(c0[ChartAL], 60.0);
    EXPECT_DOUBLE_EQ(c0[ChartL], 25.0);
    EXPECT_DOUBLE_EQ(c0[ChartR], 12.0);
    EXPECT_DOUBLE_EQ(c0[ChartP], 123.4);
    EXPECT_DOUBLE_EQ(c0[ChartQ], 3.5);
    EXPECT_DOUBLE_EQ(c0[ChartG], 90.0);
    EXPECT_DOUBLE_EQ(c0[ChartV], 3.5);
    EXPECT_DOUBLE_EQ(c0[ChartKOC_hi], 0x0800);
    EXPECT_DOUBLE_EQ(c0[ChartKOC_lo], 0x0800);
    EXPECT_DOUBLE_EQ(c0[ChartDV_lo], 0x0201);
    EXPECT_DOUBLE_EQ(c0[ChartVR_lo], 0x0400);
    EXPECT_DOUBLE_EQ(c0[ChartCNT], 0);
    EXPECT_DOUBLE_EQ(window[49].values[ChartCNT], 49);
    EXPECT_DOUBLE_EQ(window[49].values[ChartL], 25.49);
    // A column's x is its index.
    EXPECT_DOUBLE_EQ(window[17].x, 17);
}

TEST(WialonPoll, ShortThinOrBrokenAnswers)
{
    QString failure;
    // Fewer than 50 messages: the newest still fills the state; the columns are right-aligned and
    // the columns without a message keep what they held.
    const auto few = parsePoll(pollAnswer(3), &failure);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->words[0], 2502);
    // Three messages fill the last three columns, 47 to 49, and column 46 is left empty.
    EXPECT_FALSE(few->columns[46]);
    EXPECT_TRUE(few->columns[47]);
    ChartWindow window{};
    window[10].values[ChartL] = 7.0;
    CraneState state;
    QByteArray frame(kCraneFrameSize, '\0');
    int current = 0;
    applyPoll(*few, frame, state, window, current);
    // Column 10 had no message, so the value put there before survives. Column 49 gets the newest
    // L, 2502 → 25.02.
    EXPECT_DOUBLE_EQ(window[10].values[ChartL], 7.0);
    EXPECT_DOUBLE_EQ(window[49].values[ChartL], 25.02);

    // Messages with fewer than 48 parameters feed the state but leave their chart columns alone.
    const auto thin = parsePoll(pollAnswer(50, 5), &failure);
    ASSERT_TRUE(thin);
    EXPECT_FALSE(thin->columns[49]);

    // No position: the sample has no coordinates, and the crane keeps the last known ones.
    QJsonArray one{message(1700000000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, 40, false)};
    const auto noPos = parsePoll(QString::fromUtf8(QJsonDocument(QJsonObject{{"messages", one}}).toJson()), &failure);
    ASSERT_TRUE(noPos);
    EXPECT_EQ(noPos->coordinates, "");
    state.coordinates = "55.1,37.2";
    applyPoll(*noPos, frame, state, window, current);
    EXPECT_EQ(state.coordinates, "55.1,37.2");
    // The words still apply without a position; L comes from the first word, 1.
    EXPECT_EQ(state.L, 1);

    struct Row
    {
        const char *answer, *failure;
    } rows[] = {
        {R"({"error":1})", "Сервер Wialon ответил ошибкой 1 (недействительная сессия)"},
        {"{\"messages\":[{\"t\":1,", "Ответ сервера не является JSON"},
        {R"({"count":0})", "В ответе сервера нет сообщений объекта"},
        {R"({"count":0,"messages":[]})", "У объекта нет сообщений"},
        {R"({"messages":[{"t":1,"p":{"user_2u_1":5}}]})", "В последнем сообщении нет данных ограничителя"},
    };
    for (const Row &r : rows) {
        failure.clear();
        EXPECT_FALSE(parsePoll(QString::fromUtf8(r.answer), &failure)) << r.answer;
        EXPECT_EQ(failure, QString::fromUtf8(r.failure)) << r.answer;
    }
}

TEST(WialonPoll, MessageTimeIsUtcShownAsLocalTimeInEveryZone)
{
    auto timeOf = [](double t) {
        // Message time 0 is then overwritten with `t` as a double, so out-of-range values reach
        // the parser.
        QJsonArray one{message(0, {}, 0)};
        QJsonObject m = one[0].toObject();
        m.insert("t", t);
        const auto poll = parsePoll(QString::fromUtf8(QJsonDocument(QJsonObject{{"messages", QJsonArray{m}}}).toJson()), nullptr);
        return poll ? poll->time : QStringLiteral("no sample");
    };
    struct Row
    {
        const char *tz;
        double t;
        const char *shown;
    } rows[] = {
        {"Europe/Moscow", 1700000098, "15.11.2023 01:14:58"},
        {"America/New_York", 1700000098, "14.11.2023 17:14:58"},
        {"Asia/Vladivostok", 1700000098, "15.11.2023 08:14:58"},
        {"America/New_York", 1720000000, "03.07.2024 05:46:40"}, // summer time
        {"Europe/Moscow", 0, "01.01.1970 03:00:00"},
        // Times no message can have are kept to the calendar, never overflowing.
        {"Asia/Vladivostok", 9.2e18, "30.12.9999 09:59:59"},
        {"America/New_York", -5e18, "31.12.1969 19:00:00"},
    };
    // ScopedTz switches the local zone for one row. Times are shown in local time as
    // day.month.year hours:minutes:seconds.
    for (const Row &r : rows) {
        test::ScopedTz tz(r.tz);
        EXPECT_EQ(timeOf(r.t), QString::fromUtf8(r.shown)) << r.tz << " " << r.t;
    }
    EXPECT_EQ(saneUnixTime(std::numeric_limits<qint64>::max()), saneUnixTime(253402300799));
    // A negative time is raised to 0, which New York shows as 31.12.1969 19:00:00. The largest
    // time gives the same result as 253402300799.
    EXPECT_EQ(saneUnixTime(std::numeric_limits<qint64>::min()), 0);
}

TEST(WialonPoll, WordsKeepSixteenBitsFromNumbersOrTexts)
{
    QJsonObject p;
    for (int k = 1; k <= 14; ++k)
        p.insert(QStringLiteral("user_2u_%1").arg(k), 0);
    // 70000 keeps only its low 16 bits, 70000 & 0xFFFF = 4464.
    p.insert("user_2u_1", 70000);   // kept to 16 bits
    p.insert("user_2u_13", "65535"); // a text number
    const QJsonObject m{{"t", 5}, {"p", p}};
    const auto poll = parsePoll(QString::fromUtf8(QJsonDocument(QJsonObject{{"messages", QJsonArray{m}}}).toJson()), nullptr);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->words[0], 70000 & 0xFFFF);
    EXPECT_EQ(poll->words[12], 65535);
    CraneState s;
    QByteArray frame;
    ChartWindow w{};
    int cur = 0;
    // An empty frame is grown to kCraneFrameSize. AL's word 65535 reads as −1, a signed 16-bit
    // value.
    applyPoll(*poll, frame, s, w, cur);
    EXPECT_EQ(frame.size(), kCraneFrameSize);
    EXPECT_EQ(s.AL, -1);
}

TEST(WialonFiles, ReportFileNames)
{
    struct Row
    {
        const char *tpl, *unit, *expected;
    } rows[] = {
        {"Э90С.Трассировка сообщений", "КС-55729", "КС-55729_Трассировка сообщений.csv"},
        {"Э90С.События", "КС-55729", "КС-55729_События.csv"},
        {"\"Э90С.Произвольные поля\"", "КС-55729", "КС-55729_Произвольные поля.csv"},
        {"Э90С.События", "../../etc/КС", "..-..-etc-КС_События.csv"}, // a unit name cannot leave the folder
        {"Э90С.События", "a/b\\c:d", "a-b-c-d_События.csv"},
    };
    // The template name loses everything up to its first dot and any quotes. In the unit name "/",
    // "\" and ":" become "-", so "../../etc/КС" stays one file name in the folder.
    for (const Row &r : rows)
        EXPECT_EQ(tableFileName(QString::fromUtf8(r.tpl), QString::fromUtf8(r.unit)), QString::fromUtf8(r.expected)) << r.tpl;
    const QDateTime when(QDate(2024, 1, 31), QTime(10, 15, 7));
    // A PDF name is the unit, the template's part in parentheses and the time as yyyy.MM.dd
    // HH-mm-ss.
    EXPECT_EQ(pdfFileName("ЛИР-90 (КОНТРОЛЬ)", "КС-45717", when), "КС-45717 (КОНТРОЛЬ) 2024.01.31 10-15-07.pdf");
    EXPECT_EQ(pdfFileName("ЛИР-90 (КОНТРОЛЬ)", "a/b", when), "a-b (КОНТРОЛЬ) 2024.01.31 10-15-07.pdf");
}

TEST(WialonAdmin, TokenListLines)
{
    // One token gives six lines, the last of them empty, and an error answer gives none.
    const QStringList lines = tokenListLines(R"([{"h":"abcd","app":"VNT","ct":0,"at":0,"ll":0}])");
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Токен: abcd");
    EXPECT_EQ(lines[1], "Приложение: VNT");
    EXPECT_TRUE(lines[2].startsWith("Создание: "));
    EXPECT_EQ(lines[5], "");
    EXPECT_TRUE(tokenListLines(R"({"error":7})").isEmpty());
}
