/*
 * Imitates the Wialon ajax endpoint for tests: each POST to /wialon/ajax.html carries a form with
 * svc, params (a JSON object) and sid, and answer() dispatches on svc using a session map keyed by
 * the eid that token/login hands out. Unit messages and report tables are built on demand from the
 * crane device simulator, so nothing is stored except sessions, counters and the fault settings. A
 * report must go through exec_report, at least two get_report_status calls, apply_report_result
 * and then export_result, in that order. Paths under /fake/ set the fault switches and read the
 * counters, and the active fault can replace, delay or cut off any ajax reply.
 */
#include "fakewialon.h"
#include "fakecommon.h"

#include "link/devicesim.h"
#include "services/requestform.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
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

// The only resource ID that exec_report accepts, and the ID reported for the single avl_resource
// item.
constexpr qint64 kResourceId = 20001;
constexpr qint64 kUserId = 50935;

// Report templates of that resource: exec_report rejects any ID not listed here, and exportTable
// produces rows only for the first three names.
const QList<QPair<qint64, QString>> &templates()
{
    static const QList<QPair<qint64, QString>> t = {
        {1, QStringLiteral("Э90С.Произвольные поля")},
        {2, QStringLiteral("Э90С.События")},
        {3, QStringLiteral("Э90С.Трассировка сообщений")},
        {4, QStringLiteral("ЛИР-90 (КОНТРОЛЬ)")},
        {5, QStringLiteral("ЛИР-90 (Сводный)")},
    };
    return t;
}

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray json(const QJsonArray &a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }
// Gives {"error":N}; 0 is the success answer of core/logout and report/cleanup_result.
QByteArray errorBody(int code) { return QByteArrayLiteral("{\"error\":") + QByteArray::number(code) + '}'; }

// Fixed UTC+3 with no daylight saving: the time is shifted by three hours and then formatted as
// UTC, so t = 0 gives "01.01.1970 03:00:00".
QString moscowTime(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t + 3 * 3600, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Takes the simulator frame for a moment and reads 14 little-endian 16-bit words from bytes 96 to
// 123. The scenario time is t modulo 100000 plus seed × 17, so units with different seeds are at
// different points of the cycle; e.g. seed 2 at t = 100005 gives 5 + 34 = 39.
std::array<uint16_t, 14> craneWords(const FakeUnit &u, qint64 t)
{
    const QByteArray frame = sim::craneFrame(sim::craneScenario(double(t % 100000) + u.seed * 17.0, u.seed));
    std::array<uint16_t, 14> w{};
    for (int k = 0; k < 14; ++k)
        w[size_t(k)] = uint16_t(uint8_t(frame[96 + 2 * k]) | (uint8_t(frame[97 + 2 * k]) << 8));
    return w;
}

} // namespace

// An unknown name gives Fault::None and sets *ok to false; ok may be null when the caller needs no
// check.
Fault faultFromName(const QString &name, bool *ok)
{
    static const QHash<QString, Fault> names = {
        {QStringLiteral("none"), Fault::None},         {QStringLiteral("slow"), Fault::Slow},
        {QStringLiteral("http500"), Fault::Http500},   {QStringLiteral("badjson"), Fault::BadJson},
        {QStringLiteral("drop"), Fault::Drop},         {QStringLiteral("never-ready"), Fault::NeverReady},
        {QStringLiteral("revoked"), Fault::Revoked},   {QStringLiteral("drop-session"), Fault::DropSession},
        {QStringLiteral("redirect"), Fault::Redirect}, {QStringLiteral("cd-name"), Fault::CdName},
        {QStringLiteral("html-error"), Fault::HtmlError}, {QStringLiteral("huge"), Fault::Huge},
    };
    if (ok)
        *ok = names.contains(name);
    return names.value(name, Fault::None);
}

// The reverse of faultFromName; None and any value without a case come back as "none".
QString faultName(Fault f)
{
    switch (f) {
    case Fault::Slow: return QStringLiteral("slow");
    case Fault::Http500: return QStringLiteral("http500");
    case Fault::BadJson: return QStringLiteral("badjson");
    case Fault::Drop: return QStringLiteral("drop");
    case Fault::NeverReady: return QStringLiteral("never-ready");
    case Fault::Revoked: return QStringLiteral("revoked");
    case Fault::DropSession: return QStringLiteral("drop-session");
    case Fault::Redirect: return QStringLiteral("redirect");
    case Fault::CdName: return QStringLiteral("cd-name");
    case Fault::HtmlError: return QStringLiteral("html-error");
    case Fault::Huge: return QStringLiteral("huge");
    default: return QStringLiteral("none");
    }
}

// Five units with IDs 10001 to 10005; the fourth value is the lag behind now, so 10003 and 10004
// are behind by 300 s and by over three days, and 10005 has a negative lag, meaning it never sent
// a message.
FakeWialon::FakeWialon(QString token, QObject *parent) : QAbstractHttpServer(parent), m_token(std::move(token))
{
    m_fleet = {
        {10001, QStringLiteral("КС-55729 №1"), QStringLiteral("ЛИР-90С"), 0, 1},
        {10002, QStringLiteral("КС-45717 №2"), QStringLiteral("ОГ-2С"), 0, 2},
        {10003, QStringLiteral("КС-35714 №3"), QStringLiteral("ЛИР-90С"), 300, 3},
        {10004, QStringLiteral("КС-3577 №4"), QStringLiteral("ЛИР-90С"), 3 * 86400 + 1234, 4},
        {10005, QStringLiteral("МКТ-25 №5"), QStringLiteral("ОГ-2С"), -1, 5},
    };
}

quint16 FakeWialon::listenLocal(quint16 port)
{
    // Port 0 lets the system pick a free port; the port actually bound is kept for port().
    m_port = listenOnLocalHost(this, port);
    return m_port;
}

qint64 FakeWialon::now() const
{
    // A clock function, when set, replaces wall-clock seconds, which lets tests pin every time the
    // fake reports.
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Linear search; the pointer points into m_fleet and stays valid only while the list is not
// changed.
const FakeUnit *FakeWialon::unit(qint64 id) const
{
    for (const FakeUnit &u : m_fleet)
        if (u.id == id)
            return &u;
    return nullptr;
}

// Rounds now − lag down to a multiple of the message step; with a 10 s step, now = 1000007 and lag
// 300 give 999707 and then 999700. A negative lag is not handled here, so callers check it first.
qint64 FakeWialon::newestTime(const FakeUnit &u) const
{
    const qint64 t = now() - u.lagSeconds;
    return t - t % kMessageStep;
}

// Returns an empty string for an unknown ID, which exec_report treats as an invalid template.
QString FakeWialon::templateName(qint64 id) const
{
    for (const auto &t : templates())
        if (t.first == id)
            return t.second;
    return {};
}

// Builds one message at time t: the 14 crane words go into parameters user_2u_1 to user_2u_14, and
// the power, GSM, input and output values are the same for every message.
QJsonObject FakeWialon::message(const FakeUnit &u, qint64 t)
{
    const auto w = craneWords(u, t);
    QJsonObject p;
    for (int k = 0; k < 14; ++k)
        p.insert(QStringLiteral("user_2u_%1").arg(k + 1), int(w[size_t(k)]));
    // Counts message steps since the epoch and wraps at 65536, as a 16-bit counter would.
    p.insert(QStringLiteral("user_4u_15"), int((t / kMessageStep) % 65536));
    p.insert(QStringLiteral("pwr_ext"), 27.4);
    p.insert(QStringLiteral("pwr_int"), 4.1);
    p.insert(QStringLiteral("gsm"), 4);
    p.insert(QStringLiteral("hdop"), 0.8);
    for (int i = 1; i <= 8; ++i)
        p.insert(QStringLiteral("in%1").arg(i), i % 2);
    for (int i = 1; i <= 4; ++i)
        p.insert(QStringLiteral("out%1").arg(i), 0);
    for (int i = 1; i <= 8; ++i)
        p.insert(QStringLiteral("adc%1").arg(i), 0.1 * i);
    for (int i = 1; i <= 12; ++i)
        p.insert(QStringLiteral("param%1").arg(i), i);
    // Each unit sits 0.01° north and east per last digit of its ID, so unit 10003 is at 55.78,
    // 37.6425; rounding to six decimals keeps binary noise out of the JSON.
    QJsonObject pos{{QStringLiteral("y"), std::round((55.75 + 0.01 * double(u.id % 10)) * 1e6) / 1e6},
                    {QStringLiteral("x"), std::round((37.6125 + 0.01 * double(u.id % 10)) * 1e6) / 1e6},
                    {QStringLiteral("z"), 150},
                    {QStringLiteral("s"), 0},
                    {QStringLiteral("c"), 0},
                    {QStringLiteral("sc"), 12}};
    return {{QStringLiteral("t"), t}, {QStringLiteral("f"), 1},  {QStringLiteral("tp"), QStringLiteral("ud")},
            {QStringLiteral("pos"), pos}, {QStringLiteral("i"), 0}, {QStringLiteral("o"), 0},
            {QStringLiteral("lc"), 0},    {QStringLiteral("p"), p}};
}

void FakeWialon::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    r.contentType = "text/plain";
    send(socket, r);
}

// Control paths are served first, so they work under any fault and are not counted as requests.
// Returning false for any other path lets the base server fall back to missingHandler.
bool FakeWialon::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/fake/"))) {
        send(socket, control(request));
        return true;
    }
    if (path != QLatin1String("/wialon/ajax.html"))
        return false;
    // Counts every ajax request, including those a fault answers.
    ++m_requests;

    // These faults answer before the form is parsed; Slow, Revoked, NeverReady, DropSession and
    // CdName act later, inside the normal flow.
    switch (m_fault) {
    case Fault::Redirect: {
        // The second listener is started lazily on the first redirected request; if it cannot
        // bind, the client gets a plain 500 instead.
        if (!m_other && !listenOther()) {
            Reply r;
            r.status = 500;
            send(socket, r);
            return true;
        }
        Reply r;
        // 307 makes a client repeat the same POST with its body at the Location, which points at
        // the listener that only counts and refuses.
        r.status = 307;
        r.contentType = "text/plain";
        r.headers.append({"Location", "http://127.0.0.1:" + QByteArray::number(m_other->serverPort()) + "/wialon/ajax.html"});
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
        // A valid JSON object of about 20 MiB, for testing how a client limits reply size.
        r.body = "{\"eid\":\"" + QByteArray(20 * 1024 * 1024, 'a') + "\"}";
        send(socket, r);
        return true;
    }
    case Fault::Drop:
        // The abort is deferred to the event loop and tied to the socket as context, so the
        // connection closes without any reply bytes and the call is skipped if the socket is gone
        // first.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    case Fault::Http500: {
        Reply r;
        r.status = 500;
        r.body = "Internal Server Error";
        r.contentType = "text/plain";
        send(socket, r);
        return true;
    }
    case Fault::BadJson: {
        Reply r;
        // Cut off in the middle of a string, so the body is not parseable JSON.
        r.body = "{\"items\":[{\"nm\":\"КС-";
        send(socket, r);
        return true;
    }
    default:
        break;
    }

    QString svc, params, sid;
    // Only POST form bodies are read; any other method leaves svc empty and gets error 2. The
    // session may come as sid or as ssid.
    if (request.method() == QHttpServerRequest::Method::Post) {
        for (const auto &f : parseFormBody(request.body())) {
            if (f.first == QLatin1String("svc")) svc = f.second;
            else if (f.first == QLatin1String("params")) params = f.second;
            else if (f.first == QLatin1String("sid") || f.first == QLatin1String("ssid")) sid = f.second;
        }
    }
    Reply r;
    // Error 2 means no service named; error 4 means params is not a JSON object.
    if (svc.isEmpty()) {
        r.body = errorBody(2);
    } else {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8(), &err);
        if (!doc.isObject())
            r.body = errorBody(4);
        else
            r = answer(svc, doc.object(), sid);
    }
    // The reply, and any state change it made, is computed now and only sent after m_slowMs. The
    // QPointer drops the send if the client has closed and the socket was deleted meanwhile.
    if (m_fault == Fault::Slow) {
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

// Returns false with m_other back at null when no port can be bound, so a later redirect tries
// again.
bool FakeWialon::listenOther()
{
    // Another origin on this computer: whatever reaches it is counted and refused.
    m_other = new QTcpServer(this);
    if (!m_other->listen(QHostAddress::LocalHost, 0)) {
        delete m_other;
        m_other = nullptr;
        return false;
    }
    connect(m_other, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_other->nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Only the first data from a connection is counted and answered, however many
                // reads follow.
                if (s->property("counted").toBool())
                    return;
                s->setProperty("counted", true);
                ++m_otherOriginRequests;
                s->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
            // Each accepted socket deletes itself once the peer disconnects.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

FakeWialon::Reply FakeWialon::stats() const
{
    // Failed logins within the last minute are what a real service would block an address for.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int lastMinute = 0;
    // Counts the failure stamps younger than 60000 ms; the bool from the comparison adds 0 or 1.
    for (qint64 t : m_failedLoginTimes)
        lastMinute += now - t < 60000;
    Reply r;
    r.body = json(QJsonObject{{QStringLiteral("logins"), m_logins}, {QStringLiteral("failedLogins"), m_failedLogins},
                              {QStringLiteral("failedLoginsLastMinute"), lastMinute}, {QStringLiteral("requests"), m_requests},
                              {QStringLiteral("sessions"), m_sessions.size()},
                              {QStringLiteral("otherOriginRequests"), m_otherOriginRequests}});
    return r;
}

// /fake/stats only reads counters. Any other /fake/ path applies the after and name query items
// and restarts the poll count, and /fake/fault?set=<name> also switches the fault. The body is the
// name of the fault now in force.
FakeWialon::Reply FakeWialon::control(const QHttpServerRequest &request)
{
    Reply r;
    r.contentType = "text/plain";
    const QUrlQuery q(request.url());
    if (request.url().path() == QLatin1String("/fake/stats"))
        return stats();
    if (q.hasQueryItem(QStringLiteral("after")))
        m_dropAfter = q.queryItemValue(QStringLiteral("after")).toInt();
    if (q.hasQueryItem(QStringLiteral("name")))
        m_cdName = q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    // With after=2 under drop-session, the first two qualifying polls succeed and the third loses
    // every session.
    m_pollsSinceFault = 0;
    if (request.url().path() == QLatin1String("/fake/fault") && q.hasQueryItem(QStringLiteral("set"))) {
        bool ok = false;
        const Fault f = faultFromName(q.queryItemValue(QStringLiteral("set")), &ok);
        // An unknown name leaves the fault as it was, although after and name have already been
        // applied above.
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

void FakeWialon::send(QTcpSocket *socket, const Reply &reply)
{
    writeAnswer(socket, reply.status, reply.contentType, reply.body, reply.headers);
}

FakeWialon::Reply FakeWialon::answer(const QString &svc, const QJsonObject &params, const QString &sid)
{
    Reply r;
    if (svc == QLatin1String("token/login")) {
        ++m_logins;
        // Fails when the fault revokes tokens, when the token differs, or when the configured
        // token is empty, so an empty token can never log in; the error is 8 for a revoked token
        // and 4 otherwise.
        if (m_fault == Fault::Revoked || params.value(QLatin1String("token")).toString() != m_token || m_token.isEmpty()) {
            ++m_failedLogins;
            m_failedLoginTimes.append(QDateTime::currentMSecsSinceEpoch());
            r.body = errorBody(m_fault == Fault::Revoked ? 8 : 4);
            return r;
        }
        // 16 random hex digits followed by an 8-digit hex counter, so two sessions cannot share an
        // eid even if the random part repeats.
        const QString eid = QStringLiteral("%1%2").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')).arg(++m_sessionCounter, 8, 16, QLatin1Char('0'));
        m_sessions.insert(eid, Session{});
        QJsonObject user{{QStringLiteral("nm"), QStringLiteral("inspector_demo")}, {QStringLiteral("cls"), 1},
                         {QStringLiteral("id"), kUserId}, {QStringLiteral("crt"), 0}, {QStringLiteral("bact"), kUserId + 1},
                         {QStringLiteral("fl"), 6},
                         {QStringLiteral("prp"), QJsonObject{{QStringLiteral("tz"), QStringLiteral("134228528")}, {QStringLiteral("language"), QStringLiteral("ru")}}}};
        r.body = json(QJsonObject{{QStringLiteral("eid"), eid}, {QStringLiteral("gis_sid"), QStringLiteral("0")},
                                  {QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("hw_gw_ip"), QStringLiteral("127.0.0.1")},
                                  {QStringLiteral("au"), QStringLiteral("inspector_demo")}, {QStringLiteral("pi"), 0},
                                  {QStringLiteral("tm"), now()}, {QStringLiteral("user"), user},
                                  {QStringLiteral("classes"), QJsonObject{{QStringLiteral("avl_unit"), 2}, {QStringLiteral("avl_resource"), 3}}}});
        return r;
    }
    // Every service other than token/login needs a live session; error 1 tells the client to log
    // in again.
    if (!m_sessions.contains(sid)) {
        r.body = errorBody(1);
        return r;
    }
    Session &s = m_sessions[sid];

    if (svc == QLatin1String("core/logout")) {
        m_sessions.remove(sid);
        r.body = errorBody(0);
    } else if (svc == QLatin1String("core/search_items")) {
        const QJsonObject spec = params.value(QLatin1String("spec")).toObject();
        const QString type = spec.value(QLatin1String("itemsType")).toString();
        QJsonArray items;
        if (type == QLatin1String("avl_unit")) {
            for (const FakeUnit &u : m_fleet)
                items.append(QJsonObject{{QStringLiteral("nm"), u.name}, {QStringLiteral("cls"), 2}, {QStringLiteral("id"), u.id},
                                         {QStringLiteral("mu"), 0}, {QStringLiteral("uacl"), -1}});
        } else if (type == QLatin1String("avl_resource")) {
            QJsonObject rep;
            for (const auto &t : templates())
                rep.insert(QString::number(t.first), QJsonObject{{QStringLiteral("id"), t.first}, {QStringLiteral("n"), t.second},
                                                                 {QStringLiteral("ct"), QStringLiteral("avl_unit")}, {QStringLiteral("c"), 0}});
            QJsonObject res{{QStringLiteral("nm"), QStringLiteral("Отчеты инспекции")}, {QStringLiteral("cls"), 3},
                            {QStringLiteral("id"), kResourceId}, {QStringLiteral("mu"), 0}, {QStringLiteral("uacl"), -1}};
            // The templates are included only when the request asks for them with flag bit 8192.
            if (params.value(QLatin1String("flags")).toInteger() & 8192)
                res.insert(QStringLiteral("rep"), rep);
            items.append(res);
        } else {
            r.body = errorBody(4);
            return r;
        }
        r.body = json(QJsonObject{{QStringLiteral("searchSpec"), spec}, {QStringLiteral("dataFlags"), params.value(QLatin1String("flags"))},
                                  {QStringLiteral("totalItemsCount"), items.size()}, {QStringLiteral("indexFrom"), 0},
                                  {QStringLiteral("indexTo"), items.size()}, {QStringLiteral("items"), items}});
    } else if (svc == QLatin1String("core/search_item")) {
        // An unknown ID gives error 7. Custom field 1 carries the unit's limiter model and field 2
        // its name, with one profile field marking it as a crane.
        const FakeUnit *u = unit(params.value(QLatin1String("id")).toInteger());
        if (!u) {
            r.body = errorBody(7);
            return r;
        }
        QJsonObject flds{{QStringLiteral("1"), QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("n"), QStringLiteral("Ограничитель")}, {QStringLiteral("v"), u->device}}},
                         {QStringLiteral("2"), QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("n"), QStringLiteral("Кран")}, {QStringLiteral("v"), u->name}}}};
        QJsonObject pflds{{QStringLiteral("1"), QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("n"), QStringLiteral("vehicle_class")}, {QStringLiteral("v"), QStringLiteral("crane")}}}};
        r.body = json(QJsonObject{{QStringLiteral("item"), QJsonObject{{QStringLiteral("nm"), u->name}, {QStringLiteral("cls"), 2}, {QStringLiteral("id"), u->id},
                                                                       {QStringLiteral("flds"), flds}, {QStringLiteral("aflds"), QJsonObject{}},
                                                                       {QStringLiteral("pflds"), pflds}, {QStringLiteral("pfldsmax"), 1}}},
                                  {QStringLiteral("flags"), params.value(QLatin1String("flags"))}});
    } else if (svc == QLatin1String("messages/load_last")) {
        // Only polls asking for more than one message count toward the drop. When the count
        // exceeds m_dropAfter, all sessions are cleared and the fault is switched off, so it
        // happens once until it is set again.
        if (m_fault == Fault::DropSession && params.value(QLatin1String("lastCount")).toInteger() > 1 &&
            ++m_pollsSinceFault > m_dropAfter) {
            // A server restart: every session is gone, once.
            m_sessions.clear();
            m_fault = Fault::None;
            r.body = errorBody(1);
            return r;
        }
        const FakeUnit *u = unit(params.value(QLatin1String("itemId")).toInteger());
        if (!u) {
            r.body = errorBody(7);
            return r;
        }
        if (u->lagSeconds < 0) {
            r.body = errorBody(4); // no messages
            return r;
        }
        // A missing lastTime reads as 0, so the newest message then falls at time 0 or just
        // before.
        const qint64 lastTime = params.value(QLatin1String("lastTime")).toInteger();
        qint64 count = params.value(QLatin1String("lastCount")).toInteger();
        // The count is held between 0 and 10000, so a negative count returns no messages.
        count = qBound<qint64>(qint64(0), count, qint64(10000));
        qint64 newest = qMin(newestTime(*u), lastTime);
        // Rounds down to a multiple of the step even for negative values, which % alone would
        // round toward zero: with step 10, −7 gives ((−7) + 10) % 10 = 3, so −7 becomes −10.
        newest -= ((newest % kMessageStep) + kMessageStep) % kMessageStep;
        QJsonArray msgs;
        // Oldest first, ending at the newest time; count 3 and newest 1000 with step 10 give 980,
        // 990, 1000.
        for (qint64 k = count - 1; k >= 0; --k)
            msgs.append(message(*u, newest - k * kMessageStep));
        r.body = json(QJsonObject{{QStringLiteral("count"), msgs.size()}, {QStringLiteral("messages"), msgs}});
    } else if (svc == QLatin1String("report/cleanup_result")) {
        // Clears the session's report state, so an export then needs a new report.
        s = Session{};
        r.body = errorBody(0);
    } else if (svc == QLatin1String("report/exec_report")) {
        const QJsonObject interval = params.value(QLatin1String("interval")).toObject();
        const qint64 tpl = params.value(QLatin1String("reportTemplateId")).toInteger();
        // A missing interval.to reads as 0, so it fails the to ≥ from check whenever from is
        // positive.
        if (params.value(QLatin1String("reportResourceId")).toInteger() != kResourceId || templateName(tpl).isEmpty() ||
            !unit(params.value(QLatin1String("reportObjectId")).toInteger()) || !interval.contains(QLatin1String("from")) ||
            interval.value(QLatin1String("to")).toInteger() < interval.value(QLatin1String("from")).toInteger()) {
            r.body = errorBody(4);
            return r;
        }
        // Starting a report wipes the status count and applied flag of any earlier one.
        s = Session{};
        s.reportRun = true;
        s.unitId = params.value(QLatin1String("reportObjectId")).toInteger();
        s.templateId = tpl;
        s.from = interval.value(QLatin1String("from")).toInteger();
        s.to = interval.value(QLatin1String("to")).toInteger();
        r.body = "{\"remoteExec\":1}";
    } else if (svc == QLatin1String("report/get_report_status")) {
        // 16 means no report has been run. The first status call answers 2 and later calls 4;
        // under NeverReady the || skips the increment, so the count stays put and the status stays
        // 2.
        if (!s.reportRun)
            r.body = "{\"status\":16}";
        else if (m_fault == Fault::NeverReady || s.statusCalls++ == 0)
            r.body = "{\"status\":2}";
        else
            r.body = "{\"status\":4}";
    } else if (svc == QLatin1String("report/apply_report_result")) {
        // Needs at least two status calls, so a result can only be applied after the status has
        // answered 4 at least once.
        if (!s.reportRun || s.statusCalls < 2 || m_fault == Fault::NeverReady) {
            r.body = errorBody(5);
            return r;
        }
        s.applied = true;
        QJsonObject table{{QStringLiteral("name"), QStringLiteral("unit_messages")}, {QStringLiteral("label"), templateName(s.templateId)},
                          {QStringLiteral("rows"), 1}, {QStringLiteral("level"), 0}, {QStringLiteral("columns"), 3}};
        r.body = json(QJsonObject{{QStringLiteral("reportResult"), QJsonObject{{QStringLiteral("msgsRendered"), 1},
                                                                              {QStringLiteral("tables"), QJsonArray{table}}}}});
    } else if (svc == QLatin1String("report/export_result")) {
        // The administrator's export test asks for a document without running a report: the fake
        // then exports the account's last report of the first crane.
        if (!s.applied && params.value(QLatin1String("format")).toInt() == 2) {
            s.unitId = m_fleet.first().id;
            s.templateId = 4;
            s.to = now();
            s.from = s.to - 86400;
        } else if (!s.applied) {
            r.body = errorBody(5);
            return r;
        }
        const int format = params.value(QLatin1String("format")).toInt();
        const QString file = params.value(QLatin1String("outputFileName")).toString();
        // Format 32 is CSV and format 2 is PDF. The file name is outputFileName plus the format's
        // extension, or m_cdName as given when the cd-name fault is active.
        if (format == 32) {
            r.body = exportTable(s, templateName(s.templateId));
            r.contentType = "text/csv; charset=utf-8";
            r.headers.append({"Content-Disposition", "attachment; filename=\"" +
                                                         (m_fault == Fault::CdName ? m_cdName : file + QStringLiteral(".csv")).toUtf8() + "\""});
        } else if (format == 2) {
            const FakeUnit *u = unit(s.unitId);
            // A unit that no longer exists is printed as unit 0.
            r.body = pdfDocument({QStringLiteral("Report %1").arg(s.templateId), QStringLiteral("Unit %1").arg(u ? u->id : 0),
                                  QStringLiteral("From %1 to %2 (UTC seconds)").arg(s.from).arg(s.to)});
            r.contentType = "application/pdf";
            r.headers.append({"Content-Disposition", "attachment; filename=\"" +
                                                         (m_fault == Fault::CdName ? m_cdName : file + QStringLiteral(".pdf")).toUtf8() + "\""});
        } else {
            r.body = errorBody(4);
        }
    } else if (svc == QLatin1String("token/list")) {
        // The list holds only the configured token, shown as created and last used ten days ago,
        // with the last login now.
        const qint64 t = now();
        QJsonArray list;
        list.append(QJsonObject{{QStringLiteral("h"), m_token}, {QStringLiteral("app"), QStringLiteral("VNT")},
                                {QStringLiteral("at"), t - 86400 * 10}, {QStringLiteral("ct"), t - 86400 * 10},
                                {QStringLiteral("dur"), 0}, {QStringLiteral("fl"), -1}, {QStringLiteral("items"), QJsonArray{}},
                                {QStringLiteral("p"), QStringLiteral("{}")}, {QStringLiteral("ll"), t}});
        r.body = json(list);
    } else {
        r.body = errorBody(2);
    }
    return r;
}

// Only the first three template names give rows; any other name, templates 4 and 5 included, gives
// a body of just one CRLF, and an unknown unit gives an empty body. Fields are quoted and
// separated by semicolons.
QByteArray FakeWialon::exportTable(const Session &s, const QString &name) const
{
    const FakeUnit *u = unit(s.unitId);
    QStringList lines;
    if (!u)
        return {};
    if (name == QStringLiteral("Э90С.Произвольные поля")) {
        lines << QStringLiteral("\"№\";\"Название\";\"Значение\"")
              << QStringLiteral("\"1\";\"Ограничитель\";\"%1\"").arg(u->device)
              << QStringLiteral("\"2\";\"Кран\";\"%1\"").arg(u->name)
              << QStringLiteral("\"3\";\"Организация\";\"Инспекция кранов\"");
    } else if (name == QStringLiteral("Э90С.События")) {
        lines << QStringLiteral("\"Время\";\"Текст уведомления\";\"Местоположение\"");
        const qint64 cycle = qint64(sim::kCraneCycleSeconds);
        // One overload event per crane cycle, 75 s after each cycle boundary, kept within the
        // interval and not after the unit's newest message; for a unit that never sent, no such
        // limit applies. With a 600 s cycle and from = 1000, the first candidate is 675, which is
        // skipped, and the first row is 1275. The header plus at most 199 events are written.
        for (qint64 t = s.from - s.from % cycle + 75; t <= s.to && lines.size() < 200; t += cycle)
            if (t >= s.from && (u->lagSeconds < 0 || t <= newestTime(*u)))
                lines << QStringLiteral("\"%1\";\"Перегрузка крана %2\";\"55.75, 37.61\"").arg(moscowTime(t), u->name);
    } else if (name == QStringLiteral("Э90С.Трассировка сообщений")) {
        // 51 columns: time, Поле 1 to Поле 49 and Координаты; columns 16 to 29 are then renamed to
        // the sensor names.
        QStringList head{QStringLiteral("Время")};
        for (int c = 1; c <= 50; ++c)
            head << (c == 50 ? QStringLiteral("Координаты") : QStringLiteral("Поле %1").arg(c));
        const QStringList sensors = {QStringLiteral("L"), QStringLiteral("DV"), QStringLiteral("VR"), QStringLiteral("ERR"),
                                     QStringLiteral("AL"), QStringLiteral("P"), QStringLiteral("R"), QStringLiteral("Q"),
                                     QStringLiteral("G"), QStringLiteral("V"), QStringLiteral("KOC"), QStringLiteral("N"),
                                     QStringLiteral("ГХ"), QStringLiteral("M")};
        for (int c = 0; c < sensors.size(); ++c)
            head[16 + c] = sensors[c];
        lines << QLatin1Char('"') + head.join(QStringLiteral("\";\"")) + QLatin1Char('"');
        // For a unit that never sent, last is set before from, so first is after last and no rows
        // follow.
        qint64 last = u->lagSeconds < 0 ? s.from - 1 : qMin(s.to, newestTime(*u));
        last -= ((last % kMessageStep) + kMessageStep) % kMessageStep;
        // At most 3000 rows back from last, never before from, rounded up to the step: with step
        // 10, from = 1003 and last = 1050 give first = 1010 and five rows.
        qint64 first = qMax(s.from, last - 2999 * kMessageStep);
        first += ((kMessageStep - first % kMessageStep) % kMessageStep);
        for (qint64 t = first; t <= last; t += kMessageStep) {
            const auto w = craneWords(*u, t);
            QStringList f(51, QStringLiteral("0"));
            f[0] = moscowTime(t);
            f[1] = QString::number(t);
            f[2] = QStringLiteral("\"0.00\"");
            // Sensor columns: 16 L, 17 DV, 18 VR, 19 ERR, 20 AL, 21 P, 22 R, 23 Q, 24 G, 25 V, 26 KOC, 27 N, 28 ГХ, 29 M.
            const int order[14] = {0, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6, 7, 8};
            for (int c = 0; c < 14; ++c)
                f[16 + c] = QString::number(w[size_t(order[c])]);
            // The same per-unit position as message(), written with six decimals.
            f[50] = QStringLiteral("%1, %2").arg(55.75 + 0.01 * double(u->id % 10), 0, 'f', 6).arg(37.6125 + 0.01 * double(u->id % 10), 0, 'f', 6);
            for (QString &x : f)
                x = QLatin1Char('"') + x + QLatin1Char('"');
            lines << f.join(QLatin1Char(';'));
        }
    }
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// A one-page A4 PDF with one Helvetica 14 pt line per string, starting 780 points up with 18 pt
// between lines. Text is converted to Latin-1, in which Qt writes '?' for any character outside
// it.
QByteArray pdfDocument(const QStringList &lines)
{
    QByteArray content = "BT /F1 14 Tf 56 780 Td 18 TL\n";
    for (const QString &l : lines) {
        QByteArray t = l.toLatin1();
        // Backslashes are escaped before parentheses; in the other order the backslashes added for
        // parentheses would be doubled.
        t.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        content += "(" + t + ") Tj T*\n";
    }
    content += "ET\n";
    // Objects are numbered 1 to 5 by their place in this list, and the "n 0 R" references inside
    // them rely on this order.
    QList<QByteArray> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        // The byte offset of each object is recorded before it is written, for the cross-reference
        // table.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the free-list head, then one entry per object; each entry is exactly 20 bytes,
    // with the offset padded to ten digits.
    pdf += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // /Size counts entry 0 as well, and startxref gives the byte position where the table begins.
    pdf += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace vnt::fake
