// Fort Monitor: requests the client builds, answers it reads (both record shapes, nulls, strings,
// the no-data time), the live sample and the report files of a download.
#include "base/timerules.h"
#include "crane/cranestate.h"
#include "reports/reportfiles.h"
#include "services/fortmonitor.h"
#include "services/fortmonitorclient.h"
#include "support/testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <deque>

using namespace vnt;
using namespace vnt::fortmonitor;
using namespace vnt::test;

namespace {

// Answers queued by the test; every request kept.
class Script : public ServiceTransport
{
public:
    // Each call is recorded first, so even a refused call shows up in requests. The queued answers
    // then come back in the order the test queued them. Once the queue is empty, every further
    // call gets a transport error with the text "no answer". A test that queues too few answers
    // therefore sees the client's error path instead of a stale answer.
    HttpAnswer send(const HttpRequest &request) override
    {
        requests.push_back(request);
        if (answers.empty()) {
            HttpAnswer a;
            a.transportError = true;
            a.error = "no answer";
            return a;
        }
        HttpAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // cancelled always returns false and pause does nothing, so no wait or cancel check in the
    // client can stop or slow a scripted call.
    bool cancelled() const override { return false; }
    void pause(int) override {}

    // Queues a successful answer with status 200 and the given response headers. The headers are
    // moved into the answer, so the caller's list is not used after this.
    void ok(const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        HttpAnswer a;
        a.ok = true;
        a.status = 200;
        a.body = body;
        a.headers = std::move(headers);
        answers.push_back(a);
    }
    // Queues a failed answer: status and body as given, with the error text built from the code.
    // For example, status(401, "") gives "HTTP 401". No headers are attached and ok is not set
    // here.
    void status(int code, const QByteArray &body)
    {
        HttpAnswer a;
        a.status = code;
        a.body = body;
        a.error = QStringLiteral("HTTP %1").arg(code);
        answers.push_back(a);
    }
    // Takes the last path segment of request i. For example, "/api/integration/v1/objdata" gives
    // "objdata". Because it uses at(), an index past the recorded requests throws instead of
    // reading garbage.
    QString method(size_t i) const { return requests.at(i).url.path().section('/', -1); }
    // The query value is fully decoded, so an item the client percent-encoded can be compared with
    // its plain text.
    QString item(size_t i, const QString &name) const
    {
        return QUrlQuery(requests.at(i).url).queryItemValue(name, QUrl::FullyDecoded);
    }

    // Answers are consumed front first, while requests keeps everything until a test clears it.
    std::deque<HttpAnswer> answers;
    std::vector<HttpRequest> requests;
};

// Twenty-five comma-separated tokens. The client must send them unchanged as slist, and they match
// the 25 values that record builds after the time.
const QString kTokens = QStringLiteral("s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11,s12,s13,s14,s15,s16,s17,s18,s19,s20,s21,s22,s23,p1,p2");
// Twenty-six semicolon-separated column names: the time column, then one per token. The sensors
// file of a download must start with exactly this line.
const QString kHeader = QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;Широта;Долгота");

// A record of the interface's shape: the time, then 25 values.
QJsonArray record(const QString &time, int l = 2500, int koc = 2056, int al = -150, int cnt = 7)
{
    // The first 15 entries are the time followed by L through P. The hex words 0x0201 and 0x0400
    // are DV and VR; they appear as 513 and 1024 in the record line, and 0x0201 splits into DV_lo
    // 1 and DV_hi 2 in the crane state.
    QJsonArray r{time, l, 1200, 350, 900, 35, koc, 4, 1, 60, 0x0201, 0x0400, 0, al, 1234};
    // Eight zeros fill indices 15 to 22. This puts cnt at index 23 and the two coordinates at 24
    // and 25, so every record has 26 entries.
    for (int i = 15; i <= 22; ++i)
        r.append(0);
    r.append(cnt);
    r.append(55.751244);
    r.append(37.618423);
    return r;
}

// Wraps records the way an objdata answer carries them: result "Ok" and obj_data.records, in
// compact JSON.
QByteArray dataAnswer(const QJsonArray &records)
{
    return QJsonDocument(QJsonObject{{"result", "Ok"}, {"obj_data", QJsonObject{{"records", records}}}}).toJson(QJsonDocument::Compact);
}

// Builds the client from the test tokens and header and a key whose password holds &, =, +, % and
// #. It then attaches script, so every request the client sends is answered from the queue.
struct Rig
{
    Rig()
    {
        QString error;
        // The key list is login, password and address, in that order. This is the order that
        // KeyFilesThatCannotMakeAClient varies.
        client = makeFortMonitorClient(CommandTemplateFile({kTokens, kHeader}), {"inspector", "p&ss=+%#", "https://fm.example.ru/"}, &error);
        EXPECT_TRUE(client) << error.toStdString();
        client->attach(&script);
    }
    // Logs in with a scripted answer, then clears requests. After this, index 0 in a test is the
    // first call after login.
    void connect()
    {
        // The session header arrives as lower-case "sessionid", but requests must send it back as
        // "SessionId". The login answer also holds a cookie containing "SessionId=", which the
        // client must not take as the session.
        script.ok("\"Ok\"", {{"Set-Cookie", "ASP.NET_SessionId=cookie0; path=/"}, {"sessionid", "S-42"}});
        ServiceAccount a;
        ASSERT_TRUE(client->logIn(&a).ok());
        script.requests.clear();
    }
    Script script;
    std::unique_ptr<ServiceClient> client;
};

// With start and end both "0", no period is chosen and the client uses its default period. Kind 1
// is the sensors report; kind 2 is refused as LocalError before any request is sent.
ReportRequest sensorsReport(const QString &start = "0", const QString &end = "0", int kind = 1)
{
    ReportRequest r;
    r.kind = kind;
    r.start = start;
    r.end = end;
    return r;
}

// Stores each step as "<percent> <text>", so a test can check the percent and the wording of each
// step together.
struct Progress : DownloadSink
{
    void progress(const QString &text, int percent) override { steps << QStringLiteral("%1 %2").arg(percent).arg(text); }
    QStringList steps;
};

} // namespace

// apiBase trims spaces, appends /api/integration/v1 when it is missing and drops a trailing slash.
// It returns an empty base for a line without an http or https scheme and for an empty line.
TEST(FortMonitorRequests, BaseAddressOfTheKeyLine)
{
    struct Row
    {
        const char *line, *base;
    } rows[] = {
        {"https://web.fort-monitor.ru", "https://web.fort-monitor.ru/api/integration/v1"},
        {" https://web.fort-monitor.ru/ ", "https://web.fort-monitor.ru/api/integration/v1"},
        {"https://fort.psmgroup.ru/api/integration/v1", "https://fort.psmgroup.ru/api/integration/v1"},
        {"https://fort.psmgroup.ru/api/integration/v1/", "https://fort.psmgroup.ru/api/integration/v1"},
        {"http://127.0.0.1:8080/api/integration/v1", "http://127.0.0.1:8080/api/integration/v1"},
        {"web.fort-monitor.ru", ""},
        {"", ""},
    };
    // The line is streamed on failure so the row that broke can be told apart.
    for (const Row &r : rows)
        EXPECT_EQ(apiBase(r.line), QString::fromUtf8(r.base)) << r.line;
}

// The login goes out as a GET to the connect path, with login, password, lang and timezone as
// query items.
TEST(FortMonitorRequests, ConnectSendsEncodedCredentialsAndPinsUtc)
{
    Rig rig;
    rig.script.ok("\"Ok\"", {{"Set-Cookie", "ASP.NET_SessionId=cookie0; path=/"}, {"sessionid", "S-42"}});
    ServiceAccount account;
    ASSERT_TRUE(rig.client->logIn(&account).ok());
    const HttpRequest &r = rig.script.requests.at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url.path(), "/api/integration/v1/connect");
    EXPECT_EQ(r.url.host(), "fm.example.ru");
    // The password's "&", "=", "+", "%" and "#" stay inside it.
    EXPECT_EQ(rig.script.item(0, "password"), "p&ss=+%#");
    EXPECT_EQ(rig.script.item(0, "login"), "inspector");
    EXPECT_EQ(rig.script.item(0, "lang"), "ru-ru");
    // Timezone "0" makes the service exchange UTC date texts. The other tests rely on this when
    // they compare from and to with UTC times.
    EXPECT_EQ(rig.script.item(0, "timezone"), "0");
    EXPECT_EQ(account.userName, "inspector");
    // The session is the SessionId header, never the cookie line that also holds "SessionId=".
    EXPECT_TRUE(rig.client->hasSession());
    EXPECT_TRUE(rig.client->secrets().contains("S-42"));
    EXPECT_TRUE(rig.client->secrets().contains("p&ss=+%#"));
    EXPECT_TRUE(rig.client->secrets().contains("p%26ss%3D%2B%25%23")); // as an error text may quote the address

    // The next call after login must carry the session as its one and only header.
    rig.script.ok(R"({"result":"Ok","objects":[]})");
    ObjectList list;
    ASSERT_TRUE(rig.client->listObjects(&list).ok());
    const HttpRequest &g = rig.script.requests.at(1);
    EXPECT_EQ(g.url.path(), "/api/integration/v1/getobjectslist");
    // Exactly one header is expected, so the cookie from the login answer must not be sent back.
    ASSERT_EQ(g.headers.size(), 1);
    EXPECT_EQ(g.headers.at(0).first, "SessionId");
    EXPECT_EQ(g.headers.at(0).second, "S-42");
}

// Each row gets a fresh rig, so one row's session cannot leak into the next. Every row must end
// without a session, including rows whose answer carries a SessionId header, because the body and
// status decide first.
TEST(FortMonitorRequests, LoginFailures)
{
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        CallResult result;
    } rows[] = {
        {"refused in the body", 200, R"({"result":"Error","message":"Неверный логин или пароль"})", {{"SessionId", "x"}}, CallResult::AuthRefused},
        {"bare Ok is no JSON", 200, "Ok", {{"SessionId", "x"}}, CallResult::BadAnswer},
        {"an error that quotes \"Ok\"", 200, R"({"result":"Error","message":"\"Ok\" expected"})", {{"SessionId", "x"}}, CallResult::AuthRefused},
        {"no session header", 200, "\"Ok\"", {{"Set-Cookie", "ASP.NET_SessionId=abc"}}, CallResult::BadAnswer},
        {"unauthorised", 401, "", {}, CallResult::AuthRefused},
        {"server error", 500, "Internal Server Error", {}, CallResult::ServerError},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Only status-200 rows can carry headers, because the status helper queues none.
        if (row.status == 200)
            rig.script.ok(row.body, row.headers);
        else
            rig.script.status(row.status, row.body);
        ServiceAccount a;
        const CallStatus s = rig.client->logIn(&a);
        EXPECT_EQ(s.result, row.result) << s.text.toStdString();
        EXPECT_FALSE(rig.client->hasSession());
    }
}

// Each row must fail with some error text. The rows are: a key without an address, an address
// without a scheme, an empty login, and an empty token template.
TEST(FortMonitorRequests, KeyFilesThatCannotMakeAClient)
{
    struct Row
    {
        QStringList key;
        QStringList templates;
    } rows[] = {
        {{"login", "password"}, {kTokens, kHeader}},
        {{"login", "password", "fm.example.ru"}, {kTokens, kHeader}},
        {{"", "password", "https://fm.example.ru"}, {kTokens, kHeader}},
        {{"login", "password", "https://fm.example.ru"}, {"", kHeader}},
    };
    for (const Row &r : rows) {
        QString error;
        EXPECT_FALSE(makeFortMonitorClient(CommandTemplateFile(r.templates), r.key, &error)) << r.key.join('|').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// A body passes only if it is the JSON string "Ok" (surrounding whitespace allowed) or an object
// whose result is "Ok". A bare Ok, an "Ok" quoted inside another member, and an empty body all
// fail.
TEST(FortMonitorAnswers, OkTestReadsTheBody)
{
    struct Row
    {
        QByteArray body;
        bool ok;
    } rows[] = {
        {"\"Ok\"", true},
        {" \"Ok\"\r\n", true},
        {R"({"result":"Ok","objects":[]})", true},
        {"Ok", false},
        {R"("Error")", false},
        {R"({"result":"Error","text":"\"Ok\""})", false},
        {R"({"objects":[],"note":"Ok"})", false},
        {"", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(answerOk(r.body), r.ok) << r.body.toStdString();
}

// The ids and lastData values take several shapes: numbers, strings, a space instead of T,
// fractional seconds with Z, the no-data year 0001, a missing member, null, an element without a
// name, and a bare string.
TEST(FortMonitorAnswers, ObjectListMembersByName)
{
    const QByteArray body = R"({"result":"Ok","objects":[
        {"id":101,"name":"КС-55729 \"Ивановец\"; №1","groupId":3,"IMEI":"35000","lastData":"2024-05-06T12:00:00"},
        {"lastData":"2024-05-06 11:58:30.250Z","name":"КС-45717","id":"102"},
        {"id":103,"name":"Без данных","lastData":"0001-01-01T00:00:00"},
        {"id":104,"name":"Нет поля"},
        {"id":105,"name":"Пусто","lastData":null},
        {"id":106},
        "мусор"
    ]})";
    int count = 0;
    QString failure;
    // count covers all seven array elements. The list keeps only the five that have both an id and
    // a name.
    const auto list = parseObjects(body, &count, &failure);
    ASSERT_TRUE(list) << failure.toStdString();
    EXPECT_EQ(count, 7);
    ASSERT_EQ(list->size(), 5);
    qint64 t = 0;
    // t is 2024-05-06 12:00:00 UTC. Object 102's "11:58:30.250Z" must land on t - 90, with the
    // fraction dropped, and its string id "102" reads the same as a numeric one.
    ASSERT_TRUE(civilToSeconds(2024, 5, 6, 12, 0, 0, &t));
    EXPECT_EQ(list->at(0).id, "101");
    EXPECT_EQ(list->at(0).name, "КС-55729 \"Ивановец\"; №1");
    // With no other text in the element, the hint falls back to the name.
    EXPECT_EQ(list->at(0).hint, list->at(0).name);
    EXPECT_EQ(list->at(0).lastMessageUtc, t);
    EXPECT_EQ(list->at(1).id, "102");
    EXPECT_EQ(list->at(1).lastMessageUtc, t - 90);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(list->at(i).lastMessageUtc, 0) << i; // shown as silent

    // An answer without an objects array fails, and so does a body that is not JSON.
    EXPECT_FALSE(parseObjects(R"({"result":"Ok"})", &count, &failure));
    EXPECT_FALSE(parseObjects("<html></html>", &count, &failure));
}

// Numbers and numeric strings are rounded to the nearest integer, for example 12.6 to 13 and
// "12,4" with a comma to 12. Spaces are trimmed. Null and empty give "0", true gives "1".
// Non-numeric text and arrays are refused with nullopt.
TEST(FortMonitorAnswers, RecordValuesBecomeReportColumns)
{
    struct Row
    {
        QJsonValue value;
        const char *field; // nullptr: refused
    } rows[] = {
        {1050, "1050"},      {1050.0, "1050"},   {"1050", "1050"},  {" -150 ", "-150"}, {"1050.0", "1050"},
        {QJsonValue::Null, "0"}, {"", "0"},      {true, "1"},       {12.6, "13"},       {"12,4", "12"},
        {"abc", nullptr},    {QJsonArray{1}, nullptr},
    };
    for (const Row &r : rows) {
        const auto f = integerField(r.value);
        if (r.field)
            EXPECT_EQ(f.value_or("refused"), QString::fromUtf8(r.field)) << QJsonDocument(QJsonArray{r.value}).toJson().toStdString();
        else
            EXPECT_FALSE(f) << QJsonDocument(QJsonArray{r.value}).toJson().toStdString();
    }
    // Coordinates keep the text as given, decimal comma included, and null becomes an empty field.
    EXPECT_EQ(coordinateField(55.751244), "55.751244");
    EXPECT_EQ(coordinateField("55,751244"), "55,751244");
    EXPECT_EQ(coordinateField(QJsonValue::Null), "");
}

TEST(FortMonitorAnswers, RecordShapes)
{
    QString failure;
    // The interface's shape: time first, then one value per token.
    const auto api = recordFields(record("2024-05-06 12:00:00"), 25, &failure);
    ASSERT_TRUE(api) << failure.toStdString();
    // Twenty-five tokens plus the time column make 26 fields, always the report's full width.
    ASSERT_EQ(api->size(), 26);
    EXPECT_EQ(api->at(0), "2024-05-06 12:00:00");
    EXPECT_EQ(api->at(1), "2500");
    EXPECT_EQ(api->at(6), "2056");
    EXPECT_EQ(api->at(13), "-150");
    EXPECT_EQ(api->at(23), "7");
    EXPECT_EQ(api->at(24), "55.751244");
    EXPECT_EQ(api->at(25), "37.618423");
    // The older shape: 26 tokens, the time among them, the same 26 values.
    const auto part = recordFields(record("2024-05-06T12:00:00Z"), 26, &failure);
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, *api);

    // Fewer tokens (an account without the counters): missing columns are 0, coordinates empty.
    QJsonArray shortRec{"2024-05-06 12:00:00.500", "100", 200.0, QJsonValue::Null};
    const auto few = recordFields(shortRec, 3, &failure);
    ASSERT_TRUE(few) << failure.toStdString();
    // The ".500" fraction is dropped. The string "100", the number 200.0 and null become "100",
    // "200" and "0", and the column past the given tokens is "0" as well.
    EXPECT_EQ(few->mid(0, 5), (QStringList{"2024-05-06 12:00:00", "100", "200", "0", "0"}));
    EXPECT_EQ(few->at(24), "");
    EXPECT_EQ(few->at(25), "");

    // Each bad record either has a length that fits neither shape, lacks a readable time, carries
    // the no-data time, holds text where a number belongs, or is not an array at all.
    struct Bad
    {
        const char *name;
        QJsonValue rec;
        int tokens;
    } bad[] = {
        {"one value short", QJsonArray{"2024-05-06 12:00:00", 1}, 3},
        {"one value too many", QJsonArray{"2024-05-06 12:00:00", 1, 2, 3, 4}, 2},
        {"no time", QJsonArray{1, 2, 3}, 2},
        {"no-data time", QJsonArray{"0001-01-01 00:00:00", 2, 3}, 2},
        {"text in a number column", QJsonArray{"2024-05-06 12:00:00", "ошибка", 3}, 2},
        {"not an array", QJsonObject{{"t", 1}}, 2},
    };
    for (const Bad &b : bad) {
        // failure is cleared for each row, so a non-empty text proves that this row set it.
        failure.clear();
        EXPECT_FALSE(recordFields(b.rec, b.tokens, &failure)) << b.name;
        EXPECT_FALSE(failure.isEmpty()) << b.name;
    }
}

TEST(FortMonitorAnswers, RecordLineAndIdentification)
{
    QString failure;
    const auto f = recordFields(record("2024-05-06 12:00:00"), 25, &failure);
    ASSERT_TRUE(f);
    // The time is quoted and all other fields are joined by ";" with no trailing separator. DV and
    // VR appear as the decimal values of their hex words.
    EXPECT_EQ(recordLine(*f), "\"2024-05-06 12:00:00\";2500;1200;350;900;35;2056;4;1;60;513;1024;0;-150;1234;0;0;0;0;0;0;0;0;7;55.751244;37.618423");
    // The line reads back as the sensors report reader reads it.
    EXPECT_EQ(splitReportLine(recordLine(*f), ReportLineKind::Sensors).size(), 26);

    // Each pair becomes "name;value;". A ";" inside a value turns into "," and CR LF turns into
    // two spaces, so the value cannot split the line. The header line is quoted.
    EXPECT_EQ(identificationLines({{"Марка крана", "КС-55729"}, {"Примечание", "стрела 21; гусек\r\nесть"}, {"Год", "2019"}}),
              (QStringList{"\"Имя\";\"Значение\";", "Марка крана;КС-55729;", "Примечание;стрела 21, гусек  есть;", "Год;2019;"}));
    // A limiter property "ОГ-2С" sets og2c; with no properties at all, the model falls back to
    // lir90.
    EXPECT_TRUE(modelOf({{"Ограничитель", "ОГ-2С"}}).og2c);
    EXPECT_TRUE(modelOf({}).lir90);
}

TEST(FortMonitorLive, PollAsksTheLastHourBeforeDtAndFillsTheCraneAndCharts)
{
    // With the zone set to Moscow, 12:00:00 UTC is shown as 15:00:00 local.
    ScopedTz tz("Europe/Moscow");
    Rig rig;
    rig.connect();
    // Poll first asks objectinfo for dt, the object's last data time. The data request is then
    // built from that dt, not from the test machine's clock.
    rig.script.ok(R"({"result":"Ok","id":101,"dt":"2024-05-06 12:00:00"})");
    QJsonArray records;
    // Sixty records from 11:00 to 11:59 with L 2000 to 2059, then one at 12:00 with L 3000: 61
    // records in all.
    for (int i = 0; i < 60; ++i)
        records.append(record(QStringLiteral("2024-05-06 11:%1:00").arg(i, 2, 10, QLatin1Char('0')), 2000 + i));
    records.append(record("2024-05-06 12:00:00", 3000));
    rig.script.ok(dataAnswer(records));
    LiveSample sample;
    const CallStatus s = rig.client->poll("101", &sample);
    ASSERT_TRUE(s.ok()) << s.text.toStdString();
    EXPECT_EQ(rig.script.method(0), "objectinfo");
    EXPECT_EQ(rig.script.item(0, "oid"), "101");
    EXPECT_EQ(rig.script.method(1), "objdata");
    // from is dt minus one hour and to is dt itself.
    EXPECT_EQ(rig.script.item(1, "from"), "2024-05-06 11:00:00");
    EXPECT_EQ(rig.script.item(1, "to"), "2024-05-06 12:00:00");
    EXPECT_EQ(rig.script.item(1, "slist"), kTokens);

    ASSERT_TRUE(sample.crane);
    EXPECT_EQ(sample.crane->time, "06.05.2024 15:00:00"); // UTC shown as local time
    EXPECT_EQ(sample.crane->coordinates, "55.751244,37.618423");
    QByteArray frame;
    CraneState state;
    ChartWindow window{};
    int current = 0;
    // The newest record fills column 49 and sets current to 49. The 50 newest are records 11 to
    // 60, so column 0 holds record 11, with L 2011, which shows as 20.11.
    applyCraneSample(*sample.crane, frame, state, window, current);
    EXPECT_EQ(state.L, 3000);
    EXPECT_EQ(state.AL, -150);
    // KOC 2056 is 0x0808, so both of its bytes are 8. AL -150 and L 3000 are divided by 100 for
    // the chart, giving -1.5 and 30.0.
    EXPECT_EQ(state.KOC_hi, 8);
    EXPECT_EQ(state.KOC_lo, 8);
    EXPECT_EQ(state.DV_lo, 1);
    EXPECT_EQ(state.DV_hi, 2);
    EXPECT_EQ(current, 49);
    EXPECT_DOUBLE_EQ(window[49].values[ChartAL], -1.5);
    EXPECT_DOUBLE_EQ(window[49].values[ChartL], 30.0);
    EXPECT_DOUBLE_EQ(window[49].values[ChartKOC_hi], 2056); // the word whole
    EXPECT_DOUBLE_EQ(window[49].values[ChartCNT], 7);
    EXPECT_DOUBLE_EQ(window[0].values[ChartL], 20.11); // the 50th newest record
}

// The first three rows fail on the objectinfo answer, before any data is asked. The last two fail
// on the objdata answer. In every row, no crane sample may be set.
TEST(FortMonitorLive, PollFailures)
{
    struct Row
    {
        const char *name;
        QByteArray info;
        QByteArray data; // empty: not asked
        CallResult result;
    } rows[] = {
        {"no-data object", R"({"result":"Ok","dt":"0001-01-01 00:00:00"})", "", CallResult::BadAnswer},
        {"object the key does not name", R"({"result":"Error","message":"Объект не найден"})", "", CallResult::ServerError},
        {"session gone", R"({"result":"NotAuthorized"})", "", CallResult::SessionExpired},
        {"no records", R"({"result":"Ok","dt":"2024-05-06 12:00:00"})", R"({"result":"Ok","obj_data":{"records":[]}})", CallResult::BadAnswer},
        {"records of the wrong length", R"({"result":"Ok","dt":"2024-05-06 12:00:00"})",
         R"({"result":"Ok","obj_data":{"records":[["2024-05-06 12:00:00",1,2]]}})", CallResult::BadAnswer},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.connect();
        rig.script.ok(r.info);
        if (!r.data.isEmpty())
            rig.script.ok(r.data);
        LiveSample sample;
        const CallStatus s = rig.client->poll("101", &sample);
        EXPECT_EQ(s.result, r.result) << s.text.toStdString();
        // One request means the client stopped after objectinfo. Two means it also asked objdata.
        EXPECT_EQ(rig.script.requests.size(), r.data.isEmpty() ? 1u : 2u);
        EXPECT_FALSE(sample.crane);
    }
    // A 401 on a call is a lost session, which the driver renews.
    Rig rig;
    rig.connect();
    // The 401 answers the objectinfo request, the first call of the poll.
    rig.script.status(401, "");
    LiveSample sample;
    EXPECT_EQ(rig.client->poll("101", &sample).result, CallResult::SessionExpired);
}

// objectinfo here already holds properties, so no fullobjinfo is asked and request 1 is objdata.
// The default period is the 24 hours before dt.
TEST(FortMonitorReport, DefaultPeriodIsTheDayBeforeDtAndBothFilesAreMade)
{
    Rig rig;
    rig.connect();
    // The numeric val 2019 must come out as the text "2019" in the identification file.
    rig.script.ok(R"({"result":"Ok","dt":"2024-05-06 12:00:00","properties":[{"name":"Марка крана","val":"КС-55729"},{"name":"Год","val":2019}]})");
    rig.script.ok(dataAnswer({record("2024-05-06 11:59:58"), record("2024-05-06 12:00:00")}));
    Progress progress;
    ReportDownload d;
    const CallStatus s = rig.client->downloadReport(sensorsReport(), {"101", "КС-55729/№1"}, progress, &d);
    ASSERT_TRUE(s.ok()) << s.text.toStdString();
    EXPECT_EQ(rig.script.item(1, "from"), "2024-05-05 12:00:00");
    EXPECT_EQ(rig.script.item(1, "to"), "2024-05-06 12:00:00");
    // Only two progress steps are expected, at 20 and 80 percent. The count in the second step is
    // the number of records received.
    EXPECT_EQ(progress.steps, (QStringList{"20 Подключение к учетной записи inspector...", "80 Получено записей: 2"}));
    EXPECT_EQ(d.analysisKind, 2);
    ASSERT_EQ(d.files.size(), 2);
    // The "/" in the object name becomes "-" in the file name. Two spaces separate the name from
    // the stamp, and both files must share the same stamp.
    EXPECT_TRUE(d.files[0].fileName.startsWith("КС-55729-№1_Идентификация  ")) << d.files[0].fileName.toStdString();
    EXPECT_TRUE(d.files[1].fileName.startsWith("КС-55729-№1_Датчики  "));
    EXPECT_EQ(d.files[0].fileName.mid(d.files[0].fileName.indexOf("  ")), d.files[1].fileName.mid(d.files[1].fileName.indexOf("  ")));
    EXPECT_TRUE(d.files[1].fileName.endsWith(".csv"));
    EXPECT_EQ(*d.files[0].lines, (QStringList{"\"Имя\";\"Значение\";", "Марка крана;КС-55729;", "Год;2019;"}));
    // The sensors file has the header plus one line per record, and its lines start with the
    // quoted time.
    ASSERT_EQ(d.files[1].lines->size(), 3);
    EXPECT_EQ(d.files[1].lines->at(0), kHeader);
    EXPECT_TRUE(d.files[1].lines->at(2).startsWith("\"2024-05-06 12:00:00\";2500;"));
}

TEST(FortMonitorReport, ChosenPeriodPropertiesFallbackAndFailures)
{
    {
        // A chosen period (true UTC seconds) goes out as UTC texts; properties from fullobjinfo.
        Rig rig;
        rig.connect();
        // civilToSeconds yields true UTC seconds. The request must show the same wall-clock texts
        // with no zone shift.
        qint64 from = 0, to = 0;
        civilToSeconds(2024, 5, 1, 6, 0, 0, &from);
        civilToSeconds(2024, 5, 1, 18, 30, 0, &to);
        rig.script.ok(R"({"result":"Ok","dt":"2024-05-06 12:00:00"})");
        // Without properties in objectinfo, the client asks fullobjinfo second, so the data
        // request moves to index 2.
        rig.script.ok(R"({"result":"Ok","properties":[{"name":"Ограничитель","val":"ЛИР-90С"}]})");
        rig.script.ok(dataAnswer({}));
        Progress progress;
        ReportDownload d;
        ASSERT_TRUE(rig.client->downloadReport(sensorsReport(QString::number(from), QString::number(to)), {"101", "Кран"}, progress, &d).ok());
        EXPECT_EQ(rig.script.method(1), "fullobjinfo");
        EXPECT_EQ(rig.script.item(2, "from"), "2024-05-01 06:00:00");
        EXPECT_EQ(rig.script.item(2, "to"), "2024-05-01 18:30:00");
        EXPECT_EQ(*d.files[0].lines, (QStringList{"\"Имя\";\"Значение\";", "Ограничитель;ЛИР-90С;"}));
        EXPECT_EQ(*d.files[1].lines, QStringList{kHeader}); // the period holds no data
    }
    // Each row must fail with no files written and no objdata request sent.
    struct Row
    {
        const char *name;
        ReportRequest request;
        QByteArray info; // empty: nothing asked
        CallResult result;
    } rows[] = {
        {"no-data object, no period", sensorsReport(), R"({"result":"Ok","dt":"0001-01-01 00:00:00","properties":[]})", CallResult::BadAnswer},
        {"a document is not offered", sensorsReport("0", "0", 2), "", CallResult::LocalError},
        {"end before start", sensorsReport("2000", "1000"), R"({"result":"Ok","dt":"2024-05-06 12:00:00","properties":[]})", CallResult::LocalError},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.connect();
        if (!r.info.isEmpty())
            rig.script.ok(r.info);
        Progress progress;
        ReportDownload d;
        EXPECT_EQ(rig.client->downloadReport(r.request, {"103", "Кран"}, progress, &d).result, r.result);
        EXPECT_TRUE(d.files.isEmpty());
        // Every recorded request is checked, which proves that no data request was sent.
        for (size_t i = 0; i < rig.script.requests.size(); ++i)
            EXPECT_NE(rig.script.method(i), "objdata");
    }
}

// Logout sends disconnect with the session header and leaves the client without a session.
TEST(FortMonitorRequests, LogOutSendsTheSessionAndForgetsIt)
{
    Rig rig;
    rig.connect();
    rig.script.ok("\"Ok\"");
    QString answer;
    EXPECT_TRUE(rig.client->logOut(&answer).ok());
    EXPECT_EQ(rig.script.method(0), "disconnect");
    // value(0) returns an empty pair when no header was sent, so a missing header fails the
    // comparison instead of crashing.
    EXPECT_EQ(rig.script.requests.at(0).headers.value(0).second, "S-42");
    EXPECT_FALSE(rig.client->hasSession());
}
