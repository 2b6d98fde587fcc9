/*
 * Serves a fake telemetry service over local HTTP: requests under /ServiceJSON/ get JSON answers
 * built from simulated crane readings, and requests under /fake/ let a test read counters and
 * switch on faults. handleRequest routes every request; a set fault replaces or delays the answer,
 * otherwise answer() checks the session token and schema and builds the method's reply. Login
 * opens sessions, kept in m_sessions with their last use time, which each call refreshes and
 * kIdleLimit expires. Readings come from autographSample, a function of device seed and time only,
 * and now() can be driven by m_clock, so repeated polls can see the same values.
 */
#include "fakeautograph.h"
#include "fakecommon.h"

#include "link/devicesim.h"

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

namespace vnt::fake {

namespace {

// Fixed identifiers the fake reports for its one schema and its root group; every method but Login
// and EnumSchemas needs kSchema as schemaID.
const QString kSchema = QStringLiteral("b7e2c1d0-5a4f-4c3b-9e8d-7f6a5b4c3d2e");
const QString kRoot = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
// DT text sent for a device that has never reported.
const QString kNoData = QStringLiteral("0001-01-01T00:00:00");

// Compact JSON for an array or an object; any other value is taken as an object, which yields an
// empty one.
QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// Formats epoch seconds as UTC text with a trailing Z, the form of every sample and window time
// sent.
QString isoUtc(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// "yyyyMMdd" or "yyyyMMdd-HHmm" in local time; -1 when unreadable.
qint64 windowTime(const QString &text)
{
    // fromString without a zone reads local time, so the asked window is local while sample times
    // go out in UTC.
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyyMMdd-HHmm"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyyMMdd"));
    return dt.isValid() ? dt.toSecsSinceEpoch() : -1;
}

} // namespace

// Builds one reading by encoding a simulated crane frame and reading it back: 16-bit words from
// byte 96 on, signed ones scaled by 100 or 10, some cut to their low byte. The seed shifts the
// scenario time by 17 s per unit so devices differ, the scenario repeats every 100000 s, and CNT
// counts sample steps modulo 256.
QJsonObject autographSample(const FakeDevice &d, qint64 t)
{
    const QByteArray f = sim::craneFrame(sim::craneScenario(double(t % 100000) + d.seed * 17.0, d.seed));
    // Words are little-endian: bytes 38 FF read as 0xFF38, which sword takes as -200, so Lc would
    // be -2.0.
    auto word = [&](int k) { return uint16_t(uint8_t(f[96 + 2 * k]) | (uint8_t(f[97 + 2 * k]) << 8)); };
    auto sword = [&](int k) { return double(int16_t(word(k))); };
    return {{QStringLiteral("Lc"), sword(0) / 100},
            {QStringLiteral("R"), sword(1) / 100},
            {QStringLiteral("Q"), sword(2) / 100},
            {QStringLiteral("G"), sword(3) / 10},
            {QStringLiteral("Al"), sword(12) / 100},
            {QStringLiteral("KOC"), int(word(5))},
            {QStringLiteral("N"), int(word(6) & 0xFF)},
            {QStringLiteral("Reg"), int(word(7) & 0xFF)},
            {QStringLiteral("M"), int(word(8) & 0xFF)},
            {QStringLiteral("DV"), int(word(9))},
            {QStringLiteral("VR"), int(word(10))},
            {QStringLiteral("ERR"), int(word(11) & 0xFF)},
            {QStringLiteral("To"), 1.5},
            {QStringLiteral("Qs"), sword(2) / 1000},
            {QStringLiteral("CNT"), int((t / FakeAutograph::kSampleStep) % 256)}};
}

FakeAutograph::FakeAutograph(QString user, QString password, QObject *parent)
    : QAbstractHttpServer(parent), m_user(std::move(user)), m_password(std::move(password))
{
    // Entries differ in lag and listing: a negative lag makes a device that never sent, a lag of
    // 120 s or more reads as State 1, unlisted devices are hidden from lookups and listings, and
    // the seed varies readings, serial and registration number.
    m_fleet = {
        {QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa01"), QStringLiteral("КС-55729 \"Ивановец\" №1"),
         0, 1, true},
        {QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa02"), QStringLiteral("КС-45717 №2"), 300, 2, true},
        {QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa03"), QStringLiteral("МКТ-25 №3"), -1, 3, true},
        {QStringLiteral("4a1b2c3d-0000-4000-8000-00000000bb04"), QStringLiteral("КС-3577 чужой"), 0, 4,
         false},
    };
}

quint16 FakeAutograph::listenLocal(quint16 port)
{
    m_port = listenOnLocalHost(this, port);
    return m_port;
}

qint64 FakeAutograph::now() const
{
    // m_clock, when set, replaces the wall clock, so sample times and session ages can be fixed.
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

const FakeDevice *FakeAutograph::device(const QString &id) const
{
    // Ids are matched lowercase without braces or surrounding blanks, so stored ids must be in
    // that form; unlisted devices are never found, which drops them from every per-device answer.
    QString want = id.trimmed().toLower();
    want.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const FakeDevice &d : m_fleet)
        if (d.listed && d.id == want)
            return &d;
    return nullptr;
}

qint64 FakeAutograph::newestTime(const FakeDevice &d) const
{
    // The newest sample lags the clock by the device's lag and is rounded down to a whole step:
    // were the step 10 s, 1005 would become 1000.
    const qint64 t = now() - d.lagSeconds;
    return t - t % kSampleStep;
}

QJsonObject FakeAutograph::onlineInfo(const FakeDevice &d) const
{
    // A negative lag means nothing was ever sent: DT gets the no-data text, State is 0 and Final
    // an empty object; otherwise State is 2 below 120 s of lag and 1 from there on.
    const bool sent = d.lagSeconds >= 0;
    const qint64 t = newestTime(d);
    QJsonObject final;
    if (sent)
        final = autographSample(d, t);
    return {{QStringLiteral("ID"), d.id},
            {QStringLiteral("Name"), d.name},
            {QStringLiteral("LastPosition"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("DT"), sent ? isoUtc(t) : kNoData},
            {QStringLiteral("State"), !sent                ? 0
                                      : d.lagSeconds < 120 ? 2
                                                           : 1},
            {QStringLiteral("Speed"), 0},
            {QStringLiteral("Course"), 0},
            {QStringLiteral("Address"), QStringLiteral("г. Челябинск, ул. Строителей: площадка №2")},
            {QStringLiteral("Final"), final}};
}

QJsonObject FakeAutograph::tripTable(const FakeDevice &d, qint64 from, qint64 to,
                                     const QStringList &params) const
{
    QJsonArray trips;
    if (d.lagSeconds >= 0) {
        const qint64 newest = newestTime(d);
        // Rounds from up to the next step; the outer modulo keeps an already aligned time: with a
        // 10 s step, 1003 gives 1010 and 1000 stays 1000.
        qint64 first = from + (kSampleStep - from % kSampleStep) % kSampleStep;
        // Clipping to the newest sample keeps the table from reaching past what the device has
        // sent.
        const qint64 last = qMin(to, newest);
        QJsonArray dt;
        QHash<QString, QJsonArray> values;
        // Values are gathered per parameter as columns, each entry matching the DT entry of the
        // same index.
        for (qint64 t = first; t <= last; t += kSampleStep) {
            dt.append(isoUtc(t));
            const QJsonObject s = autographSample(d, t);
            for (auto it = s.begin(); it != s.end(); ++it)
                values[it.key()].append(it.value());
        }
        // With no sample in the window the device gets an empty Trips array rather than an empty
        // trip.
        if (!dt.isEmpty()) {
            // Parameters the device does not know are left out without a word.
            QJsonArray vs;
            for (const QString &p : params)
                if (values.contains(p))
                    vs.append(QJsonObject{{QStringLiteral("Name"), p},
                                          {QStringLiteral("Caption"), p},
                                          {QStringLiteral("Values"), values.value(p)}});
            // SD and ED echo the asked window, not the first and last sample times.
            trips.append(QJsonObject{{QStringLiteral("Index"), 0},
                                     {QStringLiteral("SD"), isoUtc(from)},
                                     {QStringLiteral("ED"), isoUtc(to)},
                                     {QStringLiteral("PointStart"), QJsonValue(QJsonValue::Null)},
                                     {QStringLiteral("PointEnd"), QJsonValue(QJsonValue::Null)},
                                     {QStringLiteral("DT"), dt},
                                     {QStringLiteral("Values"), vs}});
        }
    }
    return {{QStringLiteral("ID"), d.id}, {QStringLiteral("Name"), d.name}, {QStringLiteral("Trips"), trips}};
}

// Requests that handleRequest declines, those outside /fake/ and /ServiceJSON/, end here with a
// plain 404.
void FakeAutograph::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    r.contentType = "text/plain";
    send(socket, r);
}

void FakeAutograph::send(QTcpSocket *socket, const Reply &reply)
{
    writeAnswer(socket, reply.status, reply.contentType, reply.body);
}

// /fake/stats reports counters as JSON without touching fault state; any other control path may
// set the DropSession count with "after", restarts that count, may switch the fault with "set",
// and answers the current fault name.
FakeAutograph::Reply FakeAutograph::control(const QHttpServerRequest &request)
{
    Reply r;
    r.contentType = "text/plain";
    const QUrlQuery q(request.url());
    if (request.url().path() == QLatin1String("/fake/stats")) {
        r.contentType = "application/json";
        r.body = json(QJsonObject{{QStringLiteral("logins"), m_logins},
                                  {QStringLiteral("failedLogins"), m_failedLogins},
                                  {QStringLiteral("requests"), m_requests},
                                  {QStringLiteral("sessions"), m_sessions.size()}});
        return r;
    }
    if (q.hasQueryItem(QStringLiteral("after")))
        m_dropAfter = q.queryItemValue(QStringLiteral("after")).toInt();
    // Restarting the count here means a DropSession fault fires after the given number of trip
    // polls counted from this control call.
    m_pollsSinceFault = 0;
    if (request.url().path() == QLatin1String("/fake/fault") && q.hasQueryItem(QStringLiteral("set"))) {
        bool ok = false;
        const Fault f = faultFromName(q.queryItemValue(QStringLiteral("set")), &ok);
        // An unknown fault name is refused with 400 and leaves the current fault in place.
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

bool FakeAutograph::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/fake/"))) {
        send(socket, control(request));
        return true;
    }
    if (!path.startsWith(QLatin1String("/ServiceJSON/")))
        return false;
    // Counted before any fault acts, so dropped and failed requests show in the stats too.
    ++m_requests;
    Reply r;
    switch (m_fault) {
    case Fault::Drop:
        // The abort is queued rather than done at once, so handling of this request finishes
        // before the socket goes; no reply is sent.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    case Fault::Http500:
        r.status = 500;
        r.body = "Internal Server Error";
        r.contentType = "text/plain";
        break;
    case Fault::BadJson:
        // Cut-off JSON, so a client's parser must fail on it.
        r.body = "{\"Items\":[{\"Name\":\"КС-";
        break;
    case Fault::HtmlError: {
        r.status = 502;
        r.contentType = "text/html; charset=utf-8";
        r.body = badGatewayPage();
        break;
    }
    case Fault::Huge:
        // A 20 MiB JSON string, valid but far beyond any normal answer.
        r.body = "\"" + QByteArray(20 * 1024 * 1024, 'a') + "\"";
        break;
    // Slow, Revoked and DropSession get the normal answer here: Slow delays it below, Revoked acts
    // in login() and DropSession in answer().
    default:
        // The method name is the path after the /ServiceJSON/ prefix.
        r = answer(path.mid(int(qstrlen("/ServiceJSON/"))), request);
        break;
    }
    if (m_fault == Fault::Slow) {
        // The reply is copied into the timer and the socket watched through QPointer, so a client
        // that closed during the delay gets nothing instead of a write to a freed socket.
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

FakeAutograph::Reply FakeAutograph::login(const QHttpServerRequest &request)
{
    // Every attempt counts here, and the refused ones also in m_failedLogins.
    ++m_logins;
    QString user, password;
    // POST sends the credentials as a JSON body, other methods as query items.
    if (request.method() == QHttpServerRequest::Method::Post) {
        const QJsonObject o = QJsonDocument::fromJson(request.body()).object();
        user = o.value(QLatin1String("UserName")).toString();
        password = o.value(QLatin1String("Password")).toString();
    } else {
        const QUrlQuery q(request.url());
        user = q.queryItemValue(QStringLiteral("UserName"), QUrl::FullyDecoded);
        password = q.queryItemValue(QStringLiteral("Password"), QUrl::FullyDecoded);
    }
    Reply r;
    // The Revoked fault refuses even correct credentials.
    if (m_fault == Fault::Revoked || user != m_user || password != m_password) {
        ++m_failedLogins;
        r.status = 403; // the service's refusal: an empty string
        return r;
    }
    // The token is two random 64-bit numbers as 16 hex digits each, joined by a dash.
    const QString token = QStringLiteral("%1-%2")
                              .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                              .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    m_sessions.insert(token, now());
    // The token goes out as a JSON string, in quotes.
    r.body = "\"" + token.toUtf8() + "\"";
    return r;
}

FakeAutograph::Reply FakeAutograph::answer(const QString &method, const QHttpServerRequest &request)
{
    if (method == QLatin1String("Login"))
        return login(request);
    Reply r;
    const QUrlQuery q(request.url());
    // The session may come as a query item or, failing that, the AG-TOKEN header.
    QString token = q.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
    if (token.isEmpty())
        token = QString::fromUtf8(request.value("AG-TOKEN"));
    const auto s = m_sessions.find(token);
    // Unknown tokens and ones idle longer than kIdleLimit get 403, and an expired one is erased so
    // it stays refused; otherwise the last use is refreshed, so the limit counts idle time, not
    // session age.
    if (s == m_sessions.end() || now() - *s > kIdleLimit) {
        if (s != m_sessions.end())
            m_sessions.erase(s);
        r.status = 403;
        return r;
    }
    *s = now();
    // EnumSchemas is the only method answered without a schemaID.
    if (method == QLatin1String("EnumSchemas")) {
        r.body = json(QJsonArray{QJsonObject{{QStringLiteral("ID"), kSchema},
                                             {QStringLiteral("Name"), QStringLiteral("Краны участка")}}});
        return r;
    }
    // The schema id is compared case-insensitively, just as device() lowercases device ids before
    // matching.
    if (q.queryItemValue(QStringLiteral("schemaID"), QUrl::FullyDecoded)
            .compare(kSchema, Qt::CaseInsensitive) != 0) {
        r.status = 400;
        r.contentType = "text/plain; charset=utf-8";
        r.body = QStringLiteral("Схема не найдена").toUtf8();
        return r;
    }
    // Unknown or unlisted ids in IDs are dropped silently, so a reply may hold fewer devices than
    // asked.
    QList<const FakeDevice *> asked;
    for (const QString &id : q.queryItemValue(QStringLiteral("IDs"), QUrl::FullyDecoded)
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const FakeDevice *d = device(id))
            asked << d;
    QJsonObject out;
    if (method == QLatin1String("EnumDevices")) {
        QJsonArray items;
        for (const FakeDevice &d : m_fleet) {
            if (!d.listed)
                continue;
            items.append(QJsonObject{
                {QStringLiteral("ID"), d.id},
                {QStringLiteral("ParentID"), kRoot},
                {QStringLiteral("Name"), d.name},
                {QStringLiteral("Serial"), 410000 + int(d.seed)},
                {QStringLiteral("Allowed"), true},
                {QStringLiteral("Properties"),
                 QJsonArray{QJsonObject{{QStringLiteral("Inherited"), false},
                                        {QStringLiteral("Type"), 0},
                                        {QStringLiteral("Name"), QStringLiteral("VehicleRegNumber")},
                                        {QStringLiteral("Value"), QString::number(8460 + d.seed)}}}},
                {QStringLiteral("FixedLocation"), QJsonValue(QJsonValue::Null)}});
        }
        out = {{QStringLiteral("ID"), kSchema},
               {QStringLiteral("Groups"),
                QJsonArray{QJsonObject{{QStringLiteral("ID"), kRoot},
                                       {QStringLiteral("ParentID"), QJsonValue(QJsonValue::Null)},
                                       {QStringLiteral("Name"), QStringLiteral("Краны")}}}},
               {QStringLiteral("Items"), items}};
    } else if (method == QLatin1String("GetOnlineInfoAll")) {
        // Keys are uppercased here but left in stored case by GetOnlineInfo, so the two answers
        // differ in key case.
        for (const FakeDevice &d : m_fleet)
            if (d.listed)
                out.insert(d.id.toUpper(), onlineInfo(d)); // the service's own letter case
    } else if (method == QLatin1String("GetOnlineInfo")) {
        for (const FakeDevice *d : asked)
            out.insert(d->id, onlineInfo(*d));
    } else if (method == QLatin1String("GetTripTables")) {
        // A window that is unreadable, reversed or longer than kMaxWindow is refused with 400.
        const qint64 from = windowTime(q.queryItemValue(QStringLiteral("SD")));
        const qint64 to = windowTime(q.queryItemValue(QStringLiteral("ED")));
        if (from < 0 || to < from || to - from > kMaxWindow) {
            r.status = 400;
            r.contentType = "text/plain; charset=utf-8";
            r.body = QStringLiteral("Неверный период SD/ED").toUtf8();
            return r;
        }
        // Empty names from stray commas are kept but match no parameter, so tripTable leaves them
        // out.
        const QStringList params =
            q.queryItemValue(QStringLiteral("onlineParams"), QUrl::FullyDecoded).split(QLatin1Char(','));
        for (const FakeDevice *d : asked)
            out.insert(d->id, tripTable(*d, from, to, params));
        // The poll counter advances only while DropSession is set; after m_dropAfter trip polls
        // every session is cleared and the fault resets, so clients must log in again exactly
        // once.
        if (m_fault == Fault::DropSession && ++m_pollsSinceFault >= m_dropAfter) {
            m_sessions.clear(); // a restart of the service: every token is forgotten, once
            m_fault = Fault::None;
        }
    } else if (method == QLatin1String("GetProperties")) {
        for (const FakeDevice *d : asked) {
            // Fixed properties per device; LIR11 is the first word of the name and the numbered
            // ones vary with the seed.
            const QJsonObject props{
                {QStringLiteral("LIR11"), d->name.section(QLatin1Char(' '), 0, 0)},
                {QStringLiteral("LIR12"), QStringLiteral("%1/РН-%2").arg(12340 + d->seed).arg(d->seed)},
                {QStringLiteral("LIR14"), 2015},
                {QStringLiteral("LIR15"), 25.5},
                {QStringLiteral("LIR16"), QStringLiteral("А5")},
                {QStringLiteral("LIR17"), QStringLiteral("2016-05-20T00:00:00")},
                {QStringLiteral("LIR18"), QJsonValue(QJsonValue::Null)},
                {QStringLiteral("LIR21"), QStringLiteral("ЛИР-90С")},
                {QStringLiteral("LIR22"), QString::number(900100 + d->seed)},
                {QStringLiteral("LIR23"), QStringLiteral("ООО \"Ограничитель\"; г. Челябинск")},
                {QStringLiteral("LIR24"), 2016}};
            out.insert(d->id, QJsonObject{
                                  {QStringLiteral("ID"), d->id},
                                  {QStringLiteral("Name"), d->name},
                                  {QStringLiteral("Properties"), props},
                                  {QStringLiteral("PropertyTypes"),
                                   QJsonObject{{QStringLiteral("LIR14"), 1}, {QStringLiteral("LIR17"), 2}}}});
        }
    } else {
        // Reached only after a valid session and schema, so an unknown method is told apart from a
        // refused one by its 404.
        r.status = 404;
        r.contentType = "text/plain";
        r.body = "Unknown method";
        return r;
    }
    // Each method that gets here answers with one compact JSON object, keyed by device id or, for
    // EnumDevices, holding the schema's groups and items.
    r.body = json(out);
    return r;
}

} // namespace vnt::fake
