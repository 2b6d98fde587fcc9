#include "fakeglonass.h"
#include "fakecommon.h"

#include "link/terminalprotocol.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

namespace vnt::fake {

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Formats whole-second UTC time with a trailing "Z"; parseIso reads this form back.
QString iso(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QStringLiteral("Z");
}

// Accepts text with or without a trailing "Z" and drops any fractional seconds. The remaining
// fields are taken as UTC. Any other text gives -1, which callers treat as an invalid time.
qint64 parseIso(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('Z')))
        t.chop(1);
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot > 0)
        t = t.left(dot);
    QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!d.isValid())
        return -1;
    d.setTimeSpec(Qt::UTC);
    return d.toSecsSinceEpoch();
}

// Numbers are truncated toward zero, and strings may carry surrounding spaces. Anything else gives
// -1, which matches no vehicle here.
qint64 idOf(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    return ok ? id : -1;
}

// QJsonDocument holds only arrays and objects, so a bare value is wrapped in a one-element array
// and the brackets are cut off. A command id c1 comes out as "c1", quotes included.
QByteArray json(const QJsonValue &v)
{
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    // A bare value (a quoted string): the document form of a one-element array, unwrapped.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

} // namespace

FakeGlonass::FakeGlonass(QString login, QString password, QObject *parent)
    : QAbstractHttpServer(parent), m_login(std::move(login)), m_password(std::move(password)), m_started(nowMs())
{
    m_fleet = {
        {800000101, QStringLiteral("КС-45717 №1"), QStringLiteral("ЛИР-90С"), 5, true, 11},
        {800000102, QStringLiteral("КС-55713 №2"), QStringLiteral("ЛИР-90С"), 3 * 3600, true, 12},
        {800000201, QStringLiteral("КамАЗ ЗКТ №3"), QStringLiteral("ЗКТ"), 5, true, 21},
        {800000301, QStringLiteral("Новый кран"), QStringLiteral("ЛИР-90С"), -1, true, 31},
        {800000999, QStringLiteral("Кран другой организации"), QStringLiteral("ЛИР-90С"), 5, false, 99},
    };
}

quint16 FakeGlonass::listenLocal(quint16 port)
{
    m_port = listenOnLocalHost(this, port);
    return m_port;
}

QStringList FakeGlonass::listedIds() const
{
    QStringList ids;
    for (const FakeVehicle &v : m_fleet)
        if (v.listed)
            ids << QString::number(v.id);
    return ids;
}

// Unlisted vehicles are still returned, but each such lookup increments m_unlisted. stats()
// reports it as unlistedRequests, so a test can see a client touching a vehicle it was never
// given.
const FakeVehicle *FakeGlonass::vehicle(qint64 id)
{
    for (const FakeVehicle &v : m_fleet) {
        if (v.id == id) {
            if (!v.listed)
                ++m_unlisted;
            return &v;
        }
    }
    return nullptr;
}

qint64 FakeGlonass::newestTime(const FakeVehicle &v) const
{
    // -1 means the vehicle has no messages. Otherwise the time is rounded down to the message
    // step.
    if (v.lagSeconds < 0)
        return -1;
    const qint64 t = QDateTime::currentSecsSinceEpoch() - v.lagSeconds;
    return t - t % kMessageStep;
}

double FakeGlonass::zktSeconds(qint64 t) const
{
    // The ZKT simulator sees seconds into the UTC day, so its behaviour repeats every 86400 s.
    return double(t % 86400);
}

QJsonObject FakeGlonass::message(const FakeVehicle &v, qint64 t) const
{
    QJsonObject p;
    // ZKT vehicles report three simulator values. All other vehicles borrow the Wialon fake's
    // parameters for the same id, seed and lag: user_2u_1..14 become UserValue17..30, and
    // user_4u_15 becomes UserValue46.
    if (v.model == QStringLiteral("ЗКТ")) {
        const sim::ZktSample s = m_unit.sample(zktSeconds(t), v.seed);
        p.insert(QStringLiteral("flex_fuel1"), int(s.level));
        p.insert(QStringLiteral("fuel_temp101"), int(s.status));
        p.insert(QStringLiteral("Freq485_1"), int(s.threshold));
    } else {
        FakeUnit u;
        u.id = v.id;
        u.seed = v.seed;
        u.lagSeconds = v.lagSeconds;
        const QJsonObject wp = FakeWialon::message(u, t).value(QStringLiteral("p")).toObject();
        for (int k = 1; k <= 14; ++k)
            p.insert(QStringLiteral("UserValue%1").arg(16 + k), wp.value(QStringLiteral("user_2u_%1").arg(k)));
        for (int k = 32; k <= 39; ++k)
            p.insert(QStringLiteral("UserValue%1").arg(k), int((t / 60) % 1000) + k);
        p.insert(QStringLiteral("UserValue46"), wp.value(QStringLiteral("user_4u_15")));
        p.insert(QStringLiteral("UserValue31"), 7); // a value the station does not read
    }
    p.insert(QStringLiteral("pwr_ext"), 27.4);
    // serverTime is always one second after deviceTime. Coordinates shift by 0.01 degree per last
    // digit of the id.
    return {{QStringLiteral("serverTime"), iso(t + 1)},
            {QStringLiteral("deviceTime"), iso(t)},
            {QStringLiteral("latitude"), 55.75 + 0.01 * double(v.id % 10)},
            {QStringLiteral("longitude"), 37.6125 + 0.01 * double(v.id % 10)},
            {QStringLiteral("speed"), v.model == QStringLiteral("ЗКТ") ? 18.5 : 0},
            {QStringLiteral("altitude"), 150},
            {QStringLiteral("course"), 90},
            {QStringLiteral("parameters"), p}};
}

QJsonArray FakeGlonass::messages(const FakeVehicle &v, qint64 from, qint64 to) const
{
    QJsonArray out;
    const qint64 newest = newestTime(v);
    if (newest < 0)
        return out;
    // Both ends snap to the step grid using a modulo that stays non-negative for negative times.
    // With a step of 10, to = 1007 gives last = 1000 and from = 1003 gives first = 1010. Only the
    // newest kMaxMessages are kept, and a from after last gives an empty array.
    qint64 last = qMin(to, newest);
    last -= ((last % kMessageStep) + kMessageStep) % kMessageStep;
    qint64 first = from + (kMessageStep - ((from % kMessageStep) + kMessageStep) % kMessageStep) % kMessageStep;
    first = qMax(first, last - qint64(kMaxMessages - 1) * kMessageStep);
    for (qint64 t = first; t <= last; t += kMessageStep)
        out.append(message(v, t));
    return out;
}

void FakeGlonass::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    r.contentType = "text/plain";
    send(socket, r);
}

void FakeGlonass::send(QTcpSocket *socket, const Reply &reply)
{
    writeAnswer(socket, reply.status, reply.contentType, reply.body, reply.headers);
}

bool FakeGlonass::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/fake/"))) {
        send(socket, control(request));
        return true;
    }
    const QString prefix = QStringLiteral("/api/v3/");
    // The prefix match ignores case; answer() lowercases the rest of the path.
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    // The request is counted before the rate check, so refused requests also appear in "requests".
    ++m_requests;
    const qint64 now = nowMs();
    // Two API requests closer than kMinGapMs get a 429 with "Retry-After: 1". The time is stored
    // even for a refused request, so a client that keeps retrying too early keeps being refused.
    const bool tooFast = m_lastRequestMs > 0 && now - m_lastRequestMs < kMinGapMs;
    m_lastRequestMs = now;
    if (tooFast) {
        ++m_tooFast;
        Reply r;
        r.status = 429;
        r.contentType = "text/plain; charset=utf-8";
        r.body = QStringLiteral("Превышена частота запросов: не чаще одного в секунду").toUtf8();
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        send(socket, r);
        return true;
    }
    // These faults replace the answer entirely. BadJson and Slow are applied after answer() below,
    // while Revoked and DropSession act inside it.
    switch (m_fault) {
    case Fault::Drop:
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    case Fault::Http500: {
        Reply r;
        r.status = 500;
        r.contentType = "text/plain";
        r.body = "Internal Server Error";
        send(socket, r);
        return true;
    }
    case Fault::HtmlError: {
        Reply r;
        r.status = 502;
        r.contentType = "text/html; charset=utf-8";
        r.body = badGatewayPage();
        send(socket, r);
        return true;
    }
    case Fault::Huge: {
        Reply r;
        r.body = "[\"" + QByteArray(20 * 1024 * 1024, 'a') + "\"]";
        send(socket, r);
        return true;
    }
    default:
        break;
    }
    QByteArray method = "GET";
    if (request.method() == QHttpServerRequest::Method::Post)
        method = "POST";
    Reply r = answer(method, path.mid(prefix.size()), request.body(), request.value("X-Auth"));
    // BadJson halves only successful bodies, so error replies stay readable.
    if (m_fault == Fault::BadJson && r.status == 200)
        r.body = r.body.left(r.body.size() / 2);
    // The delayed send copies the reply into the timer. The QPointer skips the write if the socket
    // is gone by then.
    if (m_fault == Fault::Slow) {
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(m_slowMs, this, [this, s, r] {
            if (s)
                send(s, r);
        });
        return true;
    }
    send(socket, r);
    return true;
}

// Dispatches on the lowercased resource and HTTP method. Errors are plain-text bodies with a 4xx
// status, built through fail, which fills r and returns a copy of it.
FakeGlonass::Reply FakeGlonass::answer(const QByteArray &method, const QString &resource, const QByteArray &body,
                                       const QByteArray &token)
{
    Reply r;
    auto fail = [&](int status, const QString &text) {
        r.status = status;
        r.contentType = "text/plain; charset=utf-8";
        r.body = text.toUtf8();
        return r;
    };
    QJsonParseError pe;
    // A body that is not valid JSON gives a null document. Below, it reads as an empty object, or
    // fails the array and object checks.
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    const QString res = resource.toLower();

    if (res == QLatin1String("auth/login")) {
        ++m_logins;
        const QJsonObject o = doc.object();
        // Login needs POST plus the exact login and password from the JSON body. Each failure is
        // timestamped for the per-minute count in stats().
        if (m_fault == Fault::Revoked || method != "POST" || o.value(QStringLiteral("login")).toString() != m_login ||
            o.value(QStringLiteral("password")).toString() != m_password) {
            ++m_failedLogins;
            m_failedLoginTimes.append(nowMs());
            return fail(401, QStringLiteral("Неверный логин или пароль"));
        }
        // The token is a random 64-bit and a random 32-bit number in hex, joined by "-". Its
        // expiry, in milliseconds, lies m_tokenLife seconds ahead.
        const QByteArray t = QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "-" +
                             QByteArray::number(QRandomGenerator::global()->generate(), 16);
        m_tokens.insert(t, nowMs() + qint64(m_tokenLife) * 1000);
        r.body = json(QJsonObject{{QStringLiteral("AuthId"), QString::fromLatin1(t)}, {QStringLiteral("User"), m_login}});
        return r;
    }
    // Every other request needs a live token.
    const qint64 expiry = m_tokens.value(token, 0);
    if (expiry == 0 || expiry < nowMs()) {
        if (expiry != 0) {
            ++m_expired;
            m_tokens.remove(token);
        }
        return fail(401, QStringLiteral("Unauthorized"));
    }
    // Tokens slide: any authorised request pushes the expiry another m_tokenLife seconds ahead.
    m_tokens[token] = nowMs() + qint64(m_tokenLife) * 1000; // every request extends the token

    // auth/check answers 200 with an empty body.
    if (res == QLatin1String("auth/check"))
        return r;
    // Ids that match no vehicle are skipped without error. "state" is 0 when there are no
    // messages, 3 when the lag exceeds 600 s, and 4 otherwise. The GUID carries the id zero-padded
    // to 12 digits in its last group.
    if (res == QLatin1String("vehicles/getlastdata") && method == "POST") {
        if (!doc.isArray())
            return fail(400, QStringLiteral("Ожидается массив идентификаторов"));
        QJsonArray out;
        for (const QJsonValue &idv : doc.array()) {
            const FakeVehicle *v = vehicle(idOf(idv));
            if (!v)
                continue;
            const qint64 t = newestTime(*v);
            QJsonObject o{{QStringLiteral("vehicleId"), double(v->id)},
                          {QStringLiteral("vehicleGuid"), QStringLiteral("00000000-0000-0000-0000-%1").arg(v->id, 12, 10, QLatin1Char('0'))},
                          {QStringLiteral("vehicleNumber"), v->name},
                          {QStringLiteral("state"), t < 0 ? 0 : v->lagSeconds > 600 ? 3 : 4},
                          {QStringLiteral("speed"), 0}};
            o.insert(QStringLiteral("recordTime"), t < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(iso(t)));
            o.insert(QStringLiteral("receiveTime"), t < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(iso(t + 1)));
            out.append(o);
        }
        r.body = json(out);
        return r;
    }
    // Without "vehicleId", every fleet vehicle is listed, unlisted ones included and counted. With
    // it, only the vehicle of that id is listed.
    if (res == QLatin1String("vehicles/find") && method == "POST") {
        if (!doc.isObject())
            return fail(400, QStringLiteral("Ожидается объект фильтра"));
        const QJsonValue want = doc.object().value(QStringLiteral("vehicleId"));
        QJsonArray out;
        for (const FakeVehicle &v : m_fleet) {
            if (!want.isUndefined() && idOf(want) != v.id)
                continue;
            if (!v.listed)
                ++m_unlisted;
            out.append(QJsonObject{{QStringLiteral("vehicleId"), double(v.id)},
                                   {QStringLiteral("name"), v.name},
                                   {QStringLiteral("imei"), QString::number(860000000000000 + v.id)},
                                   {QStringLiteral("modelName"), v.model},
                                   {QStringLiteral("deviceTypeName"), QStringLiteral("NTC")}});
        }
        r.body = json(out);
        return r;
    }
    if (res == QLatin1String("terminalmessages") && method == "POST") {
        const QJsonObject o = doc.object();
        const FakeVehicle *v = vehicle(idOf(o.value(QStringLiteral("vehicleId"))));
        if (!v)
            return fail(404, QStringLiteral("Объект не найден"));
        const qint64 from = parseIso(o.value(QStringLiteral("from")).toString());
        const qint64 to = parseIso(o.value(QStringLiteral("to")).toString());
        // Unparsable or reversed periods get 400. Equal ends are accepted and give at most one
        // message.
        if (from < 0 || to < 0 || to < from)
            return fail(400, QStringLiteral("Неверный период"));
        // Polls here are counted from the last control call. On the m_dropAfter-th poll, every
        // token is cleared and the fault resets. This poll was already authorised, so it still
        // gets its messages; the next request gets 401.
        if (m_fault == Fault::DropSession && ++m_pollsSinceFault >= m_dropAfter) {
            m_tokens.clear(); // a server restart: every token is gone, once
            m_fault = Fault::None;
        }
        r.body = json(QJsonObject{{QStringLiteral("messages"), messages(*v, from, to)}});
        return r;
    }
    if (res == QLatin1String("vehicles/cmd/create") && method == "POST") {
        const QJsonObject o = doc.object();
        const FakeVehicle *v = vehicle(idOf(o.value(QStringLiteral("id"))));
        const QString text = o.value(QStringLiteral("command")).toString();
        if (!v || text.isEmpty())
            return fail(400, QStringLiteral("Неверная команда"));
        Command c;
        c.vehicleId = v->id;
        // An answer becomes readable 2500 ms after the command is created.
        c.readyAtMs = nowMs() + 2500;
        // Only ZKT vehicles get a real answer. The text must parse to a frame of at least 4 bytes
        // whose size matches busFrameLength of byte 2 and whose CRC-8 checks. Every other command
        // completes with an empty answer.
        if (v->model == QStringLiteral("ЗКТ")) {
            const auto frame = sim::frameFromCommandText(text);
            if (frame && frame->size() >= 4 && sim::busFrameLength(uint8_t(frame->at(2))) == frame->size() && crc8MaximValid(*frame)) {
                const QByteArray reply = m_unit.handleFrame(*frame, zktSeconds(QDateTime::currentSecsSinceEpoch()), v->seed);
                if (!reply.isEmpty())
                    c.answer = sim::answerText(reply);
            }
        }
        ++m_commandsMade;
        // Ids run "c1", "c2", … in creation order, and commands stay in m_commands for the life of
        // this object.
        const QString id = QStringLiteral("c%1").arg(++m_commandCounter);
        m_commands.insert(id, c);
        r.body = json(QJsonValue(id));
        return r;
    }
    // This test must come before the generic vehicles/ GET below, which would read "cmd" as an id
    // and answer 404. The id is taken from the original-case resource: section 2 of
    // "vehicles/cmd/c3/answer" is "c3".
    if (res.startsWith(QLatin1String("vehicles/cmd/")) && res.endsWith(QLatin1String("/answer")) && method == "GET") {
        const QString id = resource.section(QLatin1Char('/'), 2, 2);
        if (!m_commands.contains(id))
            return fail(404, QStringLiteral("Команда не найдена"));
        const Command &c = m_commands[id];
        // Before readyAtMs the answer is an empty string, so clients poll until it changes.
        r.body = json(QJsonValue(nowMs() >= c.readyAtMs ? c.answer : QString()));
        return r;
    }
    if (res.startsWith(QLatin1String("vehicles/")) && method == "GET") {
        bool ok = false;
        // The id is the second path segment; a non-numeric or unknown id gives 404.
        const qint64 id = resource.section(QLatin1Char('/'), 1, 1).toLongLong(&ok);
        const FakeVehicle *v = ok ? vehicle(id) : nullptr;
        if (!v)
            return fail(404, QStringLiteral("Объект не найден"));
        QJsonArray fields;
        // Field ids count up from 1 in the order the fields are added.
        auto field = [&](const QString &name, const QJsonValue &value) {
            fields.append(QJsonObject{{QStringLiteral("id"), QString::number(fields.size() + 1)},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("value"), value},
                                      {QStringLiteral("forTooltip"), false}});
        };
        if (v->model == QStringLiteral("ЗКТ")) {
            field(QStringLiteral("1.1 Тип устройства"), QStringLiteral("ЗКТ-1"));
            field(QStringLiteral("1.2 Заводской номер"), QString::number(m_unit.serial()));
        } else {
            field(QStringLiteral("1.1 Ограничитель"), v->model);
            field(QStringLiteral("1.2 Заводской номер"), QString::number(v->id % 100000));
            field(QStringLiteral("2.1 Организация"), QStringLiteral("ООО \"Кран-Сервис\""));
        }
        r.body = json(QJsonObject{{QStringLiteral("vehicleId"), double(v->id)},
                                  {QStringLiteral("name"), v->name},
                                  {QStringLiteral("modelName"), v->model},
                                  {QStringLiteral("customFields"), fields}});
        return r;
    }
    return fail(404, QStringLiteral("Нет такого метода: ") + resource);
}

// /fake/stats returns at once. For every other /fake/ call, "after" and "token-life" are applied
// and the DropSession poll count resets, even when the fault name turns out unknown and gets 400.
FakeGlonass::Reply FakeGlonass::control(const QHttpServerRequest &request)
{
    Reply r;
    r.contentType = "text/plain";
    const QUrlQuery q(request.url());
    if (request.url().path() == QLatin1String("/fake/stats"))
        return stats();
    if (q.hasQueryItem(QStringLiteral("after")))
        m_dropAfter = q.queryItemValue(QStringLiteral("after")).toInt();
    if (q.hasQueryItem(QStringLiteral("token-life")))
        m_tokenLife = q.queryItemValue(QStringLiteral("token-life")).toInt();
    m_pollsSinceFault = 0;
    if (request.url().path() == QLatin1String("/fake/fault") && q.hasQueryItem(QStringLiteral("set"))) {
        bool ok = false;
        const Fault f = faultFromName(q.queryItemValue(QStringLiteral("set")), &ok);
        if (!ok) {
            r.status = 400;
            r.body = "unknown fault";
            return r;
        }
        m_fault = f;
    }
    r.body = faultName(m_fault).toUtf8();
    return r;
}

FakeGlonass::Reply FakeGlonass::stats() const
{
    Reply r;
    // Only failed logins from the last 60 s count toward failedLoginsLastMinute. "unitSettings" is
    // the ZKT simulator's current settings text.
    const qint64 minuteAgo = nowMs() - 60000;
    int lastMinute = 0;
    for (qint64 t : m_failedLoginTimes)
        lastMinute += t >= minuteAgo ? 1 : 0;
    r.body = json(QJsonObject{{QStringLiteral("logins"), m_logins},
                              {QStringLiteral("failedLogins"), m_failedLogins},
                              {QStringLiteral("failedLoginsLastMinute"), lastMinute},
                              {QStringLiteral("requests"), m_requests},
                              {QStringLiteral("tooFast"), m_tooFast},
                              {QStringLiteral("unlistedRequests"), m_unlisted},
                              {QStringLiteral("expiredTokens"), m_expired},
                              {QStringLiteral("commands"), m_commandsMade},
                              {QStringLiteral("unitSettings"), m_unit.settingsText()}});
    return r;
}

} // namespace vnt::fake
