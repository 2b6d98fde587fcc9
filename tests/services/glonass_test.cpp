// The ГЛОНАССSoft client: request bodies, answer shapes, times, the crane and ЗКТ readings, the
// report files, and the client's exchange through a scripted transport (token header, renewal,
// rate limit, refusals, the token shared between the threads of one account).
#include "base/timerules.h"
#include "services/glonassclient.h"
#include "support/testutil.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::glonass;

namespace {

// Parses the text as a JSON document and returns its top-level object; a body that is not an
// object comes back as an empty object, so callers get a value for every input.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Answers requests by resource, in order; records what was sent.
class ScriptedTransport : public ServiceTransport
{
public:
    struct Reply
    {
        // Compared with the request path after its "/api/v3/" prefix, so a reply for
        // "vehicles/find" matches any host and base that ends in that prefix.
        QString resource; // the path after "/api/v3/"
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    QList<Reply> replies;
    QList<HttpRequest> sent;
    QList<int> pauses;

    // Records the request first, so sent also holds requests that find no reply; then takes the
    // first queued reply whose resource matches and removes it, so queued replies for one resource
    // are used once each, in order.
    HttpAnswer send(const HttpRequest &r) override
    {
        sent << r;
        const QString path = r.url.path().section(QStringLiteral("/api/v3/"), 1);
        for (int i = 0; i < replies.size(); ++i) {
            if (replies.at(i).resource != path)
                continue;
            const Reply x = replies.takeAt(i);
            HttpAnswer a;
            a.status = x.status;
            // Only 2xx counts as ok; other statuses keep their body and headers and also get an
            // error text built from the status.
            a.ok = x.status >= 200 && x.status < 300;
            a.body = x.body;
            a.headers = x.headers;
            if (!a.ok)
                a.error = QStringLiteral("Ошибка HTTP %1").arg(x.status);
            return a;
        }
        // When no reply is queued for the resource, the answer is a transport error rather than an
        // HTTP status; a test that sends one request too many sees this instead of a stale reply.
        HttpAnswer a;
        a.transportError = true;
        a.error = QStringLiteral("нет ответа");
        return a;
    }
    bool cancelled() const override { return false; }
    // Stores the wait instead of sleeping, so the rate-limit test runs at once and can check the
    // exact delay the client asked for.
    void pause(int ms) override { pauses << ms; }

    // Lists the resources of the sent requests in send order, using the same prefix split as
    // send(), so tests can count repeated calls to one resource.
    QStringList resources() const
    {
        QStringList out;
        for (const HttpRequest &r : sent)
            out << r.url.path().section(QStringLiteral("/api/v3/"), 1);
        return out;
    }
};

ScriptedTransport::Reply reply(const QString &resource, int status, const QByteArray &body,
                              QList<QPair<QByteArray, QByteArray>> headers = {})
{
    ScriptedTransport::Reply r;
    r.resource = resource;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// A key file split into lines: login, password, address, then vehicle IDs. The IDs stop at the
// empty line, so "103" is never one of the account's vehicles.
const QStringList kKey = {"user", "p@ss word", "https://gs.example/api/v3/auth/login", "101", "102", "", "103"};

// Builds a client on the scripted transport; every test that needs a client starts from one of
// these unless it must share a token between two clients.
struct Fixture
{
    ScriptedTransport transport;
    std::unique_ptr<GlonassClient> client;
    explicit Fixture(const QStringList &key = kKey, QStringList templates = {})
    {
        // Tokens are shared between clients of one account, so the shared store is cleared first;
        // without this a token from an earlier test would let a client skip its login.
        GlonassClient::forgetSharedTokens();
        if (templates.isEmpty())
            for (int i = 0; i < 8; ++i)
                templates << QStringLiteral("заголовок %1").arg(i);
        client = std::make_unique<GlonassClient>(keyAccount(key, kDefaultAddress), CommandTemplateFile(templates));
        client->attach(&transport);
    }
    // Queues one successful login answer whose AuthId becomes the token that later requests must
    // carry.
    void loginOk(const QByteArray &token = "tok-1111")
    {
        transport.replies << reply("auth/login", 200, R"({"AuthId":")" + token + R"(","User":"Иванов"})");
    }
};

// Collects each progress report as "percent text", so a test can look for one exact step such as
// "20 Загрузка ...".
class Progress : public DownloadSink
{
public:
    QStringList texts;
    void progress(const QString &text, int percent) override { texts << QStringLiteral("%1 %2").arg(percent).arg(text); }
};

} // namespace

// Base addresses are cut back to the "/api/v3/" root whatever follows it, with or without a
// trailing slash; an empty or unreadable address falls back to the default hosted root.
TEST(GlonassRequests, AddressesAndBodies)
{
    struct Row
    {
        QString address, base;
    } rows[] = {
        {"https://hosting.glonasssoft.ru/api/v3/auth/login", "https://hosting.glonasssoft.ru/api/v3/"},
        {"https://gs.example/api/v3/", "https://gs.example/api/v3/"},
        {"https://gs.example/api/v3", "https://gs.example/api/v3/"},
        {"https://gs.example/api/v3/auth/login/", "https://gs.example/api/v3/"},
        {"", "https://hosting.glonasssoft.ru/api/v3/"},
        {"not an address", "https://hosting.glonasssoft.ru/api/v3/"},
    };
    // The streamed address names the failing row.
    for (const Row &r : rows)
        EXPECT_EQ(baseAddress(r.address), r.base) << r.address.toStdString();
    EXPECT_EQ(resourceUrl("https://gs.example/api/v3", "/vehicles/find").toString(), "https://gs.example/api/v3/vehicles/find");

    // The key file: the IDs end at the first empty line.
    const KeyAccount k = keyAccount(kKey, kDefaultAddress);
    EXPECT_EQ(k.login, "user");
    EXPECT_EQ(k.password, "p@ss word");
    EXPECT_EQ(k.base, "https://gs.example/api/v3/");
    EXPECT_EQ(k.vehicles, (QStringList{"101", "102"}));
    // With an empty address line in the key, the base comes from the address passed to keyAccount.
    EXPECT_EQ(keyAccount({"u", "p", "", "7"}, "https://other.example/api/v3/auth/login").base, "https://other.example/api/v3/");

    QString error;
    // The vehicle list body is a JSON array of numbers; spaces around an ID are trimmed.
    EXPECT_EQ(lastDataBody({"101"}, &error), "[101]");
    EXPECT_EQ(lastDataBody({"101", " 102 "}, &error), "[101,102]");
    EXPECT_TRUE(lastDataBody({"101", "1]}; x"}, &error).isEmpty());
    EXPECT_TRUE(error.contains("строка 5")) << error.toStdString();

    EXPECT_EQ(loginBody("a\"b", "c"), R"({"login":"a\"b","password":"c"})");
    // A numeric ID is written as a JSON number; any other text is written as an escaped JSON
    // string, so quotes in it cannot break the body.
    EXPECT_EQ(findBody("800153070"), R"({"vehicleId":800153070})");
    EXPECT_EQ(findBody("x\"1"), R"({"vehicleId":"x\"1"})");
    // The two time arguments are UTC seconds, written out in millisecond ISO form with a "Z"
    // suffix; they are 3600 seconds apart, so the window is one hour.
    EXPECT_EQ(messagesBody("5", 1706685300, 1706688900),
              R"({"from":"2024-01-31T07:15:00.000Z","to":"2024-01-31T08:15:00.000Z","vehicleId":5})");
    EXPECT_EQ(commandBody("5", "$ZKT,1*7F"), R"({"command":"$ZKT,1*7F","id":5,"idTemplate":null,"retries":1})");
}

// Each written time, with or without zone, fractions or the "T" separator, must come to the same
// UTC second; values that cannot be a real time after the epoch give 0.
TEST(GlonassAnswers, TimesAreUtcInEveryWrittenForm)
{
    struct Row
    {
        QJsonValue value;
        qint64 utc;
    } rows[] = {
        {"2024-01-31T07:15:00Z", 1706685300},
        {"2024-01-31T07:15:00", 1706685300},
        {"2024-01-31T07:15:00.123Z", 1706685300},
        {"2024-01-31T07:15:00.1234567", 1706685300},
        {"2024-01-31 07:15:00", 1706685300},
        {"2024-01-31T10:15:00+03:00", 1706685300},
        {"2024-01-31T04:15:00-0300", 1706685300},
        {"0001-01-01T00:00:00", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"2024-02-30T07:15:00Z", 0},
        {"вчера", 0},
        {QJsonValue(QJsonValue::Null), 0},
        {1706685300, 0},
    };
    // The raw value is printed with a failing row.
    for (const Row &r : rows)
        EXPECT_EQ(parseTime(r.value), r.utc) << r.value.toVariant().toString().toStdString();

    // The vehicle list's "recordTime" shows as local time: 07:15 UTC is 10:15 on a UTC+3 system.
    test::ScopedTz tz("<+03>-3");
    // The third entry has no vehicleId and is dropped, so two entries remain; the second shows
    // that a string ID is accepted and that a null number falls back to the ID.
    const auto list = parseLastData(R"([{"vehicleId":101,"vehicleNumber":"КС-1","recordTime":"2024-01-31T07:15:00Z"},
                                        {"vehicleId":"102","vehicleNumber":null,"recordTime":null},
                                        {"vehicleNumber":"без номера"}])",
                                    nullptr);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(formatDateTimeText(utcToLocalSeconds(list->at(0).recordUtc)), "31.01.2024 10:15:00");
    EXPECT_EQ(list->at(1).id, "102");
    EXPECT_EQ(list->at(1).number, "102");
    EXPECT_EQ(list->at(1).recordUtc, 0);
    QString failure;
    // An object where an array is expected makes the parse fail and fills the failure text.
    EXPECT_FALSE(parseLastData(R"({"error":"x"})", &failure));
    EXPECT_FALSE(failure.isEmpty());
}

// Messages may come as one object with a "messages" array, as an array of such objects whose lists
// are joined (1 + 2 = 3), or as a bare array of messages.
TEST(GlonassAnswers, MessageShapes)
{
    struct Row
    {
        const char *body;
        int count; // -1: refused
    } rows[] = {
        {R"({"messages":[{"deviceTime":"2024-01-31T07:15:00Z"},{}]})", 2},
        {R"([{"messages":[{}]},{"messages":[{},{}]}])", 3},
        {R"([{"deviceTime":"2024-01-31T07:15:00Z","parameters":{}}])", 1},
        {R"({"messages":[]})", 0},
        {R"({"messages":null})", 0},
        {R"([])", 0},
        {R"(<html>502</html>)", -1},
        {R"({"messages":"none"})", -1},
    };
    for (const Row &r : rows) {
        // A null result means the body was refused; the count -1 in a row stands for that case.
        const auto m = parseMessages(r.body, nullptr);
        if (r.count < 0)
            EXPECT_FALSE(m) << r.body;
        else
            EXPECT_EQ(m ? int(m->size()) : -1, r.count) << r.body;
    }
    // The time: "deviceTime", else "serverTime".
    EXPECT_EQ(messageTime(obj(R"({"serverTime":"2024-01-31T07:15:00Z"})")), 1706685300);
    EXPECT_EQ(messageTime(obj(R"({"deviceTime":null,"serverTime":"2024-01-31T07:15:00Z"})")), 1706685300);

    // The model name is read from the first entry of the vehicle array; an empty array gives an
    // empty name.
    EXPECT_EQ(parseModelName(R"([{"modelName":"ЗКТ"}])"), "ЗКТ");
    EXPECT_EQ(parseModelName(R"([])"), "");
    EXPECT_TRUE(modelOfName("ЗКТ").zkt);
    EXPECT_TRUE(modelOfName("ЛИР-90С").lir90);
    EXPECT_FALSE(modelOfName("КамАЗ").zkt || modelOfName("КамАЗ").lir90);
}

TEST(GlonassAnswers, SensorsLinesTakeTheUserValuesInColumnOrder)
{
    // UserValue17..30 are columns 1..14, 32..39 columns 15..22, 46 column 23; UserValue31 and
    // others are not read; strings and fractions become plain integers; a missing value is 0.
    QJsonObject p;
    // Fills UserValue17..46 with their own numbers, so each column in the expected line shows
    // which key it came from.
    for (int k = 17; k <= 46; ++k)
        p[QStringLiteral("UserValue%1").arg(k)] = k;
    p["UserValue18"] = "1800";
    // 19.6 is expected as 20 and the string "1800" as 1800; UserValue39 is removed to show a
    // missing value written as 0.
    p["UserValue19"] = 19.6;
    p.remove("UserValue39");
    QJsonObject m;
    m["deviceTime"] = "2024-01-31T07:15:00.000Z";
    m["latitude"] = 55.75;
    m["longitude"] = QJsonValue::Null;
    m["parameters"] = p;
    // The line is local-free "yyyy-MM-dd HH:mm:ss" time, 23 value columns, latitude, then an empty
    // field for the null longitude, each followed by ";".
    EXPECT_EQ(craneSensorsLine(m), "2024-01-31 07:15:00;17;1800;20;20;21;22;23;24;25;26;27;28;29;30;"
                                   "32;33;34;35;36;37;38;0;46;55.75;;");
    // The older shape: values at the top level.
    EXPECT_EQ(craneSensorsLine(obj(R"({"deviceTime":"2024-01-31T07:15:00Z","UserValue17":5})")).section(';', 1, 1), "5");

    // The ЗКТ line takes fuel level, fuel temperature and frequency from the parameters, the
    // string "33" becoming 33, then position and speed.
    EXPECT_EQ(zktSensorsLine(obj(R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,"speed":12.5,
                                     "parameters":{"flex_fuel1":3000,"fuel_temp101":"33","Freq485_1":1500}})")),
              "2024-01-31 07:15:00;3000;33;1500;55.1;37.2;12.5;");
}

TEST(GlonassAnswers, CraneSampleFromTheNewestAndTheFiftyBefore)
{
    test::ScopedTz tz("<+03>-3");
    QJsonArray messages;
    // Sixty messages one minute apart, oldest first, each value raised by its index so a chart
    // column can be traced back to its message.
    for (int i = 0; i < 60; ++i) {
        QJsonObject p;
        p["UserValue17"] = 1000 + i;  // L
        p["UserValue29"] = 4500 + i;  // AL
        // 0x1FFFF needs 17 bits; the expected word 0xFFFF shows that only the low 16 are kept.
        p["UserValue22"] = 0x1FFFF;   // KOC: 16 bits kept
        p["UserValue46"] = i;         // CNT
        QJsonObject m;
        m["deviceTime"] = QStringLiteral("2024-01-31T07:%1:00Z").arg(i, 2, 10, QLatin1Char('0'));
        m["latitude"] = 55.5;
        m["longitude"] = 37.25;
        m["parameters"] = p;
        messages.append(m);
    }
    const auto s = craneSample(messages);
    ASSERT_TRUE(s);
    // The newest message is i = 59, so L is 1000 + 59 = 1059 and AL is 4500 + 59 = 4559; its time
    // 07:59 UTC shows as 10:59 under UTC+3.
    EXPECT_EQ(s->words[0], 1059);
    EXPECT_EQ(s->words[5], 0xFFFF);
    EXPECT_EQ(s->words[12], 4559);
    EXPECT_EQ(s->time, "31.01.2024 10:59:00");
    EXPECT_EQ(s->coordinates, "55.5,37.25");
    // Column 49 is message 58 (the newest is not charted); column 0 is message 9.
    ASSERT_TRUE(s->columns[49]);
    // Column 49 holds message 58: AL 4558 / 100 = 45.58, L 1058 / 100 = 10.58, and the counter 58
    // unscaled at index 17; column 0 is 58 − 49 = message 9, so L is 10.09.
    EXPECT_DOUBLE_EQ((*s->columns[49])[0], 45.58);
    EXPECT_DOUBLE_EQ((*s->columns[49])[1], 10.58);
    EXPECT_DOUBLE_EQ((*s->columns[49])[17], 58);
    EXPECT_DOUBLE_EQ((*s->columns[0])[1], 10.09);

    // Three messages: only the last two columns hold anything; no position keeps the old one.
    QJsonArray few;
    // These messages carry no latitude or longitude, so the sample's coordinates stay empty.
    for (int i = 0; i < 3; ++i)
        few.append(obj(R"({"deviceTime":"2024-01-31T07:15:00Z","parameters":{"UserValue17":100}})"));
    const auto f = craneSample(few);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->columns[47]);
    EXPECT_TRUE(f->columns[48] && f->columns[49]);
    EXPECT_TRUE(f->coordinates.isEmpty());
    // With no messages there is no sample at all.
    EXPECT_FALSE(craneSample(QJsonArray{}));
}

TEST(GlonassAnswers, VehicleCardAndFileNames)
{
    // The card's name keeps its backslash and colon as given; the file names later use the object
    // name passed to the download instead.
    const auto card = parseVehicleCard(R"({"name":"A\\B:C","customFields":[{"name":"1.1 Тип","value":"ЛИР-90С"},
                                          {"name":"1.2 Номер","value":12},{"name":"2.1 Прим","value":"a\nb"}]})",
                                       nullptr);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name, "A\\B:C");
    // The first line is the quoted column header; each field becomes "name;value;", a number value
    // written as text and a line break in a value turned into a space.
    EXPECT_EQ(card->identificationLines,
              (QStringList{"\"Имя\";\"Значение\";", "1.1 Тип;ЛИР-90С;", "1.2 Номер;12;", "2.1 Прим;a b;"}));
    EXPECT_EQ(deviceOfIdentification(card->identificationLines), "ЛИР");
    // With both device names present in this order, ЗКТ is returned; a line naming neither gives
    // an empty device.
    EXPECT_EQ(deviceOfIdentification({"x;ЛИР-90С;", "y;ЗКТ-2;"}), "ЗКТ");
    EXPECT_EQ(deviceOfIdentification({"x;КамАЗ;"}), "");

    struct Row
    {
        QByteArray body;
        QString id;
    } ids[] = {{"\"4f2a-77\"", "4f2a-77"}, {"123", "123"}, {"{\"id\":9}", "9"}, {"\"\"", ""},
               {"", ""},                   {"\"../x\"", ""}, {"<html>", ""}};
    for (const Row &r : ids)
        EXPECT_EQ(parseCommandId(r.body), r.id) << r.body.constData();
    // A JSON string body is unquoted; an empty body or empty string gives an empty answer, and an
    // object gives its "answer" field.
    EXPECT_EQ(parseCommandAnswer("\"$ZKT,OK*00\""), "$ZKT,OK*00");
    EXPECT_EQ(parseCommandAnswer("\"\""), "");
    EXPECT_EQ(parseCommandAnswer(""), "");
    EXPECT_EQ(parseCommandAnswer(R"({"answer":"abc"})"), "abc");
}

// Checks that the login request goes out without a token and that the next request carries the
// token from the login answer in the "X-Auth" header.
TEST(GlonassClientExchange, LoginTokenHeaderAndTheKeysVehicles)
{
    Fixture f;
    f.loginOk();
    f.transport.replies << reply(
        "vehicles/getlastdata", 200,
        R"([{"vehicleId":101,"vehicleNumber":"КС-1","recordTime":"2024-01-31T07:15:00Z"},
            {"vehicleId":999,"vehicleNumber":"чужой"}])");
    ServiceAccount account;
    ASSERT_TRUE(f.client->logIn(&account).ok());
    EXPECT_EQ(account.userName, "Иванов");
    ObjectList list;
    ASSERT_TRUE(f.client->listObjects(&list).ok());
    // Vehicle 999 is in the answer but not in the key, so it is left out of the objects while
    // itemCount still counts both received entries.
    ASSERT_EQ(list.objects.size(), 1); // the vehicle the key does not name is left out
    EXPECT_EQ(list.objects.at(0).name, "КС-1");
    EXPECT_EQ(list.itemCount, 2);
    ASSERT_EQ(f.transport.sent.size(), 2);
    const HttpRequest &login = f.transport.sent.at(0);
    EXPECT_EQ(login.url.toString(), "https://gs.example/api/v3/auth/login");
    EXPECT_EQ(login.contentType, "application/json");
    EXPECT_FALSE(std::any_of(login.headers.begin(), login.headers.end(), [](const auto &h) { return h.first == "X-Auth"; }));
    const HttpRequest &list2 = f.transport.sent.at(1);
    // The list body comes from the key's IDs, "101" and "102", not from the answer.
    EXPECT_EQ(list2.body, "[101,102]");
    EXPECT_TRUE(list2.headers.contains(QPair<QByteArray, QByteArray>("X-Auth", "tok-1111")));
    // Both the password and the live token are expected among the client's secrets.
    EXPECT_TRUE(f.client->secrets().contains("p@ss word"));
    EXPECT_TRUE(f.client->secrets().contains("tok-1111"));
}

// Each row maps one answer to terminalMessages to the result poll() reports; an empty message list
// also counts as a bad answer, and no sample part is filled on any failure.
TEST(GlonassClientExchange, FailuresAndWhatTheyMean)
{
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        CallResult result;
    } rows[] = {
        {"expired token", 401, "", CallResult::SessionExpired},
        {"server fault", 500, "boom", CallResult::ServerError},
        {"not json", 200, "<html>", CallResult::BadAnswer},
        {"silent hour", 200, R"({"messages":[]})", CallResult::BadAnswer},
    };
    for (const Row &r : rows) {
        // A new fixture per row, so a reply left over from one row cannot answer the next.
        Fixture f;
        f.loginOk();
        ASSERT_TRUE(f.client->logIn(nullptr).ok());
        f.transport.replies << reply("terminalMessages", r.status, r.body);
        LiveSample sample;
        EXPECT_EQ(f.client->poll("101", &sample).result, r.result) << r.name;
        EXPECT_FALSE(sample.crane || sample.zkt) << r.name;
    }

    // A refused password stops with a Russian reason that never holds the password.
    Fixture f;
    // A 401 on the login itself is a refused password, unlike a 401 on a later call, which means
    // the session expired.
    f.transport.replies << reply("auth/login", 401, "Invalid login or password");
    const CallStatus s = f.client->logIn(nullptr);
    EXPECT_EQ(s.result, CallResult::AuthRefused);
    EXPECT_FALSE(s.text.contains("p@ss")) << s.text.toStdString();

    // No password in the key: refused here, nothing sent.
    Fixture none({"user", "", "https://gs.example/api/v3/"});
    EXPECT_EQ(none.client->logIn(nullptr).result, CallResult::LocalError);
    EXPECT_TRUE(none.transport.sent.isEmpty());
}

TEST(GlonassClientExchange, TooManyRequestsWaitsAndTriesOnce)
{
    Fixture f;
    f.loginOk();
    ASSERT_TRUE(f.client->logIn(nullptr).ok());
    // The first answer is 429 with "Retry-After: 2"; the client is expected to wait 2 × 1000 =
    // 2000 ms, recorded by the fake pause, and then take the second answer.
    f.transport.replies << reply("vehicles/find", 429, "rate", {{"Retry-After", "2"}})
                        << reply("vehicles/find", 200, R"([{"modelName":"ЗКТ"}])");
    ObjectModel model;
    ASSERT_TRUE(f.client->objectModel("101", &model).ok());
    EXPECT_TRUE(model.zkt);
    EXPECT_EQ(f.transport.pauses, QList<int>{2000});

    // Twice: a failure, no third try.
    f.transport.replies << reply("terminalMessages", 429, "")
                        << reply("terminalMessages", 429, "")
                        << reply("terminalMessages", 200, "{}");
    LiveSample sample;
    const CallStatus s = f.client->poll("101", &sample);
    EXPECT_EQ(s.code, 429);
    EXPECT_EQ(f.transport.resources().count("terminalMessages"), 2);

    // A vehicle list without the right, or without a model: the device is unknown, no failure.
    f.transport.replies << reply("vehicles/find", 403, "forbidden");
    // The model starts with every flag set, so the check after the 403 shows that the flags are
    // cleared rather than left as they were.
    model = ObjectModel{true, true, true};
    EXPECT_TRUE(f.client->objectModel("101", &model).ok());
    EXPECT_FALSE(model.zkt || model.lir90);
}

// The model found before the poll decides whether the same message is read as a ЗКТ sample or a
// crane sample; an empty vehicle array reads as a crane.
TEST(GlonassClientExchange, LiveCraneOrTruckByTheModel)
{
    test::ScopedTz tz("<+03>-3");
    const QByteArray messages = R"({"messages":[{"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,
        "speed":7,"parameters":{"UserValue17":1234,"flex_fuel1":2500,"fuel_temp101":8,"Freq485_1":1500}}]})";
    struct Row
    {
        QByteArray model;
        bool zkt;
    } rows[] = {{R"([{"modelName":"ЗКТ"}])", true}, {R"([{"modelName":"ЛИР-90С"}])", false}, {"[]", false}};
    for (const Row &r : rows) {
        Fixture f;
        f.loginOk();
        ASSERT_TRUE(f.client->logIn(nullptr).ok());
        f.transport.replies << reply("vehicles/find", 200, r.model)
                            << reply("terminalMessages", 200, messages);
        ObjectModel model;
        ASSERT_TRUE(f.client->objectModel("101", &model).ok());
        LiveSample sample;
        ASSERT_TRUE(f.client->poll("101", &sample).ok()) << r.model.constData();
        EXPECT_EQ(bool(sample.zkt), r.zkt) << r.model.constData();
        EXPECT_EQ(bool(sample.crane), !r.zkt) << r.model.constData();
        if (sample.zkt) {
            // The level comes from flex_fuel1 and the status from fuel_temp101; the time 07:15 UTC
            // shows as 10:15 under the UTC+3 zone set above.
            EXPECT_EQ(sample.zkt->level, 2500);
            EXPECT_EQ(sample.zkt->status, 8);
            EXPECT_EQ(sample.zkt->time, "31.01.2024 10:15:00");
        } else {
            EXPECT_EQ(sample.crane->words[0], 1234);
        }
        // The hour asked for ends now, in true UTC.
        const QJsonObject body = QJsonDocument::fromJson(f.transport.sent.last().body).object();
        const qint64 to = parseTime(body.value("to")), from = parseTime(body.value("from"));
        EXPECT_EQ(to - from, 3600);
        EXPECT_LE(std::abs(to - QDateTime::currentSecsSinceEpoch()), 5);
    }
}

// Each row gives the card's fields: the device found in them chooses the sensors header line from
// the templates and the line format; with no device there is no header and the crane format is
// used.
TEST(GlonassClientExchange, DownloadMakesTheTwoFiles)
{
    struct Row
    {
        const char *fields;
        const char *header; // nullptr: none
        const char *firstLine;
    } rows[] = {
        {R"([{"name":"1.1 Тип","value":"ЛИР-90С"}])", "заголовок 6",
         "2024-01-31 07:15:00;7;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;55.1;37.2;"},
        {R"([{"name":"1.1 Тип","value":"ЗКТ-1"}])", "заголовок 7", "2024-01-31 07:15:00;0;0;0;55.1;37.2;0;"},
        {R"([])", nullptr, "2024-01-31 07:15:00;7;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;55.1;37.2;"},
    };
    for (const Row &r : rows) {
        Fixture f;
        f.loginOk();
        ASSERT_TRUE(f.client->logIn(nullptr).ok());
        // The card is asked for by vehicle ID, and the messages come as an array of objects with
        // "messages".
        f.transport.replies << reply("vehicles/101", 200,
                                                         QByteArray(R"({"name":"A\\B:C","customFields":)") + r.fields + "}")
                            << reply("terminalMessages", 200,
                                                         R"([{"messages":[{"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,
                                                             "longitude":37.2,"parameters":{"UserValue17":7}}]}])");
        ReportRequest request;
        request.kind = 1;
        // Start and end are UTC seconds as text; 1706686400 − 1706600000 = 86400, so the request
        // window checked below is one day.
        request.start = "1706600000";
        request.end = "1706686400";
        Progress progress;
        ReportDownload d;
        ASSERT_TRUE(f.client->downloadReport(request, {"101", "A-B-C"}, progress, &d).ok()) << r.fields;
        EXPECT_EQ(d.analysisKind, 2);
        ASSERT_EQ(d.files.size(), 2);
        // The two prefixes are 21 and 15 characters long, so mid() leaves only the time stamp of
        // each name, and both stamps must match.
        EXPECT_TRUE(d.files[0].fileName.startsWith("A-B-C_Идентификация  20")) << d.files[0].fileName.toStdString();
        EXPECT_TRUE(d.files[1].fileName.startsWith("A-B-C_Датчики  20"));
        EXPECT_EQ(d.files[0].fileName.mid(21), d.files[1].fileName.mid(15)); // one stamp for both
        QStringList expected;
        if (r.header)
            expected << QString::fromUtf8(r.header);
        expected << QString::fromUtf8(r.firstLine);
        // The expected sensors lines are the header, if any, then the single message line.
        EXPECT_EQ(*d.files[1].lines, expected) << r.fields << "\n" << d.files[0].lines->join("|").toStdString();
        const QJsonObject body = QJsonDocument::fromJson(f.transport.sent.last().body).object();
        EXPECT_EQ(body.value("from").toString(), "2024-01-30T07:33:20.000Z");
        EXPECT_EQ(body.value("to").toString(), "2024-01-31T07:33:20.000Z");
        EXPECT_TRUE(progress.texts.contains("20 Загрузка идентификационной информации..."));
    }

    // No period chosen: the day up to now (true UTC).
    Fixture f;
    f.loginOk();
    ASSERT_TRUE(f.client->logIn(nullptr).ok());
    f.transport.replies << reply("vehicles/101", 200, R"({"name":"X","customFields":[]})")
                        << reply("terminalMessages", 200, R"({"messages":[]})");
    ReportRequest request;
    request.kind = 1;
    Progress progress;
    ReportDownload d;
    ASSERT_TRUE(f.client->downloadReport(request, {"101", "X"}, progress, &d).ok());
    const QJsonObject body = QJsonDocument::fromJson(f.transport.sent.last().body).object();
    EXPECT_EQ(parseTime(body.value("to")) - parseTime(body.value("from")), 86400);
    EXPECT_LE(std::abs(parseTime(body.value("to")) - QDateTime::currentSecsSinceEpoch()), 5);

    // Without the header lines of cmdGS.vnt nothing is asked.
    Fixture bare(kKey, {"только одна строка"});
    bare.loginOk();
    ASSERT_TRUE(bare.client->logIn(nullptr).ok());
    EXPECT_EQ(bare.client->downloadReport(request, {"101", "X"}, progress, &d).result, CallResult::LocalError);
    EXPECT_EQ(bare.transport.sent.size(), 1);
}

TEST(GlonassClientExchange, OneTokenForEveryThreadOfTheAccount)
{
    // The fixture is built first so its clearing of shared tokens runs before client b exists.
    Fixture a;
    ScriptedTransport tb;
    // b has its own transport, so any request b sends shows up in tb and not in the fixture's
    // transport.
    GlonassClient b(keyAccount(kKey, kDefaultAddress), CommandTemplateFile());
    b.attach(&tb);
    a.loginOk("tok-first");
    ASSERT_TRUE(a.client->logIn(nullptr).ok());
    // The second client takes the token up without a login of its own.
    EXPECT_TRUE(b.hasSession());
    // b's login succeeds with tb.sent still empty, so the token came from a's login.
    EXPECT_TRUE(b.logIn(nullptr).ok());
    EXPECT_TRUE(tb.sent.isEmpty());

    // The token expires: the first client to notice logs in once; the other takes the new token.
    a.client->forgetSession();
    a.loginOk("tok-second");
    ASSERT_TRUE(a.client->logIn(nullptr).ok());
    // b marks the token it held as expired; its next login takes a's newer token, still without
    // sending anything.
    b.forgetSession(); // b found "tok-first" expired as well
    ASSERT_TRUE(b.logIn(nullptr).ok());
    EXPECT_TRUE(tb.sent.isEmpty());
    EXPECT_TRUE(b.secrets().contains("tok-second"));

    // An expired token is never taken up again.
    b.forgetSession();
    // a logs out, yet b has no session, because the only shared token is one b already marked
    // expired.
    a.client->logOut(nullptr); // a logs out: the token stays for the others
    EXPECT_FALSE(b.hasSession());
    tb.replies << reply("auth/login", 200, R"({"AuthId":"tok-third"})");
    ASSERT_TRUE(b.logIn(nullptr).ok());
    // b must log in itself, and only the login is sent; a then reports a session again.
    EXPECT_EQ(tb.resources(), QStringList{"auth/login"});
    EXPECT_TRUE(a.client->hasSession());
}

TEST(GlonassClientExchange, CommandRoad)
{
    Fixture f;
    f.loginOk();
    ASSERT_TRUE(f.client->logIn(nullptr).ok());
    // The command ID from create is used in the answer path; a 404 and an empty string both mean
    // no answer yet and count as success.
    f.transport.replies << reply("vehicles/cmd/create", 200, "\"c-77\"")
                        << reply("vehicles/cmd/c-77/answer", 404, "")
                        << reply("vehicles/cmd/c-77/answer", 200, "\"\"")
                        << reply("vehicles/cmd/c-77/answer", 200, "\"$ZKT,OK*12\"");
    QString id;
    ASSERT_TRUE(f.client->createCommand("101", "$ZKT,RD*00", &id).ok());
    EXPECT_EQ(id, "c-77");
    QStringList answers;
    for (int i = 0; i < 3; ++i) {
        QString answer;
        EXPECT_TRUE(f.client->commandAnswer(id, &answer).ok());
        answers << answer;
    }
    EXPECT_EQ(answers, (QStringList{"", "", "$ZKT,OK*12"}));

    // An empty body from create gives no ID and is reported as a bad answer.
    f.transport.replies << reply("vehicles/cmd/create", 200, "");
    EXPECT_EQ(f.client->createCommand("101", "x", &id).result, CallResult::BadAnswer);
}
