/*
 * Gives the ГЛОНАССSoft service its client: each `GlonassClient` holds one key account and reaches
 * the service only through `call`, which builds a JSON request, adds the "X-Auth" token and turns
 * the HTTP answer into a `CallStatus`. The token lives in `m_token` and in a process-wide table
 * keyed by base address and login, so `hasSession`, `logIn` and `forgetSession` let clients of one
 * account share it. `objectModel` must run before `poll` for the same object, or `poll` reads
 * crane samples rather than ЗКТ ones. `createCommand` and `commandAnswer` form the command
 * exchange: an ID first, then repeated asks until an answer comes.
 */
#include "services/glonassclient.h"

#include "base/timerules.h"
#include "reports/reportfiles.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace vnt {

using namespace glonass;

namespace {

// The tokens of the accounts this process works with, by base address and login.
struct SharedTokens
{
    // Guards `tokens` and `users`. `logIn` takes it while already holding `loginMutex`, so the
    // lock order is always `loginMutex` first, then `mutex`.
    QMutex mutex;
    QMutex loginMutex; // one login at a time, so two threads never log in for one expiry
    QHash<QString, QString> tokens;
    // Kept beside `tokens` under the same key, so a client that reuses a token can also fill in
    // the account's user name and ID without logging in.
    QHash<QString, QPair<QString, QString>> users; // the user name and ID of the token's login
};

SharedTokens &shared()
{
    // A function-local static is built on first use in a thread-safe way, and every client in the
    // process sees the same table.
    static SharedTokens s;
    return s;
}

QString sharedToken(const QString &key)
{
    QMutexLocker lock(&shared().mutex);
    return shared().tokens.value(key);
}

void storeToken(const QString &key, const QString &token, const QString &user, const QString &userId)
{
    QMutexLocker lock(&shared().mutex);
    shared().tokens.insert(key, token);
    shared().users.insert(key, {user, userId});
}

QPair<QString, QString> sharedUser(const QString &key)
{
    QMutexLocker lock(&shared().mutex);
    return shared().users.value(key);
}

// Removes the shared token only if it is still the one this client used. If another thread has
// already stored a fresh token after its own login, that token stays.
void dropToken(const QString &key, const QString &token)
{
    QMutexLocker lock(&shared().mutex);
    if (!token.isEmpty() && shared().tokens.value(key) == token)
        shared().tokens.remove(key);
}

// The service's Retry-After seconds in milliseconds, capped at 30 s. For example "90" gives 30000
// and "5" gives 5000. An absent, zero, negative or non-numeric value (such as an HTTP date) falls
// back to `kRequestGapMs`.
int retryAfterMs(const HttpAnswer &a)
{
    bool ok = false;
    const int s = QString::fromLatin1(a.header("Retry-After")).trimmed().toInt(&ok);
    return ok && s > 0 ? qMin(s, 30) * 1000 : kRequestGapMs;
}

} // namespace

GlonassClient::GlonassClient(KeyAccount account, CommandTemplateFile templates)
    : m_account(std::move(account)), m_templates(std::move(templates))
{
}

std::unique_ptr<ServiceClient> makeGlonassClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                 const QString &address)
{
    return std::make_unique<GlonassClient>(keyAccount(keyLines, address), templates);
}

void GlonassClient::forgetSharedTokens()
{
    QMutexLocker lock(&shared().mutex);
    shared().tokens.clear();
    shared().users.clear();
}

// The newline separates base and login, so two accounts whose base and login only join to the same
// text still get different keys.
QString GlonassClient::sharedKey() const
{
    return m_account.base + QLatin1Char('\n') + m_account.login;
}

QStringList GlonassClient::secrets() const
{
    // Holds the password and both tokens, including the shared one this client may not have taken
    // up yet.
    return {m_account.password, m_token, sharedToken(sharedKey())};
}

// Works in a const method because `m_token` is mutable. An empty local token is filled from the
// shared table, unless the shared one is the token a 401 already ended.
bool GlonassClient::hasSession() const
{
    if (m_token.isEmpty()) {
        const QString t = sharedToken(sharedKey());
        if (t != m_failedToken)
            m_token = t;
    }
    return !m_token.isEmpty();
}

void GlonassClient::forgetSession()
{
    // Remembering the ended token stops `hasSession` and `logIn` from picking the same dead token
    // back up from the shared table.
    if (!m_token.isEmpty()) {
        m_failedToken = m_token;
        dropToken(sharedKey(), m_token);
    }
    m_token.clear();
}

CallStatus GlonassClient::call(const QByteArray &method, const QString &resource, const QByteArray &body, QByteArray *answer,
                               qint64 maxBytes, int *status)
{
    // The login request carries no token, and its 401 or 403 is left for `logIn` to report as
    // refused credentials.
    const bool login = resource == QLatin1String("auth/login");
    HttpRequest r;
    r.url = resourceUrl(m_account.base, resource);
    r.method = method;
    r.contentType = "application/json";
    r.body = body;
    r.maxBytes = maxBytes;
    if (!login && !m_token.isEmpty())
        r.headers.append(qMakePair(QByteArray("X-Auth"), m_token.toUtf8()));
    r.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    HttpAnswer a;
    // At most two sends: the first, then one more only after a 429 and a pause. A second 429 ends
    // the loop and is reported below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        a = transport().send(r);
        if (a.status != 429 || attempt > 0)
            break;
        // Too many requests: wait as the service asks, then once more.
        transport().pause(retryAfterMs(a));
        // The pause may have been cut short by a cancel, so no second request goes out then.
        if (transport().cancelled())
            break;
    }
    if (status)
        *status = a.status;
    if (answer)
        *answer = a.body;
    // `status` and `answer` are filled even on failure, so callers can still inspect the code and
    // the body.
    if (a.ok)
        return CallStatus::success();
    if (transport().cancelled())
        return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
    // `SessionExpired` tells the caller to drop the session and log in again. Other failures keep
    // the token.
    if (a.status == 401 && !login)
        return CallStatus::failure(CallResult::SessionExpired, QStringLiteral("Сервер ГЛОНАССSoft: сессия истекла (401)"), 401);
    if (a.status == 429)
        return CallStatus::failure(CallResult::ServerError,
                                   QStringLiteral("Сервер ГЛОНАССSoft: превышена частота запросов"), 429);
    if (a.status == 403 && !login)
        return CallStatus::failure(CallResult::ServerError,
                                   QStringLiteral("Сервер ГЛОНАССSoft: нет прав на запрос ") + resource +
                                       shortServerText(QStringLiteral(": ") + a.text(), 200),
                                   403);
    return CallStatus::ofAnswer(a);
}

CallStatus GlonassClient::logIn(ServiceAccount *account)
{
    if (m_account.login.isEmpty() || m_account.password.isEmpty())
        return CallStatus::failure(CallResult::LocalError,
                                   QStringLiteral("В файле ключа ГЛОНАССSoft нет логина или пароля (строки 1 и 2)"));
    // Held through the whole check-and-login, so a second thread waits here and then finds the
    // token the first one stored.
    QMutexLocker lock(&shared().loginMutex);
    // Another thread (or an earlier search) may hold a token of this account: it serves this
    // client too, so a search, a live exchange and a download need one login between them.
    const QString t = sharedToken(sharedKey());
    // Reuses the shared token unless it is the one this client saw fail. After a 401 this forces a
    // real login rather than taking the dead token back.
    if (!t.isEmpty() && t != m_failedToken) {
        m_token = t;
        const auto user = sharedUser(sharedKey());
        if (account) {
            account->userName = user.first.isEmpty() ? m_account.login : user.first;
            account->address = user.second;
            account->userId = user.second;
        }
        return CallStatus::success();
    }
    m_token.clear();
    QByteArray answer;
    int status = 0;
    CallStatus s = call("POST", QStringLiteral("auth/login"), loginBody(m_account.login, m_account.password), &answer,
                        kJsonAnswerLimit, &status);
    if (!s.ok()) {
        // These codes on the login request mean wrong credentials. Any other failure, such as a
        // transport error, timeout or 429, is passed on unchanged.
        if (status == 400 || status == 401 || status == 403)
            return CallStatus::failure(CallResult::AuthRefused,
                                       QStringLiteral("неверный логин или пароль (HTTP %1)").arg(status) +
                                           shortServerText(QStringLiteral(": ") + QString::fromUtf8(answer), 200),
                                       status);
        return s;
    }
    QString failure;
    const auto info = parseLogin(answer, &failure);
    if (!info)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    m_token = info->authId;
    m_failedToken.clear();
    // Publishing the token lets the other clients of this account take it up through `hasSession`
    // or `logIn` without their own login.
    storeToken(sharedKey(), m_token, info->user, info->userId);
    if (account) {
        account->userName = info->user.isEmpty() ? m_account.login : info->user;
        account->address = info->userId;
        account->userId = info->userId;
    }
    return CallStatus::success();
}

CallStatus GlonassClient::listObjects(ObjectList *list)
{
    // Set to the number of vehicles the key names before any request, so it holds that count even
    // when the call below fails.
    list->itemCount = int(m_account.vehicles.size());
    if (m_account.vehicles.isEmpty())
        return CallStatus::success();
    QString error;
    // An empty body means the vehicle list could not be encoded, and `error` then says why.
    const QByteArray body = lastDataBody(m_account.vehicles, &error);
    if (body.isEmpty())
        return CallStatus::failure(CallResult::LocalError, error);
    QByteArray answer;
    const CallStatus s = call("POST", QStringLiteral("vehicles/getlastdata"), body, &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto vehicles = parseLastData(answer, &failure);
    if (!vehicles)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    for (const Vehicle &v : *vehicles) {
        // Only the vehicles the key names, whatever else the account holds.
        if (!m_account.vehicles.contains(v.id))
            continue;
        list->objects.append({v.id, v.number, v.number, v.recordUtc});
    }
    return CallStatus::success();
}

CallStatus GlonassClient::objectModel(const QString &objectId, ObjectModel *model)
{
    QByteArray answer;
    int status = 0;
    // 403 and 404 are let through: the model then becomes an empty `ObjectModel` and the call
    // succeeds.
    const CallStatus s = call("POST", QStringLiteral("vehicles/find"), findBody(objectId), &answer, kJsonAnswerLimit, &status);
    if (!s.ok() && status != 403 && status != 404)
        return s;
    // No right to the vehicle list, or no model: the device is unknown, which is no failure.
    *model = s.ok() ? modelOfName(parseModelName(answer)) : ObjectModel{};
    // Remembers which object this model belongs to. `poll` decodes ЗКТ messages only when asked
    // about the same object.
    m_model = *model;
    m_modelOf = objectId;
    return CallStatus::success();
}

CallStatus GlonassClient::poll(const QString &objectId, LiveSample *sample)
{
    const qint64 to = QDateTime::currentSecsSinceEpoch();
    QByteArray answer;
    // Asks for the last hour of terminal messages, from now − 3600 s to now.
    const CallStatus s = call("POST", QStringLiteral("terminalMessages"), messagesBody(objectId, to - 3600, to), &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto messages = parseMessages(answer, &failure);
    if (!messages)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    if (messages->isEmpty())
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("объект не передавал сообщений за последний час"));
    // When the model is known to be ЗКТ, the ЗКТ decoder is used; otherwise the messages become a
    // crane sample.
    if (m_modelOf == objectId && m_model.zkt) {
        QStringList buffer;
        ZktState state;
        ChartWindow window;
        int frame = 0;
        if (!DecodeZktGlonassMessages(*messages, buffer, state, window, frame).ok())
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("в сообщениях нет показаний ЗКТ"));
        sample->zkt = state;
        // Fills column j only when j ≥ kZktGsMessages − buffer.size(). For example, if the buffer
        // holds two messages fewer than `kZktGsMessages`, columns 0 and 1 keep their earlier
        // values.
        for (int j = 0; j < kChartWindowColumns; ++j)
            if (buffer.size() - kZktGsMessages + j >= 0) // the columns the decoder filled
                sample->zktColumns[size_t(j)] = window[size_t(j)].values;
        return CallStatus::success();
    }
    sample->crane = craneSample(*messages);
    return CallStatus::success();
}

CallStatus GlonassClient::downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                         DownloadSink &progress, ReportDownload *download)
{
    // Only report kind 1 (sensor readings) is served; every other kind fails locally before any
    // request is sent.
    if (request.kind != 1)
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("ГЛОНАССSoft отдает только показания датчиков"));
    if (m_templates.lines().size() <= kZktHeaderLine)
        return CallStatus::failure(CallResult::LocalError,
                                   QStringLiteral("В файле команд cmdGS.vnt нет строк заголовка отчета (7 и 8)"));
    progress.progress(QStringLiteral("Подключение к учетной записи..."), 0);
    const QString stamp = reportTimeStamp(QDateTime::currentDateTime(), StampPrecision::Seconds);

    progress.progress(QStringLiteral("Загрузка идентификационной информации..."), 20);
    QByteArray answer;
    // The vehicle ID is trimmed and percent-encoded, because it becomes a path segment of the URL.
    CallStatus s = call("GET", QStringLiteral("vehicles/") + QString::fromLatin1(QUrl::toPercentEncoding(selection.id.trimmed())),
                        {}, &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto card = parseVehicleCard(answer, &failure);
    if (!card)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    const QString name = fileSafeObjectName(card->name.isEmpty() ? selection.name : card->name);
    const QString device = deviceOfIdentification(card->identificationLines);

    progress.progress(QStringLiteral("Загрузка показаний датчиков ..."), 30);
    qint64 from = 0, to = 0;
    // Start and end both "0" means the last 24 hours (86400 s up to now). Otherwise both are taken
    // as seconds since the epoch, and a non-numeric value becomes 0.
    if (request.start == QLatin1String("0") && request.end == QLatin1String("0")) {
        to = QDateTime::currentSecsSinceEpoch();
        from = to - 86400;
    } else {
        from = request.start.toLongLong();
        to = request.end.toLongLong();
    }
    s = call("POST", QStringLiteral("terminalMessages"), messagesBody(selection.id, from, to), &answer, kExportAnswerLimit);
    if (!s.ok())
        return s;
    const auto messages = parseMessages(answer, &failure);
    if (!messages)
        return CallStatus::failure(CallResult::BadAnswer, failure);

    QStringList lines;
    // A device that is neither ЛИР nor ЗКТ gets no header line, and its rows are written by
    // `craneSensorsLine`.
    if (device == QStringLiteral("ЛИР"))
        lines << m_templates.lines().at(kCraneHeaderLine);
    else if (device == QStringLiteral("ЗКТ"))
        lines << m_templates.lines().at(kZktHeaderLine);
    progress.progress(QStringLiteral("Запись показаний датчиков ..."), 40);
    int shown = 40;
    const int count = int(messages->size());
    for (int j = 0; j < count; ++j) {
        const QJsonObject m = messages->at(j).toObject();
        lines << (device == QStringLiteral("ЗКТ") ? zktSensorsLine(m) : craneSensorsLine(m));
        // Maps the rows onto 40–99 %. For example, with 200 messages, row 100 gives 40 +
        // 100·60/200 = 70. Progress is reported only when the percentage changes.
        const int percent = 40 + int(qint64(j) * 60 / qMax(1, count));
        if (percent != shown) {
            shown = percent;
            progress.progress(QStringLiteral("Запись показаний датчиков ..."), percent);
        }
        // Checked after each row, so a cancel stops the loop and no files are handed back.
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Загрузка прервана"));
    }
    ReportPayload ident;
    ident.fileName = name + reportSuffixWord(ReportKind::Identification) + stamp + QStringLiteral(".csv");
    ident.lines = card->identificationLines;
    ReportPayload sensors;
    sensors.fileName = name + reportSuffixWord(ReportKind::Sensors) + stamp + QStringLiteral(".csv");
    sensors.lines = lines;
    // The identification file comes first and the sensor file second, both named with the object
    // name and the same time stamp.
    download->files = {ident, sensors};
    download->analysisKind = 2;
    return CallStatus::success();
}

CallStatus GlonassClient::logOut(QString *answerText)
{
    // The service has no logout: the token stays for the other threads of this account and
    // expires by itself.
    m_token.clear();
    if (answerText)
        *answerText = QStringLiteral("Обмен с ГЛОНАССSoft завершен");
    return CallStatus::success();
}

CallStatus GlonassClient::createCommand(const QString &vehicleId, const QString &command, QString *commandId)
{
    QByteArray answer;
    const CallStatus s = call("POST", QStringLiteral("vehicles/cmd/create"), commandBody(vehicleId, command), &answer);
    if (!s.ok())
        return s;
    *commandId = parseCommandId(answer);
    // A successful HTTP answer without a command ID is still a failure, and the start of the
    // server's text is included in the message.
    if (commandId->isEmpty())
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Сервер ГЛОНАССSoft не принял команду: ") +
                                                               shortServerText(QString::fromUtf8(answer), 200));
    return s;
}

CallStatus GlonassClient::commandAnswer(const QString &commandId, QString *answer)
{
    QByteArray body;
    int status = 0;
    const CallStatus s = call("GET", QStringLiteral("vehicles/cmd/") + commandId + QStringLiteral("/answer"), {}, &body,
                              kJsonAnswerLimit, &status);
    // Cleared first, so an empty answer reliably means "not yet" or "failed", never a stale value.
    answer->clear();
    // Checked before `s.ok()`, because a 404 fails the call: here it only means the unit has not
    // answered yet.
    if (status == 404)
        return CallStatus::success(); // not there yet
    if (!s.ok())
        return s;
    *answer = parseCommandAnswer(body);
    return s;
}

} // namespace vnt
