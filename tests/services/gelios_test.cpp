// Gelios requests and answers: the form of each command, the answers in both documented shapes,
// the live window into the crane state and charts, and the report files of a download.
#include "base/timerules.h"
#include "services/gelios.h"
#include "services/geliosclient.h"
#include "services/serviceregistry.h"
#include "support/testutil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::gelios;

namespace {

// Loads the template file shipped in the data directory. On failure only an EXPECT records it, and
// the caller goes on with the file as loaded.
CommandTemplateFile shippedTemplates()
{
    CommandTemplateFile f;
    QString error;
    EXPECT_TRUE(f.load(QDir(QStringLiteral(VNT_DATA_DIR)).filePath(kTemplateFile), &error)) << error.toStdString();
    return f;
}

// Returns the value of the first form field with that name, or an empty string when the body has
// none.
QString field(const QByteArray &body, const QString &name)
{
    for (const auto &f : parseFormBody(body))
        if (f.first == name)
            return f.second;
    return {};
}

// The string form of "params": user_2u_1 … user_2u_23 with value base + k.
QString paramsText(int base)
{
    // For example, base 100 gives "user_2u_1:101;user_2u_2:102;…;user_2u_23:123", with kValueCount
    // pairs in all.
    QStringList items;
    for (int k = 1; k <= kValueCount; ++k)
        items << QStringLiteral("user_2u_%1:%2").arg(k).arg(base + k);
    return items.join(QLatin1Char(';'));
}

// Used only in failure messages. An object is printed as compact JSON, and any other value prints
// as its string, which is empty for non-strings.
QString compactJson(const QJsonValue &v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return v.toString();
}

// Answers each svc from a table and keeps the requests.
class ScriptedTransport : public ServiceTransport
{
public:
    // Answers are looked up by the svc field of the request form. A svc missing from the table
    // gets a JSON error object, not a transport error, so the client's refusal path runs. Every
    // answer is 200 and ok.
    QHash<QString, QByteArray> answers;
    // bodies keeps every request body in the order sent, and sent filters them by svc.
    QList<QByteArray> bodies;
    HttpAnswer send(const HttpRequest &r) override
    {
        bodies << r.body;
        HttpAnswer a;
        a.ok = true;
        a.status = 200;
        a.body = answers.value(field(r.body, QStringLiteral("svc")), QByteArrayLiteral("{\"error\":\"unknown svc\"}"));
        return a;
    }
    bool cancelled() const override { return false; }
    void pause(int) override {}
    QList<QByteArray> sent(const QString &svc) const
    {
        QList<QByteArray> out;
        for (const QByteArray &b : bodies)
            if (field(b, QStringLiteral("svc")) == svc)
                out << b;
        return out;
    }
};

class Progress : public DownloadSink
{
public:
    QStringList texts;
    // Only the texts are kept; the percent is ignored.
    void progress(const QString &text, int) override { texts << text; }
};

} // namespace

// Each command's params template is filled with the given placeholders. The password itself holds
// "<objID>", "&", "+" and "%", so the test also shows that fills never touch it.
TEST(GeliosRequests, FormOfEachCommand)
{
    const CommandTemplateFile f = shippedTemplates();
    struct Row
    {
        int n;
        Fills fills;
        const char *svc;
        const char *params;
    } rows[] = {
        {CmdLogin, {{"<resID>", "24279"}}, "get_user_info", R"({"id":24279})"},
        {CmdUnits, {}, "get_units", R"({"filtr_cf":""})"},
        {CmdUnitInfo, {{"<objID>", "66780"}}, "get_unit_info", R"({"id_unit":66780})"},
        {CmdMessages, {{"<objID>", "57"}, {"<TimeBig>", "1422599311"}, {"<TimeEnd>", "1423466292"}}, "get_unit_msgs",
         R"([{"id_unit":57,"from":1422599311,"to":1423466292,"fields":"time,lat,lon,speed,course,height,sats,params","is_online":false}])"},
    };
    for (const Row &r : rows) {
        RequestForm form;
        ASSERT_TRUE(buildRequest(f, r.n, QStringLiteral("inspector"), QStringLiteral("p&ss+<objID>%"), r.fills, form));
        const QByteArray body = form.formBody();
        const auto fields = parseFormBody(body);
        // Exactly four fields, in the order login, pass, svc, params. Any split of the password by
        // "&" would add a field.
        ASSERT_EQ(fields.size(), 4) << r.svc;
        EXPECT_EQ(fields[0], qMakePair(QStringLiteral("login"), QStringLiteral("inspector")));
        // The password goes as it is: never filled, never splitting the form.
        EXPECT_EQ(fields[1], qMakePair(QStringLiteral("pass"), QStringLiteral("p&ss+<objID>%")));
        EXPECT_EQ(fields[2].second, QString::fromUtf8(r.svc));
        EXPECT_EQ(fields[3].second, QString::fromUtf8(r.params));
        // After filling, params must still parse as a JSON object or array. This means numeric ids
        // are written unquoted.
        EXPECT_TRUE(QJsonDocument::fromJson(fields[3].second.toUtf8()).isObject() ||
                    QJsonDocument::fromJson(fields[3].second.toUtf8()).isArray());
    }
    RequestForm form;
    // Command number 40 has no template, so building it fails.
    EXPECT_FALSE(buildRequest(f, 40, "a", "b", {}, form));
}

// A user is the login member of an object answer. Any other answer fails, and the failure text is
// the whole answer as received.
TEST(GeliosAnswers, Login)
{
    struct Row
    {
        const char *answer;
        bool ok;
        const char *text;
    } rows[] = {
        {R"({"id":24279,"creator":24237,"login":"newtestUser","is_admin":0,"time_zone":10800,"last_login":null})", true, "newtestUser"},
        {R"({"login":"\u0418\u043d\u0441\u043f\u0435\u043a\u0442\u043e\u0440"})", true, "Инспектор"},
        // A refusal names "login" too: it is no login.
        {R"({"error":"Wrong login or password"})", false, R"({"error":"Wrong login or password"})"},
        {"<html>login page</html>", false, "<html>login page</html>"},
        {R"(["login"])", false, R"(["login"])"},
    };
    for (const Row &r : rows) {
        QString failure;
        const auto user = parseLogin(QString::fromUtf8(r.answer), &failure);
        EXPECT_EQ(bool(user), r.ok) << r.answer;
        EXPECT_EQ(r.ok ? *user : failure, QString::fromUtf8(r.text)) << r.answer;
    }
}

TEST(GeliosAnswers, ObjectListShapes)
{
    const QString answer = QString::fromUtf8(R"([
      {"id":66780,"hw_id":"1241","name":"КС-45717 №1","lmsg":{"time":1700000000,"lat":"55.1","lon":"37.2"},
       "custom_fields":{"cf_2.1 Тип ограничителя":"\u041b\u0418\u0420-90\u0421"}},
      {"id":"66781","hw_id":"1242","name":"Кран с ЗКТ","lmsg":{"time":"1700000100"},"info":"{\"device\":\"ЛИР-90С + ЗКТ\"}"},
      {"id":66782,"hw_id":"1243","name":"Без данных","lmsg":null},
      {"id":66783,"hw_id":"1244","name":"Пустой lmsg","lmsg":[]},
      {"id":66784,"hw_id":"1245","name":"No time","lmsg":{}},
      {"id":66785,"hw_id":"1246"},
      "junk"
    ])");
    QString failure;
    int count = 0;
    // count covers all seven elements, including "junk". Only the five with id, hw_id and name
    // become units. The one without a name and the bare string are dropped.
    const auto units = parseUnits(answer, &failure, &count);
    ASSERT_TRUE(units) << failure.toStdString();
    EXPECT_EQ(count, 7);
    ASSERT_EQ(units->size(), 5);
    struct Row
    {
        const char *id, *name, *device;
        qint64 last;
    } rows[] = {
        {"66780", "КС-45717 №1", "ЛИР-90С", 1700000000}, // escaped Cyrillic is found
        {"66781", "Кран с ЗКТ", "ЗКТ", 1700000100},      // both texts: ЗКТ wins; "info" read as JSON
        {"66782", "Без данных", nullptr, 0},
        {"66783", "Пустой lmsg", nullptr, 0},
        {"66784", "No time", nullptr, 0},
    };
    for (int i = 0; i < 5; ++i) {
        const Unit &u = (*units)[i];
        EXPECT_EQ(u.id, QString::fromUtf8(rows[i].id));
        EXPECT_EQ(u.name, QString::fromUtf8(rows[i].name));
        EXPECT_EQ(u.lastUtc, rows[i].last) << rows[i].name;
        if (rows[i].device) {
            EXPECT_EQ(u.device, QString::fromUtf8(rows[i].device));
        }
    }
    // Without a device text the hint is the whole object, readable (no \u escapes).
    EXPECT_TRUE((*units)[2].device.contains(QStringLiteral("\"name\":\"Без данных\"")));

    // Each answer is refused as a whole, with the failure text equal to the answer. An array whose
    // only element lacks an id fails this way, while the empty array below succeeds.
    for (const char *bad : {R"({"error":"Wrong login or password"})", R"([{"name":"x"}])", "not json"}) {
        QString f;
        EXPECT_FALSE(parseUnits(QString::fromUtf8(bad), &f)) << bad;
        EXPECT_EQ(f, QString::fromUtf8(bad));
    }
    // An empty array is a valid answer: no units and a count of 0.
    const auto none = parseUnits("[]", &failure, &count);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(count, 0);
    // Template names come from elements that have a name, either under reports or in a bare array.
    // An error object gives an empty list.
    EXPECT_EQ(parseTemplates(R"({"reports":[{"name":"Работа крана"},{"x":1},{"name":"Смена"}]})"),
              QStringList({"Работа крана", "Смена"}));
    EXPECT_EQ(parseTemplates(R"([{"name":"A"}])"), QStringList({"A"}));
    EXPECT_TRUE(parseTemplates(R"({"error":"no"})").isEmpty());
}

TEST(GeliosAnswers, SensorValuesFromParams)
{
    struct Row
    {
        QJsonValue params;
        std::vector<std::pair<int, const char *>> expect; // V index (1-based) -> value; nullptr: missing
    } rows[] = {
        // Named pairs in the string form, in any order and with other parameters between.
        {QJsonValue(QStringLiteral("pwr:12.5;user_2u_2:20;user_2u_1:10;gps:1;user_2u_23:99")),
         {{1, "10"}, {2, "20"}, {3, nullptr}, {23, "99"}}},
        // A missing parameter does not shift the ones after it.
        {QJsonValue(QStringLiteral("user_2u_1:1;user_2u_3:3;user_2u_2:2;user_2u_5:5")), {{1, "1"}, {2, "2"}, {3, "3"}, {4, nullptr}, {5, "5"}}},
        // Other names after user_2u_1: taken in order.
        {QJsonValue(QStringLiteral("in1:0;user_2u_1:7;a:8;b:9")), {{1, "7"}, {2, "8"}, {3, "9"}, {4, nullptr}}},
        // An object form, and a JSON object inside the string.
        {QJsonObject{{"user_2u_1", 5}, {"user_2u_2", "6"}}, {{1, "5"}, {2, "6"}}},
        {QJsonValue(QStringLiteral(R"({"user_2u_1":11,"user_2u_2":12})")), {{1, "11"}, {2, "12"}}},
        // Values holding ":" keep the rest.
        {QJsonValue(QStringLiteral("user_2u_1:10:30;user_2u_2:4")), {{1, "10:30"}, {2, "4"}}},
        {QJsonValue(QStringLiteral("")), {{1, nullptr}}},
        {QJsonValue(), {{1, nullptr}}},
        {QJsonValue(QStringLiteral("user_2u_10:1;speed:5")), {{1, nullptr}, {10, nullptr}}},
    };
    for (const Row &r : rows) {
        // The result has one optional text per value. Index k - 1 holds V k, so V1 is at 0 and V23
        // at 22.
        const auto v = sensorValues(r.params);
        for (const auto &[k, want] : r.expect) {
            const auto &got = v[size_t(k - 1)];
            if (!want)
                EXPECT_FALSE(got) << "V" << k << " of " << compactJson(r.params).toStdString();
            else
                EXPECT_EQ(got.value_or("<none>"), QString::fromUtf8(want)) << "V" << k;
        }
    }
}

TEST(GeliosAnswers, MessagesAndSensorsFile)
{
    // Numbers or strings for time/lat/lon; one array per object; a duplicate id; out of order.
    const QString answer = QStringLiteral(R"([[
      {"id":3,"time":"1516726447","lat":53.9,"lon":"27.5","params":"%1"},
      {"id":1,"time":1516726445,"lat":"53.909869","lon":"27.499587","params":""},
      {"id":3,"time":1516726447,"lat":"53.9","lon":"27.5","params":"%1"},
      {"id":4,"time":null,"lat":"1","lon":"2"}
    ]])").arg(paramsText(100));
    QString failure;
    // The answer is an array of arrays, one per object. The repeated id 3 is kept once, id 4 with
    // a null time is dropped, and the rest are sorted by time, so 1516726445 comes before
    // 1516726447.
    const auto msgs = parseMessages(answer, &failure);
    ASSERT_TRUE(msgs) << failure.toStdString();
    ASSERT_EQ(msgs->size(), 2);
    EXPECT_EQ((*msgs)[0].time, 1516726445);
    EXPECT_EQ((*msgs)[1].time, 1516726447);
    // The header is followed by one line per message. Each line is the time, 23 values and the two
    // coordinates, with a trailing ";".
    const QStringList lines = sensorLines(*msgs);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CN;Широта;Долгота"));
    // No sensor values: "0" in every value column, time and position kept.
    EXPECT_EQ(lines[1], QStringLiteral("2018-01-23 16:54:05;") + QStringLiteral("0;").repeated(23) + QStringLiteral("53.909869;27.499587;"));
    QStringList values;
    for (int k = 1; k <= 23; ++k)
        values << QString::number(100 + k);
    // The string time "1516726447" and the numeric lat 53.9 give the same line as the numeric and
    // string forms of the duplicate.
    EXPECT_EQ(lines[2], QStringLiteral("2018-01-23 16:54:07;") + values.join(';') + QStringLiteral(";53.9;27.5;"));

    // An error object, HTML and empty text are all refused, each with failure text set.
    for (const char *bad : {R"({"error":"Access denied"})", "<html>", ""}) {
        QString f;
        EXPECT_FALSE(parseMessages(QString::fromUtf8(bad), &f)) << bad;
        EXPECT_FALSE(f.isEmpty());
    }
    const auto none = parseMessages(QStringLiteral("[]"), &failure);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(GeliosAnswers, EventsOfTheObjectOnly)
{
    QString failure;
    const auto events = parseEvents(QString::fromUtf8(R"([
      {"unit_id":"66780","time":1700000000,"text":"Перегрузка; 105%","coords":"55.1, 37.2"},
      {"unit_id":66781,"time":1700000001,"text":"Чужое","coords":""},
      {"unit_id":66780,"time":"1700000060","text":"Выход из зоны","coords":"55.2, 37.3"}
    ])"), &failure);
    ASSERT_TRUE(events);
    // Only events whose unit_id equals the given id are kept, whether that unit_id is a number or
    // a string. The time is written as "dd.MM.yyyy HH:mm:ss", for example 1700000000 as 14.11.2023
    // 22:13:20, and a ";" in the text becomes ",".
    EXPECT_EQ(eventLines(*events, QStringLiteral("66780")),
              QStringList({"Время события;Текст события;Тип события", "14.11.2023 22:13:20;Перегрузка, 105%;55.1, 37.2",
                           "14.11.2023 22:14:20;Выход из зоны;55.2, 37.3"}));
    // Elements, none for this object: the header alone.
    EXPECT_EQ(eventLines(*events, QStringLiteral("5")).size(), 1);
    // An object with an events array is accepted, while an error object is refused.
    EXPECT_TRUE(parseEvents(QStringLiteral(R"({"events":[]})"), &failure));
    EXPECT_FALSE(parseEvents(QStringLiteral(R"({"error":"x"})"), &failure));
}

TEST(GeliosAnswers, IdentificationLines)
{
    struct Row
    {
        const char *info;
        QStringList lines;
    } rows[] = {
        {R"({"custom_fields":{"cf_2.1 Тип ограничителя":"ЛИР-90С","cf_1.2 Заводской номер":"12:34","cf_1.1 Марка крана":"КС-45717",
             "cf_9.9 Прочее":"x","cf_3.2 Сервис":"ООО \"Кран\"; Москва"}})",
         {"Имя;Значение;", "1.1 Марка крана;КС-45717;", "1.2 Заводской номер;12:34;", "2.1 Тип ограничителя;ЛИР-90С;",
          "3.2 Сервис;ООО Кран, Москва;"}},
        // A JSON string of the object, and the array form.
        {R"({"custom_fields":"{\"cf_1.1 Марка\":\"КС\"}"})", {"Имя;Значение;", "1.1 Марка;КС;"}},
        {R"({"custom_fields":[{"name":"1.3 Год","value":2010}]})", {"Имя;Значение;", "1.3 Год;2010;"}},
        {R"({"id":1})", {"Имя;Значение;"}},
    };
    // The "cf_" prefix is stripped and the lines are sorted by name, so 1.1 comes before 1.2, 2.1
    // and 3.2. In values, ";" becomes "," and quotes are removed. With no custom_fields, only the
    // unquoted header line remains.
    for (const Row &r : rows)
        EXPECT_EQ(identificationLines(QJsonDocument::fromJson(r.info).object()), r.lines) << r.info;
}

TEST(GeliosLive, CraneSampleAndChartColumns)
{
    QList<Message> msgs;
    for (int i = 0; i < 20; ++i) {
        Message m;
        m.time = 1700000000 + 10 * i;
        m.lat = QStringLiteral("55.5");
        m.lon = QStringLiteral("37.5");
        // Only V1, V2, V6, V13 and V23 are sent. V1 rises as 2500 + i and V23 counts i, so each
        // column can be matched to its message.
        m.values = sensorValues(QJsonValue(QStringLiteral("user_2u_1:%1;user_2u_2:1200;user_2u_6:2049;user_2u_13:6000;user_2u_23:%2")
                                               .arg(2500 + i)
                                               .arg(i)));
        msgs << m;
    }
    // The words are taken from the newest message, i = 19, so L is 2519 and the time is 1700000000
    // + 190.
    const auto s = craneSample(msgs);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->words[0], 2519); // L of the newest
    EXPECT_EQ(s->words[5], 2049); // KOC whole
    EXPECT_EQ(s->words[2], 0);    // Q not sent
    EXPECT_EQ(s->coordinates, QStringLiteral("55.5,37.5"));
    EXPECT_EQ(s->time, formatDateTimeText(utcToLocalSeconds(1700000190)));
    // 20 messages: columns 0..30 keep what they hold, 31..49 show messages 0..18.
    for (int j = 0; j <= 30; ++j)
        EXPECT_FALSE(s->columns[size_t(j)]) << j;
    for (int j = 31; j < 50; ++j) {
        ASSERT_TRUE(s->columns[size_t(j)]) << j;
        EXPECT_DOUBLE_EQ(s->columns[size_t(j)]->at(1), (2500 + j - 31) / 100.0); // L/100
        EXPECT_DOUBLE_EQ(s->columns[size_t(j)]->at(17), j - 31);                 // CNT
    }
    // An empty message list gives no sample.
    EXPECT_FALSE(craneSample({}));
}

namespace {

struct GeliosClientTest : ::testing::Test
{
    ScriptedTransport net;
    std::unique_ptr<GeliosClient> client;
    void SetUp() override
    {
        client = std::make_unique<GeliosClient>(shippedTemplates(), QStringLiteral("http://127.0.0.1:1/sdk/"),
                                                QStringLiteral("inspector"), QStringLiteral("s3cret"), QStringLiteral("24279"));
        client->attach(&net);
        client->setClock([] { return qint64(1700003000); });
        client->setLocalClock([] { return QDateTime(QDate(2024, 1, 31), QTime(10, 15, 7)); });
        net.answers["get_user_info"] = R"({"id":24279,"login":"inspector"})";
        net.answers["get_unit_info"] =
            R"({"id":66780,"hw_id":"1","name":"КС","lmsg":{"time":1700000000},"custom_fields":{"cf_1.1 Марка":"КС-45717"}})";
        // paramsText(0) makes V1 to V23 read 1 to 23, so a poll's words[0] is 1.
        net.answers["get_unit_msgs"] =
            QStringLiteral(R"([{"id":1,"time":1699999990,"lat":"55","lon":"37","params":"%1"}])").arg(paramsText(0)).toUtf8();
        net.answers["get_events"] = R"([{"unit_id":66780,"time":1699999995,"text":"Перегрузка","coords":"55,37"}])";
    }
    // Reads from and to of the first element of the params array in a get_unit_msgs body.
    std::pair<qint64, qint64> period(const QByteArray &body)
    {
        const QJsonObject p = QJsonDocument::fromJson(field(body, "params").toUtf8()).array().first().toObject();
        return {p.value("from").toInteger(), p.value("to").toInteger()};
    }
};

} // namespace

TEST_F(GeliosClientTest, LoginRefusalAndAnswers)
{
    ServiceAccount account;
    ASSERT_TRUE(client->logIn(&account).ok());
    EXPECT_EQ(account.userName, "inspector");
    EXPECT_TRUE(client->hasSession());
    // The params of the login carry the account id 24279 taken from the constructor, filled in as
    // <resID>.
    EXPECT_EQ(field(net.bodies.last(), "params"), R"({"id":24279})");

    // A refusal answer gives AuthRefused and drops the session the first login set.
    net.answers["get_user_info"] = R"({"error":"Wrong login or password"})";
    EXPECT_EQ(client->logIn(&account).result, CallResult::AuthRefused);
    EXPECT_FALSE(client->hasSession());
    // A non-JSON answer gives BadAnswer, with the answer itself as the status text.
    net.answers["get_user_info"] = "Service unavailable";
    const CallStatus s = client->logIn(&account);
    EXPECT_EQ(s.result, CallResult::BadAnswer);
    EXPECT_EQ(s.text, "Service unavailable");
}

TEST_F(GeliosClientTest, ObjectModelFromTheDeviceText)
{
    struct Row
    {
        const char *info;
        bool lir90, zkt;
    } rows[] = {
        {R"({"id":1,"custom_fields":{"cf_2.1 Тип":"\u041b\u0418\u0420-90\u0421"}})", true, false},
        {R"({"id":1,"custom_fields":{"cf_2.1 Тип":"ЛИР-90С","cf_2.2":"ЗКТ"}})", false, true},
        {R"({"id":1,"name":"x"})", false, false},
    };
    for (const Row &r : rows) {
        net.answers["get_unit_info"] = r.info;
        ObjectModel model;
        ASSERT_TRUE(client->objectModel("1", &model).ok()) << r.info;
        EXPECT_EQ(model.lir90, r.lir90) << r.info;
        EXPECT_EQ(model.zkt, r.zkt) << r.info;
    }
    // Object info in its documented shape (no lmsg, no custom fields): the object list fills them in.
    net.answers["get_unit_info"] = R"({"id":66780,"hw_id":"1","name":"КС"})";
    // The other element also mentions ЗКТ. The client must pick the element whose id, given here
    // as the string "66780", matches, so zkt stays false.
    net.answers["get_units"] = R"([{"id":5,"hw_id":"2","name":"Другой","custom_fields":{"cf_2.1":"ЗКТ"}},
        {"id":"66780","hw_id":"1","name":"КС","lmsg":{"time":1700000000},"custom_fields":{"cf_2.1 Тип":"ЛИР-90С"}}])";
    {
        ObjectModel model;
        ASSERT_TRUE(client->objectModel("66780", &model).ok());
        EXPECT_TRUE(model.lir90);
        EXPECT_FALSE(model.zkt);
        LiveSample sample;
        ASSERT_TRUE(client->poll("66780", &sample).ok());
        // With the last message taken from the list, a poll 3000 s later asks for the 900 s up to
        // now.
        EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(1700003000 - 900), qint64(1700003000)));
        Progress progress;
        ReportDownload got;
        ReportRequest request;
        request.kind = 1;
        ASSERT_TRUE(client->downloadReport(request, {"66780", "КС"}, progress, &got).ok());
        // The default report period is the 86400 s before the last message, not before the clock.
        EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(1700000000 - 86400), qint64(1700000000)));
        EXPECT_EQ(*got.files[0].lines, QStringList({"Имя;Значение;", "2.1 Тип;ЛИР-90С;"}));
    }

    net.answers["get_unit_info"] = R"({"error":"Access denied"})";
    ObjectModel model;
    // An error answer to get_unit_info gives ServerError.
    EXPECT_EQ(client->objectModel("39999", &model).result, CallResult::ServerError);
}

TEST_F(GeliosClientTest, LiveWindowFollowsNowOrTheLastMessage)
{
    ObjectModel model;
    ASSERT_TRUE(client->objectModel("66780", &model).ok());
    LiveSample sample;
    ASSERT_TRUE(client->poll("66780", &sample).ok());
    ASSERT_TRUE(sample.crane);
    EXPECT_EQ(sample.crane->words[0], 1);
    // Heard 3000 s ago: the 15 minutes up to now.
    EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(1700003000 - 900), qint64(1700003000)));

    // Silent for two hours: the 15 minutes before its last message.
    auto other = std::make_unique<GeliosClient>(shippedTemplates(), "http://x/", "a", "b", "1");
    other->attach(&net);
    // A second client with the clock 7200 s after the last message asks for the window that ends
    // at that message.
    other->setClock([] { return qint64(1700007200); });
    ASSERT_TRUE(other->poll("66780", &sample).ok());
    EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(1700000000 - 900), qint64(1700000000)));

    net.answers["get_unit_msgs"] = "[]";
    // An empty message array leaves nothing to show, so the poll fails with BadAnswer.
    EXPECT_EQ(client->poll("66780", &sample).result, CallResult::BadAnswer);
}

TEST_F(GeliosClientTest, DownloadWritesThreeFilesForTheDefaultPeriod)
{
    Progress progress;
    ReportDownload got;
    ReportRequest request;
    request.kind = 1;
    // The object name "КС/45717" becomes "КС-45717" in all three file names. The "/" is replaced
    // with "-".
    ASSERT_TRUE(client->downloadReport(request, {"66780", "КС/45717"}, progress, &got).ok());
    EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(1700000000 - 86400), qint64(1700000000)));
    ASSERT_EQ(got.files.size(), 3);
    EXPECT_EQ(got.analysisKind, 2);
    EXPECT_EQ(got.files[0].fileName, QStringLiteral("КС-45717_Идентификация  2024.01.31 10-15.csv"));
    EXPECT_EQ(got.files[1].fileName, QStringLiteral("КС-45717_Датчики  2024.01.31 10-15.csv"));
    EXPECT_EQ(got.files[2].fileName, QStringLiteral("КС-45717_События  2024.01.31 10-15.csv"));
    EXPECT_EQ(*got.files[0].lines, QStringList({"Имя;Значение;", "1.1 Марка;КС-45717;"}));
    // The sensors file holds the header plus the one scripted message.
    EXPECT_EQ(got.files[1].lines->size(), 2);
    // The event at 1699999995 is written as 22:13:15, and its text and coordinates follow
    // unchanged.
    EXPECT_EQ(got.files[2].lines->value(1), QStringLiteral("14.11.2023 22:13:15;Перегрузка;55,37"));

    // A chosen period goes as it is (the settings hold UTC seconds); start "0" alone is a period too.
    request.start = "0";
    request.end = "1699990000";
    // got is reset so files from the first download cannot be counted again.
    got = {};
    ASSERT_TRUE(client->downloadReport(request, {"66780", "КС"}, progress, &got).ok());
    // A start of "0" with a non-zero end is taken as a chosen period from 0 up to that end.
    EXPECT_EQ(period(net.sent("get_unit_msgs").last()), std::make_pair(qint64(0), qint64(1699990000)));
}

TEST_F(GeliosClientTest, DownloadWithoutDataOrNotifications)
{
    Progress progress;
    ReportDownload got;
    ReportRequest request;
    request.kind = 1;
    // No notifications at all: no Events file.
    net.answers["get_events"] = "[]";
    // With no events, only the identification and sensors files are written, and a progress text
    // reports that no notifications exist.
    ASSERT_TRUE(client->downloadReport(request, {"66780", "КС"}, progress, &got).ok());
    EXPECT_EQ(got.files.size(), 2);
    EXPECT_TRUE(progress.texts.contains("Уведомления за период отсутствуют!"));

    // An object that never sent a message: nothing asked for the period, nothing written.
    net.answers["get_unit_info"] = R"({"id":66782,"hw_id":"1","name":"Без данных","lmsg":null})";
    // The count of data requests before the call must stay the same afterwards, which proves no
    // messages were asked.
    const int before = int(net.sent("get_unit_msgs").size());
    got = {};
    const CallStatus s = client->downloadReport(request, {"66782", "Без данных"}, progress, &got);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.text, "Данные о работе за период отсутствуют!");
    EXPECT_EQ(net.sent("get_unit_msgs").size(), before);
}

TEST(GeliosRegistry, ClientOfTheKeyFile)
{
    QString error;
    // A four-line key holds user, password, address and account id. The password is the client's
    // only secret.
    auto c = makeServiceClient(ServiceKind::Gelios, {"user", "pw", "http://127.0.0.1:9/sdk/", "77"}, QStringLiteral(VNT_DATA_DIR),
                               QString(), &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_EQ(c->address(), "http://127.0.0.1:9/sdk/");
    EXPECT_EQ(c->secrets(), QStringList({"pw"}));
    // A two-line key falls back to kDefaultAddress.
    c = makeServiceClient(ServiceKind::Gelios, {"user", "pw"}, QStringLiteral(VNT_DATA_DIR), QString(), &error);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->address(), kDefaultAddress);
    // A key whose only line is "ERROR" is refused. So is a data directory without the template
    // file.
    EXPECT_FALSE(makeServiceClient(ServiceKind::Gelios, {"ERROR"}, QStringLiteral(VNT_DATA_DIR), QString(), &error));
    EXPECT_FALSE(makeServiceClient(ServiceKind::Gelios, {"u", "p"}, QStringLiteral("/nonexistent"), QString(), &error));
}
