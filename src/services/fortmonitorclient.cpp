#include "services/fortmonitorclient.h"

#include "reports/reportfiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimeZone>

namespace vnt {

using namespace fortmonitor;

FortMonitorClient::FortMonitorClient(CommandTemplateFile templates, QString base, QString login, QString password)
    : m_templates(std::move(templates)), m_base(std::move(base)), m_login(std::move(login)), m_password(std::move(password))
{
}

std::unique_ptr<ServiceClient> makeFortMonitorClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                     QString *error)
{
    // The key lines are login, password and server address; fewer than three lines, or a blank
    // login, is refused.
    if (keyLines.size() < 3 || keyLines.value(0).trimmed().isEmpty()) {
        *error = QStringLiteral("В файле ключа Fort Monitor должны быть логин, пароль и адрес сервера (строки 1-3)");
        return nullptr;
    }
    const QString base = apiBase(keyLines.at(2));
    if (base.isEmpty()) {
        *error = QStringLiteral("В строке 3 файла ключа Fort Monitor нет адреса сервера (http:// или https://)");
        return nullptr;
    }
    // The first template line must yield at least one sensor token. objdata sends it as slist, and
    // record lengths are checked against its token count.
    if (sensorTokens(templates.lines().value(0)).isEmpty()) {
        *error = QStringLiteral("В строке 1 файла команд cmdFM.vnt нет списка датчиков");
        return nullptr;
    }
    // The login is trimmed, but the password is kept exactly as written, blanks included.
    return std::make_unique<FortMonitorClient>(templates, base, keyLines.at(0).trimmed(), keyLines.at(1));
}

QStringList FortMonitorClient::secrets() const
{
    QStringList s{m_password, m_session};
    // The connect address carries the password percent-encoded, and an error text may quote that
    // address. The encoded form is therefore listed too, but only when it differs from the plain
    // one.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(m_password));
    if (encoded != m_password)
        s << encoded;
    return s;
}

CallStatus FortMonitorClient::call(const QString &method, const Query &query, QByteArray *body, qint64 maxBytes,
                                   HttpAnswer *raw)
{
    HttpRequest r;
    r.url = methodUrl(m_base, method, query);
    r.method = "GET";
    r.contentType = "application/json";
    r.maxBytes = maxBytes;
    // The header goes out only once logIn has stored an id. connect itself goes without one,
    // because logIn clears the session first.
    if (!m_session.isEmpty())
        r.headers.append({QByteArrayLiteral("SessionId"), m_session.toLatin1()});
    const HttpAnswer a = transport().send(r);
    // raw gets the whole answer before any check, so logIn can read the response headers whatever
    // the outcome.
    if (raw)
        *raw = a;
    // Cancellation is checked before the answer is judged, so a cut-off answer never reads as a
    // server refusal.
    if (transport().cancelled())
        return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
    // Refusals are judged only on a fully received answer and never for connect. There a refusal
    // means wrong credentials rather than an expired session.
    if (!a.transportError && !a.tooLarge && sessionRefused(a.status, a.body) && method != QLatin1String("connect"))
        return CallStatus::failure(CallResult::SessionExpired,
                                   QStringLiteral("Сервер Fort Monitor: сессия недействительна: ") + shortServerText(a.text(), 200),
                                   a.status);
    if (!a.ok)
        return CallStatus::ofAnswer(a);
    if (!answerOk(a.body)) {
        // A JSON answer that is not "Ok" is the service's refusal, shown as it came; anything else
        // is an answer the client cannot read.
        QJsonParseError err;
        // The body is wrapped as in answerOk, so a bare JSON string still counts as JSON.
        QJsonDocument::fromJson("[" + a.body + "]", &err);
        if (err.error != QJsonParseError::NoError)
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Ответ сервера не является JSON: ") + shortServerText(a.text(), 200));
        return CallStatus::failure(CallResult::ServerError, shortServerText(a.text()));
    }
    if (body)
        *body = a.body;
    return CallStatus::success();
}

CallStatus FortMonitorClient::logIn(ServiceAccount *account)
{
    // Clearing first keeps an old id out of the connect request and leaves no session if connect
    // fails.
    m_session.clear();
    HttpAnswer raw;
    // timezone 0 makes every time the service gives and takes UTC.
    CallStatus s = call(QStringLiteral("connect"),
                        {{QStringLiteral("login"), m_login},
                         {QStringLiteral("password"), m_password},
                         {QStringLiteral("lang"), QStringLiteral("ru-ru")},
                         {QStringLiteral("timezone"), QStringLiteral("0")}},
                        nullptr, kJsonAnswerLimit, &raw);
    // raw.ok means the HTTP exchange itself succeeded, so a non-Ok body here is the login being
    // refused rather than a server fault.
    if (s.result == CallResult::ServerError && raw.ok)
        s.result = CallResult::AuthRefused; // answered, but not "Ok": the login itself is refused
    if (!s.ok())
        return s;
    const QString id = sessionIdOf(raw);
    if (id.isEmpty())
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Сервер Fort Monitor не передал идентификатор сессии (SessionId)"));
    m_session = id;
    if (account) {
        account->userName = m_login;
        // Only the host of the base address is reported as the account's address.
        account->address = QUrl(m_base).host();
        account->userId.clear();
    }
    return s;
}

CallStatus FortMonitorClient::listObjects(ObjectList *list)
{
    QByteArray body;
    const CallStatus s = call(QStringLiteral("getobjectslist"), {{QStringLiteral("companyId"), QStringLiteral("0")}}, &body);
    if (!s.ok())
        return s;
    QString failure;
    // list must not be null; its itemCount is written before the objects are.
    auto objects = parseObjects(body, &list->itemCount, &failure);
    if (!objects)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    list->objects = *objects;
    return s;
}

CallStatus FortMonitorClient::objectInfo(const QString &objectId, ObjectInfo *info)
{
    QByteArray body;
    // The dt query value is today's date in UTC.
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    const CallStatus s = call(QStringLiteral("objectinfo"), {{QStringLiteral("oid"), objectId}, {QStringLiteral("dt"), today}}, &body);
    if (s.ok())
        *info = parseObjectInfo(body);
    return s;
}

CallStatus FortMonitorClient::objectData(const QString &objectId, qint64 from, qint64 to, qint64 maxBytes,
                                         QList<QStringList> *records)
{
    const QString line = m_templates.lines().value(0).trimmed();
    QByteArray body;
    const CallStatus s = call(QStringLiteral("objdata"),
                              {{QStringLiteral("oid"), objectId},
                               {QStringLiteral("slist"), line},
                               {QStringLiteral("from"), requestTime(from)},
                               {QStringLiteral("to"), requestTime(to)}},
                              &body, maxBytes);
    if (!s.ok())
        return s;
    QString failure;
    auto r = parseRecords(body, int(sensorTokens(line).size()), &failure);
    if (!r)
        return CallStatus::failure(CallResult::BadAnswer, failure);
    *records = std::move(*r);
    return s;
}

CallStatus FortMonitorClient::objectModel(const QString &objectId, ObjectModel *model)
{
    ObjectInfo info;
    CallStatus s = objectInfo(objectId, &info);
    if (!s.ok())
        return s;
    if (!info.properties) {
        // Older servers give the properties only with the full object information.
        QByteArray body;
        const CallStatus full = call(QStringLiteral("fullobjinfo"), {{QStringLiteral("oid"), objectId}}, &body);
        // Only session, connection and cancellation failures of fullobjinfo stop here. Any other
        // failure falls through to the model of no properties, which is ЛИР-90С.
        if (full.result == CallResult::SessionExpired || full.result == CallResult::NoAnswer || full.result == CallResult::Cancelled)
            return full;
        if (full.ok())
            info.properties = parseObjectInfo(body).properties;
    }
    *model = modelOf(info.properties.value_or(QList<QPair<QString, QString>>{}));
    return s;
}

CallStatus FortMonitorClient::poll(const QString &objectId, LiveSample *sample)
{
    ObjectInfo info;
    CallStatus s = objectInfo(objectId, &info);
    if (!s.ok())
        return s;
    qint64 to = QDateTime::currentSecsSinceEpoch();
    // If dt is present but unparsable or before 1970, the object has no data. Without any dt, the
    // window ends now.
    if (info.hasDt) {
        if (!info.lastData)
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("У объекта нет данных"));
        to = *info.lastData;
    }
    QList<QStringList> records;
    // The window is the hour before its end; last data at 12:00 UTC asks for 11:00 to 12:00.
    s = objectData(objectId, to - kPollSpanSeconds, to, kJsonAnswerLimit, &records);
    if (!s.ok())
        return s;
    if (records.isEmpty())
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Нет данных объекта за последний час"));
    sample->crane = craneSampleOf(records);
    return s;
}

CallStatus FortMonitorClient::downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                             DownloadSink &progress, ReportDownload *download)
{
    // Only report kind 1 is served.
    if (request.kind != 1)
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("Fort Monitor дает только отчет по датчикам"));
    if (m_templates.lines().size() < 2)
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("В файле команд cmdFM.vnt нет строки заголовка (строка 2)"));
    const QString stamp = reportTimeStamp(QDateTime::currentDateTime(), StampPrecision::Seconds);
    progress.progress(QStringLiteral("Подключение к учетной записи ") + m_login + QStringLiteral("..."), 20);

    ObjectInfo info;
    CallStatus s = objectInfo(selection.id, &info);
    if (!s.ok())
        return s;
    qint64 from = 0, to = 0;
    // A start of "0" asks for the day before the last data, or before now when the answer has no
    // dt. Otherwise start and end are UTC seconds, and end must come after start.
    if (request.start == QLatin1String("0")) {
        if (info.hasDt && !info.lastData)
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("У объекта нет данных: период отчета не определен"));
        to = info.lastData.value_or(QDateTime::currentSecsSinceEpoch());
        from = to - kDefaultReportSeconds;
    } else {
        bool okFrom = false, okTo = false;
        from = request.start.toLongLong(&okFrom);
        to = request.end.toLongLong(&okTo);
        if (!okFrom || !okTo || from < 0 || to <= from)
            return CallStatus::failure(CallResult::LocalError, QStringLiteral("Неверный период отчета"));
    }
    // If fullobjinfo fails in any other way, the identification file holds only its header line.
    if (!info.properties) {
        QByteArray body;
        const CallStatus full = call(QStringLiteral("fullobjinfo"), {{QStringLiteral("oid"), selection.id}}, &body);
        if (full.result == CallResult::SessionExpired || full.result == CallResult::NoAnswer || full.result == CallResult::Cancelled)
            return full;
        if (full.ok())
            info.properties = parseObjectInfo(body).properties;
    }
    QList<QStringList> records;
    if (!(s = objectData(selection.id, from, to, kExportAnswerLimit, &records)).ok())
        return s;

    ReportPayload ident;
    // The path is built with an empty directory and only its file name is kept. The shared stamp
    // pairs the two files.
    ident.fileName = QFileInfo(reportFilePath(QString(), selection.name, ReportKind::Identification, stamp)).fileName();
    ident.lines = identificationLines(info.properties.value_or(QList<QPair<QString, QString>>{}));
    ReportPayload sensors;
    sensors.fileName = QFileInfo(reportFilePath(QString(), selection.name, ReportKind::Sensors, stamp)).fileName();
    // The header line gets the record lines' replacements too ("," to ";", no brackets).
    QString header = m_templates.lines().at(1);
    // For example, "[Time],[L],[CNT]" becomes "Time;L;CNT".
    header.remove(QLatin1Char('[')).remove(QLatin1Char(']')).replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList lines{header};
    lines.reserve(records.size() + 1);
    for (const QStringList &r : records)
        lines << recordLine(r);
    sensors.lines = lines;
    download->files = {ident, sensors};
    download->analysisKind = 2;
    progress.progress(QStringLiteral("Получено записей: ") + QString::number(records.size()), 80);
    return CallStatus::success();
}

CallStatus FortMonitorClient::logOut(QString *answerText)
{
    // Without a session nothing is sent, and logging out succeeds.
    if (m_session.isEmpty())
        return CallStatus::success();
    QByteArray body;
    const CallStatus s = call(QStringLiteral("disconnect"), {}, &body);
    // The session is dropped whatever disconnect answered.
    m_session.clear();
    // answerText gets the server's short reply on success, or the failure text otherwise.
    if (answerText)
        *answerText = s.ok() ? shortServerText(QString::fromUtf8(body)) : s.text;
    return s;
}

} // namespace vnt
