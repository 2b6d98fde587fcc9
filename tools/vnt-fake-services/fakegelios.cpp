#include "fakegelios.h"
#include "fakecommon.h"

#include "link/devicesim.h"
#include "services/requestform.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

namespace vnt::fake {

namespace {

// Errors go out as a JSON object with a single "error" member, PHP-escaped. Callers leave the
// status at the Reply default of 200, so a client has to read the body, not the HTTP status, to
// see a failure.
QByteArray errorBody(const QString &text)
{
    return FakeGelios::phpJson(QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}));
}

// Returns the 14 crane words of a unit at time t. The simulator time wraps every 100000 s and is
// shifted by seed*17 s, so units with different seeds run out of phase. Word k is read
// little-endian from frame bytes 96+2k and 97+2k, so the frame must hold at least 124 bytes.
std::array<uint16_t, 14> craneWords(const FakeGeliosUnit &u, qint64 t)
{
    const QByteArray frame = sim::craneFrame(sim::craneScenario(double(t % 100000) + u.seed * 17.0, u.seed));
    std::array<uint16_t, 14> w{};
    for (int k = 0; k < 14; ++k)
        w[size_t(k)] = uint16_t(uint8_t(frame[96 + 2 * k]) | (uint8_t(frame[97 + 2 * k]) << 8));
    return w;
}

// Ids and times may arrive as JSON numbers or as strings. A string that is not a whole number
// gives 0, and so does a missing value.
qint64 numberOf(const QJsonValue &v)
{
    return v.isString() ? v.toString().toLongLong() : qint64(v.toDouble());
}

} // namespace

FakeGelios::FakeGelios(QString login, QString password, qint64 userId, QObject *parent)
    : QAbstractHttpServer(parent), m_login(std::move(login)), m_password(std::move(password)), m_userId(userId)
{
    // Each unit covers one case. Lag 0 is live. Lag 300 is the stopped crane, whose get_unit_info
    // is cut down. Three days plus 1234 s is silent. Lag -1 never sent, so it gets a null "lmsg",
    // no messages and no events. The last entry belongs to another account, so unit() and the
    // lists skip it.
    m_fleet = {
        {30001, QStringLiteral("КС-55729 №1"), QStringLiteral("ЛИР-90С"), 0, 1, false},
        {30002, QStringLiteral("КС-45717 №2"), QStringLiteral("ЛИР-90С"), 300, 2, false},
        {30003, QStringLiteral("КС-35714 №3"), QStringLiteral("ЛИР-90С"), 3 * 86400 + 1234, 3, false},
        {30004, QStringLiteral("МКТ-25 №4"), QStringLiteral("ЛИР-90С"), -1, 4, false},
        {39999, QStringLiteral("Чужой кран"), QStringLiteral("ЛИР-90С"), 0, 9, true},
    };
}

quint16 FakeGelios::listenLocal(quint16 port)
{
    m_port = listenOnLocalHost(this, port);
    return m_port;
}

qint64 FakeGelios::now() const
{
    // A clock set through setClock replaces the wall clock, which lets tests fix "now" for every
    // time this server derives.
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// The other account's unit is never returned, so asking for it gives the same "Access denied" as
// an unknown id.
const FakeGeliosUnit *FakeGelios::unit(qint64 id) const
{
    for (const FakeGeliosUnit &u : m_fleet)
        if (u.id == id && !u.otherAccount)
            return &u;
    return nullptr;
}

qint64 FakeGelios::newestTime(const FakeGeliosUnit &u) const
{
    // Example: now 1000005 with lag 300 gives 999705, rounded down to the 10-s step as 999700. For
    // a negative lag the result lies in the future, which is why callers test lagSeconds < 0
    // first.
    const qint64 t = now() - u.lagSeconds;
    return t - t % kMessageStep;
}

QByteArray FakeGelios::phpJson(const QJsonDocument &doc)
{
    const QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size() + 64);
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        else if (c == QLatin1Char('/'))
            out += "\\/";
        else
            out += char(c.unicode());
    }
    return out;
}

QJsonObject FakeGelios::message(const FakeGeliosUnit &u, qint64 t)
{
    const auto w = craneWords(u, t);
    QStringList p;
    for (int k = 0; k < 14; ++k)
        p << QStringLiteral("user_2u_%1:%2").arg(k + 1).arg(w[size_t(k)]);
    // To, Qs, Ht, c20 … c255: slowly growing totals; CNT: the message counter.
    const qint64 hours = t / 3600;
    // These totals rise once per hour and wrap at different bounds. For example, at t = 7200 the
    // hour count is 2, so the first three totals are 2, 14 and 1.
    const qint64 totals[8] = {hours % 60000, (hours * 7) % 60000, (hours / 2) % 60000, hours % 900,
                              hours % 300,   hours % 90,          hours % 20,          hours % 5};
    for (int k = 0; k < 8; ++k)
        p << QStringLiteral("user_2u_%1:%2").arg(15 + k).arg(totals[k]);
    // The counter advances by one per message step and wraps at 65536, like a 16-bit register.
    p << QStringLiteral("user_2u_23:%1").arg((t / kMessageStep) % 65536);
    p << QStringLiteral("pwr_ext:27.4") << QStringLiteral("gsm:4");
    // The id joins the unit id with the step index: unit 30001 at t = 1000 gives 30001*100000000 +
    // 100. Positions shift by 0.01 degree per last digit of the id, and "lat" and "lon" are
    // strings with six decimals.
    return {{QStringLiteral("id"), u.id * 100000000 + t / kMessageStep % 100000000},
            {QStringLiteral("time"), t},
            {QStringLiteral("lat"), QString::number(55.75 + 0.01 * double(u.id % 10), 'f', 6)},
            {QStringLiteral("lon"), QString::number(37.6125 + 0.01 * double(u.id % 10), 'f', 6)},
            {QStringLiteral("speed"), 0},
            {QStringLiteral("course"), 0},
            {QStringLiteral("height"), 150},
            {QStringLiteral("sats"), 12},
            {QStringLiteral("params"), p.join(QLatin1Char(';'))}};
}

QJsonObject FakeGelios::unitObject(const FakeGeliosUnit &u) const
{
    // The model is the part of the name before its first space.
    const QString model = u.name.section(QLatin1Char(' '), 0, 0);
    QJsonObject cf{
        {QStringLiteral("cf_1.1 Марка крана"), model},
        {QStringLiteral("cf_1.2 Заводской номер крана"), QString::number(u.id * 7 % 100000)},
        {QStringLiteral("cf_1.3 Изготовитель крана"), QStringLiteral("Завод \"Ивановец\"")},
        {QStringLiteral("cf_1.4 Год выпуска крана"), QStringLiteral("2015")},
        {QStringLiteral("cf_1.5 Регистрационный номер"), QStringLiteral("РН-%1").arg(u.id)},
        {QStringLiteral("cf_1.6 Грузоподъемность, т"), QStringLiteral("25")},
        {QStringLiteral("cf_1.7 Вылет, м"), QStringLiteral("3.5:22")},
        {QStringLiteral("cf_1.8 Владелец"), QStringLiteral("ООО \"Кран-Сервис\"; г. Москва")},
        {QStringLiteral("cf_2.1 Тип ограничителя"), u.device},
        {QStringLiteral("cf_2.2 Заводской номер ограничителя"), QString::number(u.id)},
        {QStringLiteral("cf_2.3 Версия ПО"), QStringLiteral("5.12")},
        {QStringLiteral("cf_2.4 Терминал"), QStringLiteral("http://tracker/v2")},
        {QStringLiteral("cf_2.5 Дата установки"), QStringLiteral("12.03.2020")},
        {QStringLiteral("cf_2.6 Дата поверки"), QStringLiteral("12.03.2025")},
        {QStringLiteral("cf_3.1 Сервисная организация"), QStringLiteral("Инспекция кранов")},
        {QStringLiteral("cf_3.2 Телефон"), QStringLiteral("+7 495 000-00-00")},
    };
    QJsonObject o{{QStringLiteral("id"), u.id},
                  {QStringLiteral("hw_id"), QString::number(860000000000000 + u.id)},
                  {QStringLiteral("hw_type"), QStringLiteral("Galileosky")},
                  {QStringLiteral("removed"), 0},
                  {QStringLiteral("is_free"), 0},
                  {QStringLiteral("creator"), m_userId},
                  {QStringLiteral("name"), u.name},
                  {QStringLiteral("custom_fields"), cf}};
    // A unit that never sent gets a JSON null "lmsg". Otherwise "lmsg" holds the newest message
    // time and the coordinates of the message built for that time.
    if (u.lagSeconds < 0) {
        o.insert(QStringLiteral("lmsg"), QJsonValue::Null);
    } else {
        const qint64 t = newestTime(u);
        o.insert(QStringLiteral("lmsg"), QJsonObject{{QStringLiteral("time"), t},
                                                      {QStringLiteral("lat"), message(u, t).value(QLatin1String("lat"))},
                                                      {QStringLiteral("lon"), message(u, t).value(QLatin1String("lon"))}});
    }
    return o;
}

void FakeGelios::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    r.contentType = "text/plain";
    send(socket, r);
}

// /fake/ paths bypass the request counter and the fault switches. Any path other than /sdk or
// /sdk/ is declined by returning false, which leaves it to the server's missing handler and its
// 404.
bool FakeGelios::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/fake/"))) {
        send(socket, control(request));
        return true;
    }
    if (path != QLatin1String("/sdk/") && path != QLatin1String("/sdk"))
        return false;
    // The counter is incremented before the fault switches run, so faulty answers also show in
    // /fake/stats.
    ++m_requests;

    // These faults answer every SDK call before its fields are read: an HTML 502 page, a 20 MiB
    // JSON string, a dropped connection, a plain 500, or JSON cut off in the middle of a string.
    switch (m_fault) {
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
        r.body = "{\"login\":\"" + QByteArray(20 * 1024 * 1024, 'a') + "\"}";
        send(socket, r);
        return true;
    }
    case Fault::Drop:
        // The abort is queued to the event loop instead of being done inside the handler.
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
        r.body = "[{\"id\":30001,\"hw_id\":\"86\",\"name\":\"\\u041a\\u0421-";
        send(socket, r);
        return true;
    }
    default:
        break;
    }

    // The fields come in the query string (as the SDK's pages show) or as a form post.
    QList<QPair<QString, QString>> fields;
    // Query items come first and form fields are appended after them. When a name appears in both,
    // the form value wins in the loop below.
    for (const auto &q : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded))
        fields.append(q);
    if (request.method() == QHttpServerRequest::Method::Post)
        fields += parseFormBody(request.body());
    QString login, pass, svc, params;
    for (const auto &f : fields) {
        if (f.first == QLatin1String("login")) login = f.second;
        else if (f.first == QLatin1String("pass")) pass = f.second;
        else if (f.first == QLatin1String("svc")) svc = f.second;
        else if (f.first == QLatin1String("params")) params = f.second;
    }
    Reply r;
    // Only get_user_info counts as a login attempt. Other calls are still authenticated but add
    // nothing to the login counters.
    const bool loginStep = svc == QLatin1String("get_user_info");
    if (loginStep)
        ++m_logins;
    // Credentials are checked on every call. The Revoked fault or an empty configured password
    // rejects every request.
    if (m_fault == Fault::Revoked || login != m_login || pass != m_password || m_password.isEmpty()) {
        if (loginStep)
            ++m_failedLogins;
        r.body = errorBody(QStringLiteral("Wrong login or password"));
    } else if (svc.isEmpty()) {
        r.body = errorBody(QStringLiteral("Unknown method"));
    } else {
        // Empty params parse to a null document, which answer() reads as an empty object.
        // Non-empty params that fail to parse are refused.
        const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
        if (!params.isEmpty() && doc.isNull())
            r.body = errorBody(QStringLiteral("Wrong params"));
        else
            r = answer(svc, doc);
    }
    // The Slow fault delays the whole reply by m_slowMs. The QPointer becomes null if the socket
    // is destroyed meanwhile, so nothing is written to a client that gave up.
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

FakeGelios::Reply FakeGelios::answer(const QString &svc, const QJsonDocument &params)
{
    Reply r;
    const QJsonObject p = params.object();
    if (svc == QLatin1String("get_user_info")) {
        // An "id" naming any other user is refused; without "id" the caller's own record comes
        // back.
        if (p.contains(QLatin1String("id")) && numberOf(p.value(QLatin1String("id"))) != m_userId) {
            r.body = errorBody(QStringLiteral("Access denied"));
            return r;
        }
        r.body = phpJson(QJsonDocument(QJsonObject{{QStringLiteral("id"), m_userId},
                                                   {QStringLiteral("creator"), m_userId - 42},
                                                   {QStringLiteral("login"), m_login},
                                                   {QStringLiteral("is_admin"), 0},
                                                   {QStringLiteral("time_zone"), 10800},
                                                   {QStringLiteral("mail"), QString()},
                                                   {QStringLiteral("last_login"), QJsonValue::Null},
                                                   {QStringLiteral("services"), QJsonArray{}}}));
    } else if (svc == QLatin1String("get_units")) {
        // Custom fields only when "filtr_cf" is sent.
        const bool withFields = p.contains(QLatin1String("filtr_cf"));
        QJsonArray list;
        for (const FakeGeliosUnit &u : m_fleet) {
            if (u.otherAccount)
                continue;
            QJsonObject o = unitObject(u);
            if (!withFields)
                o.remove(QStringLiteral("custom_fields"));
            list.append(o);
        }
        r.body = phpJson(QJsonDocument(list));
    } else if (svc == QLatin1String("get_unit_info")) {
        const FakeGeliosUnit *u = unit(numberOf(p.value(QLatin1String("id_unit"))));
        if (!u) {
            r.body = errorBody(QStringLiteral("Access denied"));
            return r;
        }
        // Both shapes a client meets: the stopped crane answers with the documented members only.
        QJsonObject o = unitObject(*u);
        // Only a unit whose lag is exactly 300 s gets the reduced shape.
        if (u->lagSeconds == 300) {
            o.remove(QStringLiteral("lmsg"));
            o.remove(QStringLiteral("custom_fields"));
        }
        r.body = phpJson(QJsonDocument(o));
    } else if (svc == QLatin1String("get_unit_msgs")) {
        // params may be one request object or an array of them. Messages for all of them go into
        // one flat array, in request order.
        QJsonArray asks = params.isArray() ? params.array() : QJsonArray{p};
        QJsonArray msgs;
        for (const QJsonValue &a : asks) {
            const QJsonObject ask = a.toObject();
            const FakeGeliosUnit *u = unit(numberOf(ask.value(QLatin1String("id_unit"))));
            // A single unknown or foreign id refuses the whole batch, even after earlier entries
            // produced messages.
            if (!u) {
                r.body = errorBody(QStringLiteral("Access denied"));
                return r;
            }
            if (u->lagSeconds < 0)
                continue;
            const qint64 from = numberOf(ask.value(QLatin1String("from")));
            // Without "to" the window ends at now. It is then cut at the unit's newest message.
            const qint64 to = ask.contains(QLatin1String("to")) ? numberOf(ask.value(QLatin1String("to"))) : now();
            const qint64 last = qMin(to, newestTime(*u));
            // Each unit yields at most 20001 messages. The start is clamped to 20000 steps before
            // the end, then rounded up to a multiple of 10: from = 1003 becomes 1010, and 1010
            // stays. If first lies after last, nothing is added.
            qint64 first = qMax(from, last - 20000 * qint64(kMessageStep));
            first += (kMessageStep - first % kMessageStep) % kMessageStep;
            for (qint64 t = first; t <= last; t += kMessageStep)
                msgs.append(message(*u, t));
        }
        r.body = phpJson(QJsonDocument(msgs));
    } else if (svc == QLatin1String("get_report_templates")) {
        r.body = phpJson(QJsonDocument(QJsonObject{
            {QStringLiteral("reports"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Работа крана")}},
                                                   QJsonObject{{QStringLiteral("name"), QStringLiteral("Перегрузки")}}}}}));
    } else if (svc == QLatin1String("get_events")) {
        // An overload in every lift cycle of every crane of the account; unit ids as strings and numbers.
        const qint64 from = numberOf(p.value(QLatin1String("from")));
        const qint64 to = numberOf(p.value(QLatin1String("to")));
        const qint64 cycle = qint64(sim::kCraneCycleSeconds);
        QJsonArray events;
        for (const FakeGeliosUnit &u : m_fleet) {
            if (u.otherAccount || u.lagSeconds < 0)
                continue;
            // Candidate times start 75 s into the cycle that holds "from" and then step one cycle
            // at a time. If the cycle were 120 s, from = 1000 would give 960 + 75 = 1035 first.
            // The cap of 5000 applies to all units together, so later units can get none. A
            // missing "to" reads as 0 and yields no events.
            for (qint64 t = from - from % cycle + 75; t <= to && events.size() < 5000; t += cycle) {
                // The first candidate can fall before "from" when from % cycle exceeds 75. Such
                // candidates are skipped, as are candidates after the unit's newest message.
                if (t < from || t > newestTime(u))
                    continue;
                // Odd ids are sent as strings and even ids as numbers, so clients must accept both
                // forms.
                const QJsonValue id = u.id % 2 ? QJsonValue(QString::number(u.id)) : QJsonValue(u.id);
                events.append(QJsonObject{{QStringLiteral("unit_id"), id},
                                          {QStringLiteral("time"), t},
                                          {QStringLiteral("text"), QStringLiteral("Перегрузка крана %1").arg(u.name)},
                                          {QStringLiteral("coords"), QStringLiteral("55.75, 37.61")}});
            }
        }
        r.body = phpJson(QJsonDocument(events));
    } else {
        r.body = errorBody(QStringLiteral("Unknown method"));
    }
    return r;
}

// /fake/stats returns the counters as JSON. /fake/fault?set=name switches the fault; an unknown
// name gets 400 and leaves the fault unchanged. Every other /fake/ request just returns the
// current fault's name.
FakeGelios::Reply FakeGelios::control(const QHttpServerRequest &request)
{
    Reply r;
    r.contentType = "text/plain";
    const QUrlQuery q(request.url());
    if (request.url().path() == QLatin1String("/fake/stats")) {
        r.contentType = "application/json";
        r.body = QJsonDocument(QJsonObject{{QStringLiteral("logins"), m_logins},
                                           {QStringLiteral("failedLogins"), m_failedLogins},
                                           {QStringLiteral("requests"), m_requests}})
                     .toJson(QJsonDocument::Compact);
        return r;
    }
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

void FakeGelios::send(QTcpSocket *socket, const Reply &reply)
{
    writeAnswer(socket, reply.status, reply.contentType, reply.body);
}

} // namespace vnt::fake
