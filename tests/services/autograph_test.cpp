// АвтоГРАФ: building the requests and reading the answers of the JSON service, and the client's
// calls against a scripted server.
#include "base/timerules.h"
#include "services/autograph.h"
#include "services/autographclient.h"
#include "support/testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>

using namespace vnt;
using namespace vnt::autograph;
using namespace vnt::test;

namespace {

QJsonObject obj(const char *json)
{
    // QJsonDocument::fromJson gives a null document on bad input, and object() on it returns an
    // empty object, so a bad fixture shows up as missing fields.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QJsonValue val(const char *json)
{
    // The text is wrapped in an array so a bare scalar such as null, true or 12.37 becomes a valid
    // document; its first element is returned.
    return QJsonDocument::fromJson("[" + QByteArray(json) + "]").array().at(0);
}

// The lowercase form of the device key. Fixtures below write it in capitals or with braces to
// check that matching ignores both.
constexpr const char *kGuid = "4a1b2c3d-0000-4000-8000-00000000aa01";

} // namespace

TEST(AutographRequest, UrlsJoinTheBaseOnceAndEncodeEveryValue)
{
    struct Row
    {
        const char *base, *want;
    } rows[] = {
        {"https://web.example.ru/ServiceJSON", "https://web.example.ru/ServiceJSON/Login?"},
        {"https://web.example.ru/ServiceJSON/", "https://web.example.ru/ServiceJSON/Login?"},
        {"http://localhost:8300", "http://localhost:8300/Login?"}, // the stand-alone service's root
    };
    // The base is given with a trailing slash, without one, and as a bare host root. Each must
    // produce exactly one slash before the method name.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.base);
        const QUrl u = methodUrl(r.base, "Login", {{"UserName", "инспектор"}, {"Password", "a+b&c=d %"}});
        const QByteArray enc = u.toEncoded();
        EXPECT_TRUE(enc.startsWith(r.want)) << enc.constData();
        // "+" must not become a blank on the server, nor "&" start another parameter.
        EXPECT_TRUE(enc.endsWith("&Password=a%2Bb%26c%3Dd%20%25")) << enc.constData();
        EXPECT_EQ(QUrlQuery(u).queryItemValue("UserName", QUrl::FullyDecoded), QStringLiteral("инспектор"));
    }
    // The parameter order here matches the index order the samples use. In the sensor-line test
    // below, each parameter's index shows up in this same order.
    EXPECT_EQ(onlineParamsText(), "Lc,R,Q,G,Al,KOC,N,Reg,M,DV,VR,ERR,To,Qs,CNT");
}

TEST(AutographAnswer, LoginTokensQuotedOrBare)
{
    struct Row
    {
        QByteArray body;
        const char *token;
    } rows[] = {
        {"\"7f3c9a10-52b4-4f0e-9a55-1e2d3c4b5a69\"", "7f3c9a10-52b4-4f0e-9a55-1e2d3c4b5a69"},
        {"7f3c9a10\r\n", "7f3c9a10"},
        {"\"\"", ""},
        {"", ""},
        {"\"a\\\"b\"", "a\"b"}, // an escaped quote is part of the value
    };
    for (const Row &r : rows)
        EXPECT_EQ(tokenOfLogin(r.body), QString::fromUtf8(r.token)) << r.body.constData();
}

TEST(AutographAnswer, ServiceTimesAndTheNoDataTime)
{
    // Local time is set to Moscow for the test, so local formatting gives a known result.
    ScopedTz tz("Europe/Moscow");
    struct Row
    {
        const char *json;
        qint64 utc;
    } rows[] = {
        {"\"2024-01-31T07:15:00Z\"", 1706685300},
        {"\"2024-01-31T07:15:00\"", 1706685300},      // no zone: UTC
        {"\"2024-01-31T07:15:00.250Z\"", 1706685300}, // a fraction
        {"\"2024-01-31T10:15:00+03:00\"", 1706685300},
        {"\"0001-01-01T00:00:00\"", 0},
        {"null", 0},
        {"\"вчера\"", 0},
        {"1706685300", 0},
    };
    // The first four spellings are one instant: 10:15+03:00 is 07:15Z, a missing zone counts as
    // UTC and the fraction is dropped. A year-1 time, null, a word and a bare number all mean no
    // data (0).
    for (const Row &r : rows)
        EXPECT_EQ(serviceTimeUtc(val(r.json)), r.utc) << r.json;
    // The object's description shows local time: 07:15 UTC is 10:15 in Moscow.
    EXPECT_EQ(formatDateTimeText(utcToLocalSeconds(serviceTimeUtc(val("\"2024-01-31T07:15:00Z\"")))),
              "31.01.2024 10:15:00");

    // The search and the live view read "_LastData", the download "LastData"; either falls back to
    // the other and then to "DT"; a null does not hide the next one.
    const QJsonObject both = obj(R"({"_LastData":"2024-01-31T07:15:00Z","LastData":"2024-01-31T08:00:00Z"})");
    // false reads "_LastData" (07:15Z, 1706685300); true reads "LastData" (08:00Z, 1706688000).
    EXPECT_EQ(lastDataUtc(both, false), 1706685300);
    EXPECT_EQ(lastDataUtc(both, true), 1706688000);
    // The download variant finds no "LastData", skips the null "_LastData" and takes "DT".
    EXPECT_EQ(lastDataUtc(obj(R"({"_LastData":null,"DT":"2024-01-31T07:15:00Z"})"), true), 1706685300);
    // None of the three fields is present, so the result is 0.
    EXPECT_EQ(lastDataUtc(obj(R"({"LastPosition":null})"), false), 0);
}

TEST(AutographRequest, WindowBoundsInTheServersZone)
{
    // Thirty seconds past the minute, so rounding up and rounding down give different minutes.
    const qint64 t = 1706685330; // 2024-01-31 07:15:30 UTC
    struct Row
    {
        int offsetMin;
        bool up;
        const char *want;
    } rows[] = {
        {0, false, "20240131-0715"},   {0, true, "20240131-0716"},
        {180, false, "20240131-1015"}, {-300, false, "20240131-0215"},
        {600, true, "20240131-1716"},  {-480, false, "20240130-2315"}, // the day before
    };
    // The bound is the instant shifted by the server's offset in minutes, formatted as
    // YYYYMMDD-HHMM. For example, -480 minutes moves 07:15 back past midnight to 23:15 the day
    // before. Rounding up turns 07:15:30 into 07:16, and 17:15:30 into 17:16 with +600.
    for (const Row &r : rows)
        EXPECT_EQ(windowBound(t, r.offsetMin, r.up), r.want) << r.offsetMin;
    // Rounding up leaves a time that is already on a whole minute unchanged.
    EXPECT_EQ(windowBound(1706685300, 0, true), "20240131-0715"); // a whole minute stays
}

TEST(AutographAnswer, ValuesScaledAndTruncated)
{
    struct Row
    {
        const char *json;
        int factor;
        qint64 want;
    } rows[] = {
        {"12.37", 10, 123}, {"45.678", 100, 4567}, {"1.5", 60, 90},   {"-0.55", 100, -55},
        {"0.29", 100, 29}, // not 28: binary noise is rounded away first
        {"2056", 1, 2056},  {"2056.0", 1, 2056},   {"true", 1, 1},    {"false", 1, 0},
        {"null", 100, 0},   {"\"12,5\"", 10, 125}, {"\"нет\"", 1, 0}, {"-7.99", 1, -7},
    };
    for (const Row &r : rows)
        EXPECT_EQ(scaledValue(val(r.json), r.factor), r.want) << r.json;
}

namespace {

// One device's trip table: parameters out of order, "N" left out by the server, "ERR" short and
// with a null; the device's key written with braces and capitals.
const char *kTrip = R"({"{4A1B2C3D-0000-4000-8000-00000000AA01}":{"ID":"x","Name":"КС-1","Trips":[{"Index":0,
  "DT":["2024-01-31T07:00:00Z","2024-01-31T07:00:02Z","2024-01-31T07:00:04Z"],
  "Values":[
   {"Name":"CNT","Values":[5,6,7]},
   {"Name":"Lc","Values":[12.5,12.51,12.52]},
   {"Name":"R","Values":[8,8.25,8.5]},
   {"Name":"Q","Values":[-0.55,1.2,3.456]},
   {"Name":"G","Values":[12.37,180,359.9]},
   {"Name":"Al","Values":[45.678,46,47]},
   {"Name":"KOC","Values":[2056,2056.0,2048]},
   {"Name":"Reg","Values":[3,3,3]},
   {"Name":"M","Values":[40,55,71]},
   {"Name":"DV","Values":[258,258,258]},
   {"Name":"VR","Values":[513,513,513]},
   {"Name":"ERR","Values":[0,null]},
   {"Name":"To","Values":[1.5,1.5,1.5]},
   {"Name":"Qs","Values":[2.5,2.5,2.5]}]}]}})";

} // namespace

TEST(AutographAnswer, TripTablesMatchValuesByName)
{
    QString failure;
    // The device key in the answer is in capitals and braces, and it still matches the lowercase
    // key.
    const auto s = parseTripTables(obj(kTrip), QString::fromLatin1(kGuid), &failure);
    ASSERT_TRUE(s) << failure.toStdString();
    ASSERT_EQ(s->size(), 3);
    // Times come from "DT". The trip table's three DT entries, 07:00:00 to 07:00:04 UTC, set the
    // sample count.
    EXPECT_EQ(s->timesUtc, (QList<qint64>{1706684400, 1706684402, 1706684404}));
    // Each parameter is stored scaled and matched by name, not by position. Lc is ×100 (12.5 gives
    // 1250), Q is ×100 (3.456 gives 345), G is ×10 (359.9 gives 3599), and To is ×60 (1.5 gives
    // 90).
    EXPECT_EQ(s->values[PLc], (QList<qint64>{1250, 1251, 1252}));
    EXPECT_EQ(s->values[PQ], (QList<qint64>{-55, 120, 345}));
    EXPECT_EQ(s->values[PG], (QList<qint64>{123, 1800, 3599}));
    EXPECT_EQ(s->values[PN], (QList<qint64>{0, 0, 0}));   // left out: zeros, nothing shifted
    EXPECT_EQ(s->values[PERR], (QList<qint64>{0, 0, 0})); // null and the missing third value
    EXPECT_EQ(s->values[PCNT], (QList<qint64>{5, 6, 7}));
    EXPECT_EQ(s->values[PTo], (QList<qint64>{90, 90, 90}));

    // A window keeps only its own samples.
    const auto w = parseTripTables(obj(kTrip), QString::fromLatin1(kGuid), &failure, 1706684401, 1706684404);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->timesUtc, (QList<qint64>{1706684402, 1706684404}));
    EXPECT_EQ(w->values[PCNT], (QList<qint64>{6, 7}));

    // Nothing in the window, in the shapes a server may give it.
    for (const char *empty :
         {R"({})", R"({"4a1b2c3d-0000-4000-8000-00000000aa01":null})",
          R"({"4a1b2c3d-0000-4000-8000-00000000aa01":{"Trips":[]}})",
          R"({"4a1b2c3d-0000-4000-8000-00000000aa01":{"Trips":[{"DT":[],"Values":[]}]}})"}) {
        const auto e = parseTripTables(obj(empty), QString::fromLatin1(kGuid), &failure);
        ASSERT_TRUE(e) << empty;
        EXPECT_EQ(e->size(), 0) << empty;
    }
    // A string where the device's object should be is a parse failure, not an empty result.
    EXPECT_FALSE(parseTripTables(obj(R"({"4a1b2c3d-0000-4000-8000-00000000aa01":"ошибка"})"),
                                 QString::fromLatin1(kGuid), &failure));
}

TEST(AutographAnswer, LiveSampleFromTheNewestAndChartsRightAligned)
{
    ScopedTz tz("Europe/Moscow");
    QString failure;
    const auto s = parseTripTables(obj(kTrip), QString::fromLatin1(kGuid), &failure);
    ASSERT_TRUE(s);
    // The live sample is built from the last of the three samples, at 07:00:04 UTC.
    const auto c = craneSampleOf(*s);
    ASSERT_TRUE(c);
    // L R Q G V KOC N ГХ M DV VR ERR AL P of the newest sample.
    const std::array<uint16_t, 14> words{1252, 850, 345, 3599, 0, 2048, 0, 3, 71, 258, 513, 0, 4700, 0};
    // R 8.5 gives 850 and Al 47 gives 4700 (both ×100). V and P are not in the trip table and stay
    // 0, and ГХ carries Reg.
    EXPECT_EQ(c->words, words);
    // 07:00:04 UTC is shown in Moscow time, three hours later.
    EXPECT_EQ(c->time, "31.01.2024 10:00:04");
    EXPECT_TRUE(c->coordinates.isEmpty()); // no position: the last known one stays
    CraneState state;
    QByteArray frame;
    ChartWindow window;
    int current = 0;
    // Applying the sample also splits the two-byte words. KOC 2048 (0x0800) gives a high byte of 8
    // and a low byte of 0. VR 513 (0x0201) gives 2 and 1.
    applyCraneSample(*c, frame, state, window, current);
    EXPECT_EQ(state.Q, 345);
    EXPECT_EQ(state.KOC_hi, 8);
    EXPECT_EQ(state.KOC_lo, 0);
    EXPECT_EQ(state.VR_hi, 2);
    EXPECT_EQ(state.VR_lo, 1);
    EXPECT_EQ(state.AL, 4700);

    // Twenty samples fill the last twenty columns, the newest in the last one; the columns before
    // them are left as they were.
    Samples twenty;
    // Twenty samples two seconds apart, with Lc = 1000 + i and CNT = i; every other parameter is
    // 0.
    for (int i = 0; i < 20; ++i) {
        twenty.timesUtc << 1706684400 + 2 * i;
        for (int k = 0; k < kParamCount; ++k)
            twenty.values[size_t(k)] << (k == PLc ? 1000 + i : k == PCNT ? i : 0);
    }
    const auto c20 = craneSampleOf(twenty);
    ASSERT_TRUE(c20);
    for (int j = 0; j < 30; ++j)
        EXPECT_FALSE(c20->columns[size_t(j)]) << j;
    // The chart holds at least 50 columns, and sample i lands in column 30 + i, so the newest ends
    // in the last one. Chart L is Lc divided by 100 (1019 shows as 10.19).
    for (int j = 30; j < 50; ++j) {
        ASSERT_TRUE(c20->columns[size_t(j)]) << j;
        EXPECT_DOUBLE_EQ((*c20->columns[size_t(j)])[ChartL], (1000 + j - 30) / 100.0);
        EXPECT_DOUBLE_EQ((*c20->columns[size_t(j)])[ChartCNT], j - 30);
    }
    // With no samples there is nothing to build.
    EXPECT_FALSE(craneSampleOf(Samples{}));
}

TEST(AutographAnswer, SensorsReportLines)
{
    Samples s;
    const struct
    {
        qint64 t, cnt, lc;
    } rows[] = {{1706684400, 1, 100},
                {1706684402, 2, 200},
                {1706684402, 2, 201},
                {1706684402, 3, 300},
                {1706684404, 4, 400}};
    // Each parameter gets its own index as its value, so each column of a line shows which
    // parameter it came from. Lc, CNT and To are overridden.
    for (const auto &r : rows) {
        s.timesUtc << r.t;
        for (int k = 0; k < kParamCount; ++k)
            s.values[size_t(k)] << (k == PCNT ? r.cnt : k == PLc ? r.lc : k == PTo ? 90 : k);
    }
    // Five samples give a header and four lines. The two samples at 07:00:02 with counter 2
    // collapse into one, and a different counter at the same time stays.
    const QStringList lines = sensorsLines(s);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(
        lines[0],
        "Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;Широта;Долгота");
    // time;Lc;R;Q;G;0;KOC;N;Reg;M;DV;VR;ERR;Al;0;To;Qs;0;0;0;0;0;0;CNT;0;0;
    EXPECT_EQ(lines[1], "2024-01-31 07:00:00;100;1;2;3;0;5;6;7;8;9;10;11;4;0;90;13;0;0;0;0;0;0;1;0;0;");
    EXPECT_TRUE(lines[2].startsWith("2024-01-31 07:00:02;201;")) << lines[2].toStdString(); // the later copy
    EXPECT_TRUE(lines[3].startsWith("2024-01-31 07:00:02;300;")); // same time, another counter
    EXPECT_TRUE(lines[4].startsWith("2024-01-31 07:00:04;400;")); // the period's last sample is kept
    for (const QString &l : lines.mid(1))
        EXPECT_EQ(l.count(';'), 26) << l.toStdString();
}

TEST(AutographAnswer, IdentificationFromProperties)
{
    const QJsonObject answer = obj(R"({"4A1B2C3D-0000-4000-8000-00000000AA01":{"Properties":{
        "LIR11":"КС-55729","LIR12":"12345/РН-7","LIR14":2015,"LIR15":32.5,"LIR17":"2016-05-20T00:00:00",
        "LIR18":null,"LIR21":"ЛИР-90С; вер. 2\r\nиспр.","LIR24":true}}})");
    // The answer's key is in capitals and the lookup uses the lowercase key.
    const QStringList lines = identificationLines(answer, QString::fromLatin1(kGuid));
    // A header plus sixteen numbered lines, whatever properties are present.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], "\"Имя\";\"Значение\";");
    EXPECT_EQ(lines[1], "1.1 Марка крана;КС-55729");
    EXPECT_EQ(lines[2], "1.2 Заводской/регистрационный номер крана;12345/РН-7");
    EXPECT_EQ(lines[3], "1.3 Изготовитель крана;"); // missing: empty
    EXPECT_EQ(lines[4], "1.4 Год изготовления крана;2015");
    EXPECT_EQ(lines[5], "1.5 Грузоподъемность крана;32.5");
    EXPECT_EQ(lines[7], "1.7 Дата ввода крана в эксплуатацию;2016-05-20T00:00:00");
    EXPECT_EQ(lines[8], "1.8 Нормативный срок службы крана;");                       // null: empty
    // The CR LF inside the value becomes a single blank, so the CSV line stays one line.
    EXPECT_EQ(lines[9], "2.1 Тип и модификация ограничителя;ЛИР-90С; вер. 2 испр."); // one line
    // The boolean true of LIR24 is written as 1.
    EXPECT_EQ(lines[12], "2.4 Год изготовления ограничителя;1");
    EXPECT_EQ(lines[14], "2.6 Наименование организации установившей на крана;-");
    EXPECT_EQ(lines[16], "3.2 Контактное лицо;-");
}

TEST(AutographAnswer, DevicesWithTheirLastData)
{
    const QJsonObject devices =
        obj(R"({"ID":"s","Groups":[{"ID":"g","ParentID":null,"Name":"Краны"}],"Items":[
        {"ID":"4a1b2c3d-0000-4000-8000-00000000aa01","ParentID":"g","Name":"КС-55729 \"Ивановец\"","Serial":410239,"Allowed":true},
        {"ID":"4a1b2c3d-0000-4000-8000-00000000aa02","ParentID":"g","Name":"МКТ-25"},
        {"ID":"4a1b2c3d-0000-4000-8000-00000000aa03","ParentID":"g","Name":"КС-3577"},
        {"Name":"без ID"}]})");
    const QJsonObject online = obj(R"({
        "4A1B2C3D-0000-4000-8000-00000000AA01":{"_LastData":"2024-01-31T07:15:00Z"},
        "4a1b2c3d-0000-4000-8000-00000000aa02":null,
        "4a1b2c3d-0000-4000-8000-00000000aa03":{"_LastData":"0001-01-01T00:00:00"}})");
    int count = 0;
    QString failure;
    // count receives every item in the answer, including the one without an ID. The list keeps
    // only items with an ID, in their order.
    const auto list = parseDevices(devices, online, &count, &failure);
    ASSERT_TRUE(list) << failure.toStdString();
    EXPECT_EQ(count, 4);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).name, "КС-55729 \"Ивановец\"");
    // The hint is the device's ID, so filtering by text can find a device by its key.
    EXPECT_EQ(list->at(0).hint, "4a1b2c3d-0000-4000-8000-00000000aa01"); // the filter matches IDs
    // The online answer is matched case-insensitively. A null entry and a year-1 time both give 0.
    EXPECT_EQ(list->at(0).lastMessageUtc, 1706685300);
    EXPECT_EQ(list->at(1).lastMessageUtc, 0);
    EXPECT_EQ(list->at(2).lastMessageUtc, 0);
    // An answer without "Items" is a failure.
    EXPECT_FALSE(parseDevices(obj(R"({"ID":"s"})"), online, &count, &failure));
}

// ---- the client against a scripted server ----

namespace {

// Every request is recorded in order, and the answer is chosen by the URL's last path segment,
// which is the method name. The transport is never cancelled, and pause returns at once, so a
// retry does not wait.
struct Scripted : ServiceTransport
{
    // The answer per method (the last segment of the path).
    std::function<HttpAnswer(const HttpRequest &, const QString &method)> answer;
    QList<HttpRequest> sent;
    HttpAnswer send(const HttpRequest &r) override
    {
        sent << r;
        return answer(r, r.url.path().section('/', -1));
    }
    bool cancelled() const override { return false; }
    void pause(int) override {}
    QString param(int i, const char *name) const
    {
        // Reads a fully decoded query parameter of the i-th recorded request, so encoded values
        // compare as plain text.
        return QUrlQuery(sent.at(i).url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    }
};

HttpAnswer ok(const QByteArray &body)
{
    HttpAnswer a;
    a.ok = true;
    a.status = 200;
    a.body = body;
    return a;
}

// The answer is never marked ok; it carries the HTTP code, an optional body and an error text.
HttpAnswer status(int code, const QByteArray &body = {})
{
    HttpAnswer a;
    a.status = code;
    a.body = body;
    a.error = QStringLiteral("Сервер ответил кодом HTTP %1").arg(code);
    return a;
}

// A server that accepts the login with a quoted token and offers one schema; every other method
// gets 404.
HttpAnswer friendly(const HttpRequest &, const QString &m)
{
    if (m == "Login")
        return ok("\"tok-1\"");
    if (m == "EnumSchemas")
        return ok(R"([{"ID":"schema-1","Name":"Краны"}])");
    return status(404);
}

} // namespace

TEST(AutographClient, LoginAnswers)
{
    struct Row
    {
        const char *what;
        std::function<HttpAnswer(const HttpRequest &, const QString &)> server;
        CallResult result;
        int requests;
    } rows[] = {
        {"quoted token", friendly, CallResult::Ok, 2},
        {"refused", [](const HttpRequest &, const QString &) { return status(403); }, CallResult::AuthRefused,
         1},
        {"empty token", [](const HttpRequest &, const QString &) { return ok(""); }, CallResult::AuthRefused,
         1},
        {"page instead of token",
         [](const HttpRequest &, const QString &) { return ok("<html>вход</html>"); }, CallResult::BadAnswer,
         1},
        {"server error", [](const HttpRequest &, const QString &) { return status(500, "Internal"); },
         CallResult::ServerError, 1},
        {"no schema",
         [](const HttpRequest &r, const QString &m) {
             return m == "EnumSchemas" ? ok("[]") : friendly(r, m);
         },
         CallResult::BadAnswer, 2},
        {"GET not allowed: posted once",
         [](const HttpRequest &r, const QString &m) {
             if (m == "Login" && r.method == "GET")
                 return status(405);
             return friendly(r, m);
         },
         CallResult::Ok, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Scripted t;
        t.answer = row.server;
        AutographClient c("https://ag.example.ru/ServiceJSON", "demo", "p+ss word");
        c.attach(&t);
        ServiceAccount account;
        const CallStatus s = c.logIn(&account);
        EXPECT_EQ(s.result, row.result) << s.text.toStdString();
        // A session is held only after a fully successful login, including a non-empty schema
        // list.
        EXPECT_EQ(c.hasSession(), row.result == CallResult::Ok);
        ASSERT_EQ(t.sent.size(), row.requests);
        // The first request carries the credentials as query parameters, decoded back to the exact
        // text.
        EXPECT_EQ(t.param(0, "UserName"), "demo");
        EXPECT_EQ(t.param(0, "Password"), "p+ss word");
        EXPECT_FALSE(s.text.contains("p+ss")); // the password never reaches a text
        // The list of secrets holds the percent-encoded password as well, so it can be hidden
        // where a request address appears.
        EXPECT_TRUE(c.secrets().contains("p%2Bss%20word")); // nor as a quoted request address writes it
        if (row.result == CallResult::Ok) {
            EXPECT_EQ(account.userName, "demo");
            // Later calls send the session token with its quotes removed.
            EXPECT_EQ(t.param(row.requests - 1, "session"), "tok-1"); // without its quotes
            EXPECT_TRUE(c.secrets().contains("tok-1"));
        }
    }
    // The posted login carries a JSON body.
    Scripted t;
    // The 405 server again: request 0 is the refused GET and request 1 is the POST.
    t.answer = rows[6].server;
    AutographClient c("https://ag.example.ru/ServiceJSON", "demo", "p+ss");
    c.attach(&t);
    ASSERT_TRUE(c.logIn(nullptr).ok());
    EXPECT_EQ(t.sent[1].method, "POST");
    EXPECT_EQ(QJsonDocument::fromJson(t.sent[1].body).object().value("Password").toString(), "p+ss");
}

TEST(AutographClient, AnEndedSessionIsReportedForRenewal)
{
    Scripted t;
    t.answer = [](const HttpRequest &r, const QString &m) {
        // The login succeeds, then the device list answers 403.
        return m == "EnumDevices" ? status(403) : friendly(r, m);
    };
    AutographClient c("https://ag.example.ru/ServiceJSON", "demo", "demo");
    c.attach(&t);
    ASSERT_TRUE(c.logIn(nullptr).ok());
    ObjectList list;
    // A 403 after login is reported as an expired session, not as refused credentials, so the
    // caller can log in again.
    EXPECT_EQ(c.listObjects(&list).result, CallResult::SessionExpired);
}

TEST(AutographClient, LiveWindowFollowsTheObjectsLastData)
{
    ScopedTz tz("UTC");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Row
    {
        const char *what;
        // The time since the last data, the server's zone offset, and the expected window given as
        // seconds before now, plus the minute offset to format it with.
        qint64 lastAgo; // -1: never sent
        std::optional<int> offset;
        qint64 fromAgo, toAgo;
        int offsetMin;
    } rows[] = {
        {"sending: 15 minutes up to now", 30, std::nullopt, 900, 0, 0},
        {"server on Moscow time", 30, 180, 900, 0, 180},
        {"idle: the hour up to its last data", 5 * 3600, std::nullopt, 6 * 3600, 5 * 3600, 0},
        {"never sent", -1, std::nullopt, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const qint64 last = now - row.lastAgo;
        Scripted t;
        t.answer = [&](const HttpRequest &r, const QString &m) {
            // A device that never sent reports the year-1 time, which reads as no data.
            const QByteArray iso =
                row.lastAgo < 0
                    ? "0001-01-01T00:00:00"
                    : QDateTime::fromSecsSinceEpoch(last, QTimeZone::utc()).toString(Qt::ISODate).toUtf8();
            if (m == "GetOnlineInfo")
                return ok("{\"" + QByteArray(kGuid).toUpper() + "\":{\"_LastData\":\"" + iso + "\"}}");
            if (m == "GetTripTables")
                return ok("{\"" + QByteArray(kGuid) + "\":{\"Trips\":[{\"DT\":[\"" + iso +
                          "\"],\"Values\":[{\"Name\":\"Q\",\"Values\":[1.25]}]}]}}");
            return friendly(r, m);
        };
        AutographClient c("https://ag.example.ru/ServiceJSON", "demo", "demo", row.offset);
        c.attach(&t);
        ASSERT_TRUE(c.logIn(nullptr).ok());
        ObjectModel model;
        ASSERT_TRUE(c.objectModel(kGuid, &model).ok());
        EXPECT_TRUE(model.lir90);
        LiveSample sample;
        const CallStatus s = c.poll(kGuid, &sample);
        if (row.lastAgo < 0) {
            // With no last data there is no window to ask for, and the poll fails as a bad answer.
            EXPECT_EQ(s.result, CallResult::BadAnswer);
            continue;
        }
        ASSERT_TRUE(s.ok()) << s.text.toStdString();
        ASSERT_TRUE(sample.crane);
        EXPECT_EQ(sample.crane->words[2], 125);
        const int n = int(t.sent.size());
        // The last request is the trip-table request. Its window bounds are formatted with the
        // server's offset, and the end is rounded up to a whole minute.
        EXPECT_EQ(t.param(n - 1, "SD"), windowBound(now - row.fromAgo, row.offsetMin));
        EXPECT_EQ(t.param(n - 1, "ED"), windowBound(now - row.toAgo, row.offsetMin, true));
        EXPECT_EQ(t.param(n - 1, "onlineParams"), onlineParamsText());
        EXPECT_EQ(t.param(n - 1, "tripSplitterIndex"), "-1");
        // The schema ID comes from the schema list fetched at login.
        EXPECT_EQ(t.param(n - 1, "schemaID"), "schema-1");
    }
}

TEST(AutographClient, KeyFileLines)
{
    struct Row
    {
        QStringList lines;
        bool made;
    } rows[] = {
        {{"https://ag.example.ru/ServiceJSON", "demo", "demo"}, true},
        {{"http://127.0.0.1:8300", "demo", "", "+180"}, true},
        {{"ag.example.ru", "demo", "demo"}, false},
        {{"https://ag.example.ru", "", "demo"}, false},
        {{"https://ag.example.ru", "demo", "demo", "Москва"}, false},
        {{"ERROR"}, false},
        {{}, false},
    };
    for (const Row &r : rows) {
        QString error;
        const auto c = makeAutographClient(r.lines, &error);
        EXPECT_EQ(bool(c), r.made) << r.lines.join('|').toStdString();
        // An error text is set exactly when no client is made.
        EXPECT_EQ(error.isEmpty(), r.made);
    }
}

TEST(AutographClient, DownloadPeriodsAndFiles)
{
    ScopedTz tz("UTC");
    struct Row
    {
        const char *what, *start, *end;
        const char *sd, *ed; // "" : no sample request
        CallResult result;
    } rows[] = {
        {"the day up to the last data", "0", "0", "20240130-0715", "20240131-0715", CallResult::Ok},
        {"a chosen period", "1706680800", "1706684400", "20240131-0600", "20240131-0700", CallResult::Ok},
        {"a period chosen backwards", "1706684400", "1706680800", "20240131-0600", "20240131-0700",
         CallResult::Ok},
        {"no period and no data", "0", "0", "", "", CallResult::BadAnswer},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const bool noData = QByteArray(row.sd).isEmpty();
        Scripted t;
        t.answer = [&](const HttpRequest &r, const QString &m) {
            if (m == "GetProperties")
                return ok("{\"" + QByteArray(kGuid) + "\":{\"Properties\":{\"LIR11\":\"КС-55729\"}}}");
            if (m == "GetOnlineInfo")
                return ok("{\"" + QByteArray(kGuid) + "\":{\"LastData\":" +
                          (noData ? QByteArray("null") : QByteArray("\"2024-01-31T07:15:00Z\"")) + "}}");
            if (m == "GetTripTables")
                return ok("{\"" + QByteArray(kGuid) +
                          "\":{\"Trips\":[{\"DT\":[\"2024-01-31T06:30:00Z\"],"
                          "\"Values\":[{\"Name\":\"Lc\",\"Values\":[10]}]}]}}");
            return friendly(r, m);
        };
        AutographClient c("https://ag.example.ru/ServiceJSON", "demo", "demo");
        c.attach(&t);
        ASSERT_TRUE(c.logIn(nullptr).ok());
        struct Progress : DownloadSink
        {
            QStringList steps;
            void progress(const QString &text, int percent) override
            {
                // Each progress step is recorded as "percent text", so the order of the three
                // stages can be compared.
                steps << QStringLiteral("%1 %2").arg(percent).arg(text);
            }
        } progress;
        ReportRequest request;
        request.kind = 1;
        request.start = row.start;
        request.end = row.end;
        ReportDownload download;
        // The object's label holds a "/", which must not reach a file name.
        const CallStatus s = c.downloadReport(request, {kGuid, "КС-55729/1"}, progress, &download);
        EXPECT_EQ(s.result, row.result) << s.text.toStdString();
        if (!s.ok())
            continue;
        // The sample request is the last one sent, after the properties and the online info.
        const HttpRequest &samples = t.sent.last();
        EXPECT_EQ(QUrlQuery(samples.url).queryItemValue("SD"), row.sd);
        EXPECT_EQ(QUrlQuery(samples.url).queryItemValue("ED"), row.ed);
        EXPECT_EQ(progress.steps,
                  (QStringList{"0 Загрузка идентификационной информации...",
                               "30 Загрузка показаний датчиков...", "60 Создание отчета..."}));
        ASSERT_EQ(download.files.size(), 2);
        EXPECT_EQ(download.analysisKind, 2);
        // The sensors file first (the analysis opens it), both with one stamp, the name made safe.
        const QString sensors = download.files[0].fileName, ident = download.files[1].fileName;
        // The slash is replaced by "-". Two blanks separate the name from the stamp that both
        // files share.
        EXPECT_TRUE(sensors.startsWith("КС-55729-1_Датчики  ")) << sensors.toStdString();
        EXPECT_TRUE(ident.startsWith("КС-55729-1_Идентификация  "));
        EXPECT_EQ(sensors.section("  ", 1), ident.section("  ", 1));
        const QStringList lines = *download.files[0].lines;
        ASSERT_EQ(lines.size(), 2);
        // Lc 10 is stored ×100, so the sensors line prints 1000.
        EXPECT_TRUE(lines[1].startsWith("2024-01-31 06:30:00;1000;"));
        EXPECT_EQ(download.files[1].lines->value(1), "1.1 Марка крана;КС-55729");
    }
}
