/*
 * Serves a fake Fort Monitor integration API over HTTP. handleRequest sends /fake/ paths to
 * control(), applies the current fault to every API call, and passes the rest to answer(), which
 * dispatches on the method name after the API prefix. Sessions live in m_sessions, keyed by a
 * random hex id; each authorized call refreshes the session's last use, and an idle session is
 * dropped the next time it is looked up. Sample values come from tokenValue, which decodes words
 * of the device simulator's crane frame at a given time. Times go through newestTime and timeText,
 * which shift UTC by the session's zone hours.
 */
#include "fakefortmonitor.h"
#include "fakecommon.h"

#include "link/devicesim.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

namespace vnt::fake {

namespace {

const QString kApi = QStringLiteral("/api/integration/v1/");

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
// Builds the {result, message} body used for every refusal; the caller sets the HTTP status
// separately, and several refusals keep status 200.
QByteArray result(const QString &r, const QString &message)
{
    return json(QJsonObject{{QStringLiteral("result"), r}, {QStringLiteral("message"), message}});
}

// The 26 columns the sensors stand for: L … CNT as s1..s23, latitude and longitude as p1, p2.
const QStringList &sensorNames()
{
    // Index i holds the name of sensor s(i+1), so objsensorslist and objectinfo give sid i+1 to
    // the name at index i.
    static const QStringList n = {"L", "R", "Q", "G", "V", "KOC", "N", "ГХ", "M", "DV", "VR", "ERR", "AL", "P",
                                  "To", "Qs", "Ht", "c20", "c50", "c80", "c100", "c255", "CNT"};
    return n;
}

std::array<uint16_t, 14> craneWords(const FakeFortObject &o, qint64 t)
{
    // Shifting the scenario time by seed*17 seconds puts each crane at a different point of the
    // lift cycle; t is first folded into 0..99999.
    const QByteArray frame = sim::craneFrame(sim::craneScenario(double(t % 100000) + o.seed * 17.0, o.seed));
    std::array<uint16_t, 14> w{};
    // Words are read little-endian, two bytes each: word k comes from bytes 96+2k and 97+2k of the
    // frame.
    for (int k = 0; k < 14; ++k)
        w[size_t(k)] = uint16_t(uint8_t(frame[96 + 2 * k]) | (uint8_t(frame[97 + 2 * k]) << 8));
    return w;
}

} // namespace

FakeFortMonitor::FakeFortMonitor(QString login, QString password, QObject *parent)
    : QAbstractHttpServer(parent), m_login(std::move(login)), m_password(std::move(password))
{
    m_fleet = {
        {1101, QStringLiteral("КС-55729 №1"), QStringLiteral("ЛИР-90С"), 0, 1, true},
        {1102, QStringLiteral("КС-45717 №2"), QStringLiteral("ЛИР-90С"), 0, 2, true},
        {1103, QStringLiteral("КС-35714 №3"), QStringLiteral("ЛИР-90С"), 300, 3, true},
        {1104, QStringLiteral("МКТ-25 №4"), QStringLiteral("ЛИР-90С"), -1, 4, true},
        {1199, QStringLiteral("Кран другой организации"), QStringLiteral("ЛИР-90С"), 0, 9, false},
    };
}

quint16 FakeFortMonitor::listenLocal(quint16 port)
{
    m_port = listenOnLocalHost(this, port);
    return m_port;
}

qint64 FakeFortMonitor::now() const
{
    // When an injected clock is set, it replaces the wall clock everywhere a time is computed, so
    // tests can move time.
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

const FakeFortObject *FakeFortMonitor::object(qint64 id) const
{
    for (const FakeFortObject &o : m_fleet)
        if (o.id == id)
            return &o;
    return nullptr;
}

qint64 FakeFortMonitor::newestTime(const FakeFortObject &o) const
{
    // Rounds down to the record grid: with now 1000003 and lag 300, t is 999703 and the newest
    // record is at 999700.
    const qint64 t = now() - o.lagSeconds;
    return t - t % kRecordStep;
}

QString FakeFortMonitor::timeText(qint64 utc, int tzHours, bool iso) const
{
    // Adds the zone hours and then formats as UTC, so the text shows wall time in that zone: with
    // tzHours 3, 09:00 UTC is written 12:00:00. The iso flag picks the T separator that
    // getobjectslist uses.
    return QDateTime::fromSecsSinceEpoch(utc + tzHours * 3600, QTimeZone::utc())
        .toString(iso ? QStringLiteral("yyyy-MM-ddThh:mm:ss") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QJsonValue FakeFortMonitor::tokenValue(const FakeFortObject &o, const QString &token, qint64 t)
{
    bool ok = false;
    // The digits after the first letter give the number; a token without a valid number, such as
    // "s" or "sx", gives null.
    const int n = token.mid(1).toInt(&ok);
    if (!ok)
        return QJsonValue::Null;
    if (token.startsWith(QLatin1Char('p'))) {
        // Position depends only on the last digit of the id and never on time: object 1101 sits at
        // 55.76, 37.6225, rounded to six decimals.
        if (n == 1)
            return std::round((55.75 + 0.01 * double(o.id % 10)) * 1e6) / 1e6;
        if (n == 2)
            return std::round((37.6125 + 0.01 * double(o.id % 10)) * 1e6) / 1e6;
        return QJsonValue::Null;
    }
    if (!token.startsWith(QLatin1Char('s')) || n < 1 || n > 23)
        return QJsonValue::Null;
    // s23 is a counter that rises by one each record and wraps after 255; s15 through s22 are
    // always 0.
    if (n == 23)
        return double((t / kRecordStep) % 256);
    if (n >= 15)
        return 0;
    // s1..s14 take word n-1 of the simulated frame; the cases below differ only in sign handling
    // and JSON type.
    const auto w = craneWords(o, t);
    const uint16_t v = w[size_t(n - 1)];
    switch (n) {
    case 6: case 10: case 11: return int(v);                 // KOC, DV, VR: whole 16-bit words
    case 7: case 8: case 9: case 12: return int(v & 0xFF);   // N, ГХ, M, ERR
    case 3: return QString::number(int16_t(v));              // some servers send numbers as text
    case 1: return double(int16_t(v));                       // and some as doubles
    default: return int(int16_t(v));
    }
}

// Answers the paths that handleRequest declined, which are those outside /fake/ and the API
// prefix.
void FakeFortMonitor::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    r.contentType = "text/plain";
    send(socket, r);
}

void FakeFortMonitor::send(QTcpSocket *socket, const Reply &reply)
{
    writeAnswer(socket, reply.status, reply.contentType, reply.body, reply.headers);
}

FakeFortMonitor::Reply FakeFortMonitor::control(const QHttpServerRequest &request)
{
    Reply r;
    r.contentType = "text/plain";
    const QUrlQuery q(request.url());
    // Stats returns early, so reading them leaves the fault and the drop counter untouched.
    if (request.url().path() == QLatin1String("/fake/stats")) {
        r.contentType = "application/json";
        r.body = json(QJsonObject{{QStringLiteral("logins"), m_logins}, {QStringLiteral("failedLogins"), m_failedLogins},
                                  {QStringLiteral("requests"), m_requests}, {QStringLiteral("sessions"), m_sessions.size()}});
        return r;
    }
    // Any other /fake/ path, with or without set, restarts the DropSession poll count, and "after"
    // can change its threshold.
    if (q.hasQueryItem(QStringLiteral("after")))
        m_dropAfter = q.queryItemValue(QStringLiteral("after")).toInt();
    m_pollsSinceFault = 0;
    if (request.url().path() == QLatin1String("/fake/fault") && q.hasQueryItem(QStringLiteral("set"))) {
        bool ok = false;
        const Fault f = faultFromName(q.queryItemValue(QStringLiteral("set")), &ok);
        // An unknown name keeps the current fault and answers 400.
        if (!ok) {
            r.status = 400;
            r.body = "unknown fault";
            return r;
        }
        m_fault = f;
    }
    // The reply names the fault in force after any change.
    r.body = faultName(m_fault).toUtf8();
    return r;
}

bool FakeFortMonitor::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    // Control paths are checked first, so they work under every fault and are not counted in
    // m_requests.
    if (path.startsWith(QLatin1String("/fake/"))) {
        send(socket, control(request));
        return true;
    }
    if (!path.startsWith(kApi))
        return false;
    ++m_requests;
    Reply r;
    switch (m_fault) {
    case Fault::Drop:
        // Aborting on the next event loop pass closes the connection without sending a byte; the
        // socket is the timer's context, so the call is dropped if the socket is destroyed first.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    case Fault::Http500:
        r.status = 500;
        r.body = "Internal Server Error";
        r.contentType = "text/plain";
        break;
    case Fault::HtmlError: {
        r.status = 502;
        r.contentType = "text/html; charset=utf-8";
        r.body = badGatewayPage();
        break;
    }
    case Fault::Huge:
        r.body = "{\"result\":\"Ok\",\"objects\":[{\"name\":\"" + QByteArray(20 * 1024 * 1024, 'a') + "\"}]}";
        break;
    case Fault::BadJson:
        r.body = "{\"result\":\"Ok\",\"objects\":[{\"name\":\"КС-";
        break;
    // Slow, Revoked, DropSession and the switches that mean nothing here all reach answer(); only
    // GET is served.
    default:
        if (request.method() != QHttpServerRequest::Method::Get) {
            r.status = 405;
            r.body = result(QStringLiteral("Error"), QStringLiteral("Method not allowed"));
        } else {
            r = answer(path.mid(kApi.size()), request);
        }
        break;
    }
    if (m_fault == Fault::Slow) {
        // The reply is copied into the lambda, and the QPointer becomes null if the socket is
        // destroyed during the wait, so a late answer is simply not sent.
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(m_slowMs, this, [this, s, r] {
            if (s)
                send(s, r);
        });
    } else {
        send(socket, r);
    }
    return true;
}

FakeFortMonitor::Reply FakeFortMonitor::answer(const QString &method, const QHttpServerRequest &request)
{
    Reply r;
    const QUrlQuery q(request.url());
    auto item = [&](const char *name) { return q.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    const qint64 t = now();
    if (method == QLatin1String("connect")) {
        ++m_logins;
        // Revoked refuses even correct credentials; a refused login is still HTTP 200 with result
        // Error, and the attempt is counted.
        if (m_fault == Fault::Revoked || item("login") != m_login || item("password") != m_password) {
            ++m_failedLogins;
            r.body = result(QStringLiteral("Error"), QStringLiteral("Неверное имя пользователя или пароль"));
            return r;
        }
        // The session id is a random 64-bit number written as 16 zero-padded hex digits and
        // returned in the SessionId header; the cookie is random and is never checked afterwards.
        const QString id = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        bool tzOk = false;
        const int tz = item("timezone").toInt(&tzOk);
        m_sessions.insert(id, Session{tzOk ? tz : 3, t}); // without "timezone" the server's own zone, UTC+3
        r.body = "\"Ok\"";
        r.headers = {{"Set-Cookie", "ASP.NET_SessionId=" + QByteArray::number(QRandomGenerator::global()->generate()) + "; path=/; HttpOnly"},
                     {"SessionId", id.toLatin1()}};
        return r;
    }
    const QString sid = QString::fromLatin1(request.value("SessionId")).trimmed();
    auto it = m_sessions.find(sid);
    // An idle session is removed on lookup: with lastUse 1000 it still works at 1600 and is gone
    // at 1601, when it gets the same 401 as an unknown id.
    if (it != m_sessions.end() && t - it->lastUse > kSessionIdleSeconds) {
        m_sessions.erase(it);
        it = m_sessions.end();
    }
    if (it == m_sessions.end()) {
        r.status = 401;
        r.body = result(QStringLiteral("NotAuthorized"), QStringLiteral("Сессия не найдена"));
        return r;
    }
    // Every authorized call, disconnect included, refreshes the idle timer.
    it->lastUse = t;
    const int tz = it->tzHours;
    if (method == QLatin1String("disconnect")) {
        m_sessions.erase(it);
        r.body = "\"Ok\"";
        return r;
    }
    if (method == QLatin1String("getobjectslist")) {
        QJsonArray objects;
        for (const FakeFortObject &o : m_fleet) {
            if (!o.inAccount)
                continue;
            // The IMEI is 86 followed by the id padded to 13 digits, so 1101 gives
            // 860000000001101; status 0 and a null lastData mark an object that never sent
            // anything.
            objects.append(QJsonObject{{"id", o.id}, {"name", o.name}, {"groupId", 7}, {"IMEI", QStringLiteral("86%1").arg(o.id, 13, 10, QLatin1Char('0'))},
                                       {"status", o.lagSeconds < 0 ? 0 : 1},
                                       {"lat", tokenValue(o, "p1", t)}, {"lon", tokenValue(o, "p2", t)},
                                       {"direction", 90}, {"move", false},
                                       {"lastData", o.lagSeconds < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(timeText(newestTime(o), tz, true))}});
        }
        r.body = json(QJsonObject{{"result", "Ok"}, {"objects", objects}});
        return r;
    }
    bool idOk = false;
    // A missing or non-numeric oid parses to 0, which no object has, so it gets the same answer as
    // an object outside the account.
    const FakeFortObject *o = object(item("oid").toLongLong(&idOk));
    if (!o || !o->inAccount) {
        r.body = result(QStringLiteral("Error"), QStringLiteral("Объект не найден или нет доступа"));
        return r;
    }
    // An object that never sent anything reports the placeholder date here and null sensor values
    // below.
    const QString dt = o->lagSeconds < 0 ? QStringLiteral("0001-01-01 00:00:00") : timeText(newestTime(*o), tz, false);
    if (method == QLatin1String("objectinfo") || method == QLatin1String("fullobjinfo")) {
        QJsonArray sensors;
        // Only the first 14 sensors appear, the ones read from frame words, each valued at the
        // newest record time.
        for (int i = 0; i < 14; ++i)
            sensors.append(QJsonObject{{"name", sensorNames().at(i)},
                                       {"val", o->lagSeconds < 0 ? QJsonValue(QJsonValue::Null) : tokenValue(*o, QStringLiteral("s%1").arg(i + 1), newestTime(*o))}});
        QJsonObject a{{"result", "Ok"}, {"id", o->id}, {"name", o->name}, {"dt", dt}, {"sensors", sensors}};
        if (method == QLatin1String("fullobjinfo"))
            a.insert("properties", QJsonArray{QJsonObject{{"name", "Марка крана"}, {"val", o->name.section(' ', 0, 0)}},
                                              QJsonObject{{"name", "Заводской номер"}, {"val", o->id}},
                                              QJsonObject{{"name", "Ограничитель"}, {"val", o->device}},
                                              QJsonObject{{"name", "Сервисная организация"}, {"val", "ООО \"Кран-Сервис\"; г. Москва"}}});
        r.body = json(a);
        return r;
    }
    if (method == QLatin1String("objsensorslist")) {
        QJsonArray list;
        // Sensors get sids 1..N with pid 0; latitude and longitude follow with sid 0 and pids 1
        // and 2, matching the p1 and p2 tokens.
        for (int i = 0; i < sensorNames().size(); ++i)
            list.append(QJsonObject{{"sid", i + 1}, {"pid", 0}, {"name", sensorNames().at(i)}});
        list.append(QJsonObject{{"sid", 0}, {"pid", 1}, {"name", "Широта"}});
        list.append(QJsonObject{{"sid", 0}, {"pid", 2}, {"name", "Долгота"}});
        r.body = json(QJsonObject{{"result", "Ok"}, {"obj_sensors", list}});
        return r;
    }
    if (method == QLatin1String("objdata")) {
        // The counter grows only on objdata calls while this fault is set, and the equality fires
        // once, when it reaches m_dropAfter. It clears this request's own session too, yet the
        // request is still answered because the zone was already copied.
        if (m_fault == Fault::DropSession && ++m_pollsSinceFault == m_dropAfter)
            m_sessions.clear(); // a server restart: every session is gone from now on
        auto parse = [&](const char *name, qint64 *out) {
            const QDateTime d = QDateTime::fromString(item(name), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!d.isValid())
                return false;
            *out = QDateTime(d.date(), d.time(), QTimeZone::utc()).toSecsSinceEpoch() - tz * 3600;
            return true;
        };
        qint64 from = 0, to = 0;
        if (!parse("from", &from) || !parse("to", &to) || to < from) {
            r.body = result(QStringLiteral("Error"), QStringLiteral("Неверный период"));
            return r;
        }
        // The limit counts whole steps: a span of 200000 s is 40000 steps and passes, while 200005
        // s is 40001 steps and is refused.
        if ((to - from) / kRecordStep > kMaxRecords) {
            r.body = result(QStringLiteral("Error"), QStringLiteral("Слишком большой период"));
            return r;
        }
        const QStringList tokens = item("slist").split(QLatin1Char(','), Qt::SkipEmptyParts);
        QJsonArray records;
        if (o->lagSeconds >= 0) {
            const qint64 last = qMin(to, newestTime(*o));
            // Starts at the first multiple of five not before from, so from 12 starts at 15 and
            // from 10 at 10. It stops at whichever is earlier, to or the newest record, so a
            // stopped object gives nothing after its last record.
            for (qint64 s = from + (kRecordStep - from % kRecordStep) % kRecordStep; s <= last; s += kRecordStep) {
                // Each record is an array: the time text, then one value per slist token in
                // request order, with null for tokens that name nothing.
                QJsonArray rec{timeText(s, tz, false)};
                for (const QString &tok : tokens)
                    rec.append(tokenValue(*o, tok.trimmed(), s));
                records.append(rec);
            }
        }
        r.body = json(QJsonObject{{"result", "Ok"}, {"obj_data", QJsonObject{{"records", records}}}});
        return r;
    }
    if (method == QLatin1String("track")) {
        r.body = json(QJsonObject{{"result", "Ok"}, {"track", QJsonArray{}}});
        return r;
    }
    // Any other method name answers 404 with result Error.
    r.status = 404;
    r.body = result(QStringLiteral("Error"), QStringLiteral("Метод не найден"));
    return r;
}

} // namespace vnt::fake
