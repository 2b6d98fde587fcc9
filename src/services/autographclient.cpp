/*
 * Implements the ServiceClient calls for the АвтоГРАФ service on top of the request and answer
 * helpers of autograph.h. makeAutographClient checks the key file lines and builds the client;
 * logIn must succeed first, since it stores the session token and the first schema ID that get
 * adds to every later request. listObjects, lastData, tripTables, poll and downloadReport all go
 * through get, which maps HTTP outcomes to CallStatus results. poll and objectModel share m_liveId
 * and m_liveLast, the watched object and the anchor time of its live window.
 */
#include "services/autographclient.h"

#include "base/timerules.h"
#include "reports/reportfiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace vnt {

using namespace autograph;

namespace {

const QString kName = QStringLiteral("АвтоГРАФ");

// Every malformed or unexpected answer becomes a BadAnswer failure carrying the given text.
CallStatus bad(const QString &text)
{
    return CallStatus::failure(CallResult::BadAnswer, text);
}

// A token is one word of printable characters; a page or a sentence is not.
bool plausibleToken(const QString &t)
{
    // More than 1024 characters, or any blank, angle bracket or control character, marks the text
    // as not a token, such as an HTML page.
    if (t.isEmpty() || t.size() > 1024)
        return false;
    for (const QChar c : t)
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') || c.unicode() < 0x20)
            return false;
    return true;
}

} // namespace

AutographClient::AutographClient(QString base, QString user, QString password,
                                 std::optional<int> serverOffsetMin)
    : m_base(std::move(base)), m_user(std::move(user)), m_password(std::move(password)),
      m_offsetMin(serverOffsetMin)
{
}

std::unique_ptr<ServiceClient> makeAutographClient(const QStringList &keyLines, QString *error)
{
    // A single line "ERROR" is treated like an empty key file, as unread.
    if (keyLines.isEmpty() || (keyLines.size() == 1 && keyLines.first() == QLatin1String("ERROR"))) {
        *error = QStringLiteral("Файл ключа АвтоГРАФ не прочитан или пуст");
        return nullptr;
    }
    const QString base = keyLines.value(0).trimmed();
    if (!base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        *error = QStringLiteral(
            "В файле ключа АвтоГРАФ в строке 1 должен быть адрес сервера (http:// или https://)");
        return nullptr;
    }
    if (keyLines.value(1).trimmed().isEmpty()) {
        *error = QStringLiteral("В файле ключа АвтоГРАФ нет имени пользователя (строка 2)");
        return nullptr;
    }
    std::optional<int> offset;
    const QString line4 = keyLines.value(3).trimmed();
    if (!line4.isEmpty()) {
        bool ok = false;
        const int minutes = QString(line4).remove(QLatin1Char('+')).toInt(&ok);
        if (!ok || minutes < -14 * 60 || minutes > 14 * 60) {
            *error =
                QStringLiteral(
                    "В файле ключа АвтоГРАФ строка 4 должна быть смещением времени сервера от UTC в минутах "
                    "(например 180), а в ней: ") +
                line4;
            return nullptr;
        }
        offset = minutes;
    }
    // The password is taken as it stands: blanks may belong to it.
    return std::make_unique<AutographClient>(base, keyLines.value(1).trimmed(), keyLines.value(2), offset);
}

// The raw and the percent-encoded forms are both listed, because the password and the token travel
// percent-encoded in request URLs; empty values are left out.
QStringList AutographClient::secrets() const
{
    QStringList out;
    for (const QString &secret : {m_password, m_token}) {
        if (secret.isEmpty())
            continue;
        out << secret;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            out << encoded;
    }
    return out;
}

// Clears the token and the schema only; m_liveId and m_liveLast are kept.
void AutographClient::forgetSession()
{
    m_token.clear();
    m_schema.clear();
}

int AutographClient::serverOffsetMin(qint64 utcSeconds) const
{
    // A fixed offset from the key file wins; without one, the local zone's offset at that very
    // instant is used.
    return m_offsetMin ? *m_offsetMin : localOffsetSeconds(utcSeconds) / 60;
}

CallStatus AutographClient::get(const QString &method, const Query &params, QJsonDocument *json)
{
    // The session comes first, then schemaID once logIn has found one, then the call's own
    // parameters; the token is sent even when it is empty.
    Query q{{QStringLiteral("session"), m_token}};
    if (!m_schema.isEmpty())
        q.append({QStringLiteral("schemaID"), m_schema});
    q.append(params);
    HttpRequest r;
    r.method = "GET";
    r.contentType = "application/json";
    r.url = methodUrl(m_base, method, q);
    r.maxBytes = kJsonAnswerLimit;
    const HttpAnswer a = transport().send(r);
    // Cancellation is checked before the status, so a cancelled call reports Cancelled whatever
    // the answer; 401 and 403 without a transport error become SessionExpired, and anything else
    // keeps the transport's own mapping.
    if (!a.ok) {
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
        // The service refuses a call of an unknown or ended session.
        if (!a.transportError && (a.status == 401 || a.status == 403))
            return CallStatus::failure(
                CallResult::SessionExpired,
                QStringLiteral("Сервер АвтоГРАФ: сеанс недействителен (HTTP %1)").arg(a.status), a.status);
        return CallStatus::ofAnswer(a);
    }
    QJsonParseError err{};
    *json = QJsonDocument::fromJson(a.body, &err);
    // Text that is not JSON, or that parses to null, fails with a shortened copy of the server's
    // text for the status line.
    if (err.error != QJsonParseError::NoError || json->isNull())
        return bad(QStringLiteral("Ответ сервера АвтоГРАФ на запрос %1 не является JSON: ").arg(method) +
                   shortServerText(a.text(), 120));
    return CallStatus::success();
}

CallStatus AutographClient::logIn(ServiceAccount *account)
{
    // The old session is dropped before anything is sent, so a failed login leaves the client
    // without a token.
    forgetSession();
    HttpRequest r;
    r.method = "GET";
    r.contentType = "application/json";
    r.url = methodUrl(m_base, QStringLiteral("Login"),
                      {{QStringLiteral("UserName"), m_user}, {QStringLiteral("Password"), m_password}});
    HttpAnswer a = transport().send(r);
    // Only a 404 or 405 status from the server, not a transport error, leads to the second, posted
    // attempt.
    if (!a.ok && !a.transportError && (a.status == 404 || a.status == 405)) {
        // A server that takes the login only as a posted JSON body.
        HttpRequest p;
        p.url = methodUrl(m_base, QStringLiteral("Login"), {});
        p.contentType = "application/json";
        p.body = QJsonDocument(QJsonObject{{QStringLiteral("UserName"), m_user},
                                           {QStringLiteral("Password"), m_password}})
                     .toJson(QJsonDocument::Compact);
        a = transport().send(p);
    }
    if (!a.ok) {
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
        if (!a.transportError && (a.status == 401 || a.status == 403))
            return CallStatus::failure(
                CallResult::AuthRefused,
                QStringLiteral("Сервер АвтоГРАФ не принял имя пользователя или пароль (HTTP %1)")
                    .arg(a.status),
                a.status);
        return CallStatus::ofAnswer(a);
    }
    const QString token = tokenOfLogin(a.body);
    // An empty token is read as refused credentials, while a non-empty text that is no token is a
    // bad answer.
    if (token.isEmpty())
        return CallStatus::failure(
            CallResult::AuthRefused,
            QStringLiteral("Сервер АвтоГРАФ не выдал ключ сеанса: имя пользователя или пароль не приняты"));
    if (!plausibleToken(token))
        return bad(QStringLiteral("Сервер АвтоГРАФ ответил на вход не ключом сеанса: ") +
                   shortServerText(a.text(), 120));
    m_token = token;

    QJsonDocument schemas;
    // The token must be stored before this call because get sends it; the schema is still empty,
    // so EnumSchemas goes without schemaID.
    const CallStatus s = get(QStringLiteral("EnumSchemas"), {}, &schemas);
    if (!s.ok()) {
        // The token is cleared again on failure so that a half-finished login leaves no session.
        m_token.clear();
        return s;
    }
    // Only the first schema is used; a non-array answer or an empty list gives an undefined value
    // and so an empty ID.
    const QJsonValue first = schemas.array().at(0);
    const QJsonValue id = first.toObject().value(QLatin1String("ID"));
    m_schema = id.isString()   ? id.toString().trimmed()
               : id.isDouble() ? QString::number(id.toInteger())
                               : QString();
    if (m_schema.isEmpty()) {
        m_token.clear();
        return bad(QStringLiteral("У пользователя АвтоГРАФ нет ни одной схемы (EnumSchemas)"));
    }
    if (account) {
        account->userName = m_user;
        // The account gets only the host part of the base URL.
        account->address = QUrl(m_base).host();
    }
    return s;
}

CallStatus AutographClient::listObjects(ObjectList *list)
{
    QJsonDocument devices, online;
    // Both answers are fetched before parsing, and a failure of either stops the call; the success
    // returned is that of the second request.
    CallStatus s = get(QStringLiteral("EnumDevices"), {}, &devices);
    if (!s.ok())
        return s;
    if (!(s = get(QStringLiteral("GetOnlineInfoAll"), {}, &online)).ok())
        return s;
    QString failure;
    const auto objects = parseDevices(devices.object(), online.object(), &list->itemCount, &failure);
    if (!objects)
        return bad(failure);
    list->objects = *objects;
    return s;
}

CallStatus AutographClient::objectModel(const QString &objectId, ObjectModel *model)
{
    // The service's crane devices are ЛИР-90С limiters.
    model->lir90 = true;
    model->og2c = false;
    model->zkt = false;
    // Choosing another object resets the anchor to -1, so the next poll asks for that object's
    // last data time again.
    if (objectId != m_liveId) {
        m_liveId = objectId;
        m_liveLast = -1;
    }
    return CallStatus::success();
}

CallStatus AutographClient::lastData(const QString &objectId, bool forDownload, qint64 *utc)
{
    QJsonDocument doc;
    const CallStatus s = get(QStringLiteral("GetOnlineInfo"), {{QStringLiteral("IDs"), objectId}}, &doc);
    if (!s.ok())
        return s;
    if (!doc.isObject())
        return bad(
            QStringLiteral("Ответ сервера АвтоГРАФ на запрос GetOnlineInfo не является объектом JSON"));
    const QJsonValue member = memberOf(doc.object(), objectId);
    *utc = member.isObject() ? lastDataUtc(member.toObject(), forDownload) : 0;
    return s;
}

CallStatus AutographClient::tripTables(const QString &objectId, qint64 fromUtc, qint64 toUtc,
                                       Samples *samples)
{
    QJsonDocument doc;
    // Each bound is converted to the server's wall clock at its own instant; the end is rounded up
    // to the next whole minute so that its partial last minute is asked for, and parseTripTables
    // then trims back to the exact UTC window.
    const CallStatus s = get(QStringLiteral("GetTripTables"),
                             {{QStringLiteral("IDs"), objectId},
                              {QStringLiteral("SD"), windowBound(fromUtc, serverOffsetMin(fromUtc))},
                              {QStringLiteral("ED"), windowBound(toUtc, serverOffsetMin(toUtc), true)},
                              {QStringLiteral("onlineParams"), onlineParamsText()},
                              {QStringLiteral("tripSplitterIndex"), QStringLiteral("-1")}},
                             &doc);
    if (!s.ok())
        return s;
    if (!doc.isObject())
        return bad(
            QStringLiteral("Ответ сервера АвтоГРАФ на запрос GetTripTables не является объектом JSON"));
    QString failure;
    auto parsed = parseTripTables(doc.object(), objectId, &failure, fromUtc, toUtc);
    if (!parsed)
        return bad(failure);
    *samples = std::move(*parsed);
    return s;
}

CallStatus AutographClient::poll(const QString &objectId, LiveSample *sample)
{
    // The last data time is fetched only for a new object or after a reset to -1; later polls
    // reuse the stored anchor.
    if (objectId != m_liveId || m_liveLast < 0) {
        qint64 last = 0;
        const CallStatus s = lastData(objectId, false, &last);
        if (!s.ok())
            return s;
        m_liveId = objectId;
        m_liveLast = last;
    }
    if (m_liveLast <= 0) {
        m_liveLast = -1; // asked again next time: the object may start sending
        return bad(QStringLiteral("Объект АвтоГРАФ еще не передавал данных"));
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // By default the window is the kIdleWindow seconds up to the last data. When that data is
    // younger than kIdleWindow the object counts as live: the anchor moves to now and the window
    // becomes the last kLiveWindow seconds. Since the anchor moves, later polls stay live while
    // each comes within kIdleWindow of the previous one.
    qint64 from = m_liveLast - kIdleWindow, to = m_liveLast;
    if (now - m_liveLast < kIdleWindow) {
        m_liveLast = now;
        from = now - kLiveWindow;
        to = now;
    }
    Samples samples;
    const CallStatus s = tripTables(objectId, from, to, &samples);
    if (!s.ok())
        return s;
    auto crane = craneSampleOf(samples);
    // An empty window is a bad answer naming the period in local time.
    if (!crane)
        return bad(
            QStringLiteral("Нет данных объекта АвтоГРАФ за период с %1 по %2")
                .arg(formatDateTimeText(utcToLocalSeconds(from)), formatDateTimeText(utcToLocalSeconds(to))));
    sample->crane = std::move(*crane);
    return s;
}

CallStatus AutographClient::downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                           DownloadSink &progress, ReportDownload *download)
{
    // Identification is fetched first, then the period is fixed and the samples read; progress
    // reports 0, 30 and 60.
    progress.progress(QStringLiteral("Загрузка идентификационной информации..."), 0);
    const QString stamp = reportTimeStamp(QDateTime::currentDateTime(), StampPrecision::Minutes);
    // Both files share one minute-precision stamp taken at the start, so their names pair up; only
    // the file name part of the path is kept.
    auto fileName = [&](ReportKind kind) {
        return QFileInfo(reportFilePath(QString(), selection.name, kind, stamp)).fileName();
    };

    QJsonDocument props;
    CallStatus s = get(QStringLiteral("GetProperties"), {{QStringLiteral("IDs"), selection.id}}, &props);
    if (!s.ok())
        return s;
    ReportPayload ident;
    ident.fileName = fileName(ReportKind::Identification);
    ident.lines = identificationLines(props.object(), selection.id);

    progress.progress(QStringLiteral("Загрузка показаний датчиков..."), 30);
    qint64 from = 0, to = 0;
    if (request.start == QLatin1String("0") && request.end == QLatin1String("0")) {
        // No period chosen: the day up to the object's last data.
        qint64 last = 0;
        if (!(s = lastData(selection.id, true, &last)).ok())
            return s;
        if (last <= 0)
            return bad(QStringLiteral("Объект АвтоГРАФ еще не передавал данных: период отчета не определен"));
        // The period becomes the 86400 seconds, one day, ending at the last data time.
        from = last - 86400;
        to = last;
    } else {
        bool okFrom = false, okTo = false;
        // Otherwise both ends are seconds written as text; an unreadable or negative end is a
        // local error, and reversed ends are swapped below.
        from = request.start.toLongLong(&okFrom);
        to = request.end.toLongLong(&okTo);
        if (!okFrom || !okTo || from < 0 || to < 0)
            return CallStatus::failure(CallResult::LocalError, QStringLiteral("Неверный период отчета"));
        if (to < from)
            std::swap(from, to); // the period as the user meant it
    }
    Samples samples;
    if (!(s = tripTables(selection.id, from, to, &samples)).ok())
        return s;

    progress.progress(QStringLiteral("Создание отчета..."), 60);
    ReportPayload sensors;
    sensors.fileName = fileName(ReportKind::Sensors);
    sensors.lines = sensorsLines(samples);
    // The sensors report first: the analysis opens it and finds its partner.
    download->files = {sensors, ident};
    download->analysisKind = 2;
    return s;
}

CallStatus AutographClient::logOut(QString *answerText)
{
    // The service has no logout call: the session is only forgotten here.
    forgetSession();
    if (answerText)
        answerText->clear();
    return CallStatus::success();
}

} // namespace vnt
