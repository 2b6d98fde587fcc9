/*
 * Implements the Gelios client by building each request from a numbered command of the template
 * file, posting it as a form to the one address through transport(), and turning transport,
 * body-error and parse failures into CallStatus values. logIn checks the credentials with a login
 * command and sets m_loggedIn. The other operations send their own commands and read the answers
 * with the gelios parsers. m_last is shared by objectModel and poll: objectModel stores the
 * object's last message time, and poll reads it and stores the window end it used. Both clocks are
 * function objects so tests can replace them.
 */
#include "services/geliosclient.h"

#include "reports/reportfiles.h"

#include <QDateTime>
#include <QFileInfo>

namespace vnt {

using namespace gelios;

// The clocks default to the current UTC seconds (used by poll) and the current local date-time
// (used for report file stamps).
GeliosClient::GeliosClient(CommandTemplateFile templates, QString address, QString login, QString password,
                           QString userId)
    : m_templates(std::move(templates)), m_address(std::move(address)), m_login(std::move(login)),
      m_password(std::move(password)), m_userId(std::move(userId)),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); }), m_localClock([] { return QDateTime::currentDateTime(); })
{
}

std::unique_ptr<ServiceClient> makeGeliosClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                const QString &address)
{
    // QStringList::value gives an empty string past the end, so a short key file yields empty
    // fields rather than failing. The password line is passed untrimmed, keeping its blanks.
    QString line3 = keyLines.value(2).trimmed();
    const QString where = !line3.isEmpty() ? line3 : !address.isEmpty() ? address : kDefaultAddress;
    return std::make_unique<GeliosClient>(templates, where, keyLines.value(0).trimmed(), keyLines.value(1),
                                          keyLines.value(3).trimmed());
}

// Shared request path. *text is written only when the transport succeeds, so on a transport
// failure the caller's buffer is left as it was.
CallStatus GeliosClient::call(int n, const Fills &fills, QString *text)
{
    RequestForm form;
    // A command number missing from the template file is a local error, and nothing is sent.
    if (!buildRequest(m_templates, n, m_login, m_password, fills, form))
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("В файле команд cmdGL.vnt нет команды %1").arg(n));
    HttpRequest r;
    r.url = QUrl(m_address);
    r.body = form.formBody();
    r.maxBytes = kJsonAnswerLimit;
    const HttpAnswer a = transport().send(r);
    if (!a.ok) {
        // A failed send is reported as Cancelled only when the transport was cancelled. Otherwise
        // the answer's own status is used.
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
        return CallStatus::ofAnswer(a);
    }
    *text = a.text();
    // Errors come in the body with HTTP 200.
    const QString err = errorText(*text);
    if (!err.isEmpty())
        return CallStatus::failure(CallResult::ServerError, shortServerText(err));
    return CallStatus::success();
}

CallStatus GeliosClient::logIn(ServiceAccount *account)
{
    // Cleared first so that every failure path below leaves no session marked.
    m_loggedIn = false;
    if (m_login.isEmpty() || m_password.isEmpty())
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("В файле ключа Gelios нет логина или пароля (строки 1 и 2)"));
    QString answer;
    CallStatus s = call(CmdLogin, {{QStringLiteral("<resID>"), m_userId}}, &answer);
    // Only a ServerError with code 0 becomes AuthRefused. Transport failures and other errors pass
    // through unchanged at the next check.
    if (s.result == CallResult::ServerError && s.code == 0) {
        // An error body to the login: the service refuses this login and password.
        s.result = CallResult::AuthRefused;
        return s;
    }
    if (!s.ok())
        return s;
    QString failure;
    const auto user = parseLogin(answer, &failure);
    if (!user)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    m_loggedIn = true;
    // account may be null. The check still runs, but nothing is reported back.
    if (account) {
        account->userName = *user;
        account->userId = m_userId;
    }
    return s;
}

// list must not be null. Objects are appended, so any entries already in it are kept.
CallStatus GeliosClient::listObjects(ObjectList *list)
{
    QString answer;
    CallStatus s = call(CmdUnits, {}, &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto units = parseUnits(answer, &failure, &list->itemCount);
    if (!units)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    for (const Unit &u : *units)
        list->objects.append({u.id, u.name, u.device, u.lastUtc});
    // The template names are a convenience: a failure here leaves the list empty.
    QString names;
    const CallStatus t = call(CmdTemplates, {}, &names);
    // A cancel during the template request stops the whole call. Any other failure is ignored, and
    // the call still succeeds with the objects read.
    if (t.result == CallResult::Cancelled)
        return t;
    if (t.ok())
        list->reportTemplates = parseTemplates(names);
    return CallStatus::success();
}

// Fills info from the object-info command, then adds "lmsg", "custom_fields" and "info" from the
// object list when the info lacks them. Returns the status of the first request.
CallStatus GeliosClient::unitInfo(const QString &objectId, QJsonObject *info)
{
    QString answer;
    const CallStatus s = call(CmdUnitInfo, {{QStringLiteral("<objID>"), objectId}}, &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto o = parseUnitInfo(answer, &failure);
    if (!o)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    *info = *o;
    // The documented object info holds neither the last message nor the custom fields; the object
    // list (with "filtr_cf") has both.
    if (info->contains(QLatin1String("lmsg")) && info->contains(QLatin1String("custom_fields")))
        return s;
    QString list;
    const CallStatus l = call(CmdUnits, {}, &list);
    // A cancel or no answer on the list request aborts the call. A server error or an unreadable
    // list falls through, so the info read first is still returned as a success.
    if (l.result == CallResult::Cancelled || l.result == CallResult::NoAnswer)
        return l;
    if (const auto unit = l.ok() ? findUnit(list, objectId) : std::nullopt) {
        // A member is copied only when info lacks it, so members from the first answer are never
        // overwritten.
        for (const char *member : {"lmsg", "custom_fields", "info"})
            if (!info->contains(QLatin1String(member)) && unit->contains(QLatin1String(member)))
                info->insert(QLatin1String(member), unit->value(QLatin1String(member)));
    }
    return s;
}

CallStatus GeliosClient::objectModel(const QString &objectId, ObjectModel *model)
{
    QJsonObject info;
    const CallStatus s = unitInfo(objectId, &info);
    if (!s.ok())
        return s;
    // Recording the last message time here lets poll skip its own info request for this object
    // later.
    m_last.insert(objectId, lastMessageTime(info));
    const QString device = deviceText(info);
    // Exact text comparison: any other device text leaves both flags false.
    model->zkt = device == QStringLiteral("ЗКТ");
    model->lir90 = device == QStringLiteral("ЛИР-90С");
    return s;
}

CallStatus GeliosClient::poll(const QString &objectId, LiveSample *sample)
{
    // The first poll of an object fetches its info to learn the last message time.
    if (!m_last.contains(objectId)) {
        ObjectModel model;
        const CallStatus s = objectModel(objectId, &model);
        if (!s.ok())
            return s;
    }
    // Example: suppose the stored time is 0, or now minus it is below kRecentLimit. The window
    // then ends at now. Otherwise it ends at the stored time. Either way it starts kLiveWindow
    // seconds earlier.
    const qint64 now = m_clock();
    qint64 last = m_last.value(objectId);
    // An object heard within the hour (or never) is followed up to now; a longer silent one shows
    // the quarter of an hour before its last message.
    if (last <= 0 || now - last < kRecentLimit)
        last = now;
    // Storing the window end means that once a window has moved to now, later polls keep following
    // now. An object whose window stays at its last message keeps that same window.
    m_last.insert(objectId, last);
    QString answer;
    const CallStatus s = call(CmdMessages,
                              {{QStringLiteral("<objID>"), objectId},
                               {QStringLiteral("<TimeBig>"), QString::number(last - kLiveWindow)},
                               {QStringLiteral("<TimeEnd>"), QString::number(last)}},
                              &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto messages = parseMessages(answer, &failure);
    if (!messages)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    auto crane = craneSample(*messages);
    // No crane sample from the answer is treated as a bad answer, not as an empty success.
    if (!crane)
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Сообщений объекта за последние 15 минут нет"));
    sample->crane = std::move(*crane);
    return s;
}

CallStatus GeliosClient::downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                        DownloadSink &progress, ReportDownload *download)
{
    // Only report kind 1 is served. Every other kind is refused before any request is sent.
    if (request.kind != 1)
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("Для Gelios доступна загрузка таблиц отчета (тип 1)"));
    // One stamp is taken for the whole download, so all files of one report share it.
    const QString stamp = reportTimeStamp(m_localClock(), StampPrecision::Minutes);
    auto fileName = [&](ReportKind kind) {
        // The path is built under "." only to take its file name. The caller decides where the
        // files go.
        return QFileInfo(reportFilePath(QStringLiteral("."), selection.name, kind, stamp)).fileName();
    };
    progress.progress(QStringLiteral("Загрузка идентификационной информации..."), 0);
    QJsonObject info;
    CallStatus s = unitInfo(selection.id, &info);
    if (!s.ok())
        return s;
    const qint64 last = lastMessageTime(info);
    ReportPayload ident;
    ident.fileName = fileName(ReportKind::Identification);
    ident.lines = identificationLines(info);

    progress.progress(QStringLiteral("Загрузка показаний датчиков..."), 30);
    qint64 from = 0, to = 0;
    // Start and end both "0" select the default period. Otherwise both are read as UTC seconds,
    // and text that is not a number reads as 0.
    if (request.start == QLatin1String("0") && request.end == QLatin1String("0")) {
        // The day before the newest message; an object that never sent one has no period.
        if (last <= 0)
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Данные о работе за период отсутствуют!"));
        // The period ends at the newest message and starts kDefaultPeriod seconds before it.
        from = last - kDefaultPeriod;
        to = last;
    } else {
        from = request.start.toLongLong();
        to = request.end.toLongLong();
    }
    // Rejects empty or reversed periods, including two unreadable bounds that both read as 0.
    if (to <= from)
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("Неверный период отчета"));
    QString answer;
    s = call(CmdMessages,
             {{QStringLiteral("<objID>"), selection.id},
              {QStringLiteral("<TimeBig>"), QString::number(from)},
              {QStringLiteral("<TimeEnd>"), QString::number(to)}},
             &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto messages = parseMessages(answer, &failure);
    if (!messages)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    if (messages->isEmpty())
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Данные о работе за период отсутствуют!"));
    ReportPayload sensors;
    sensors.fileName = fileName(ReportKind::Sensors);
    sensors.lines = sensorLines(*messages);

    progress.progress(QStringLiteral("Загрузка даннх о событиях..."), 60);
    // The events command gets only the period fills, with no object ID. answer and failure are
    // reused from the messages step.
    s = call(CmdEvents, {{QStringLiteral("<TimeBig>"), QString::number(from)}, {QStringLiteral("<TimeEnd>"), QString::number(to)}},
             &answer);
    if (!s.ok())
        return s;
    const auto events = parseEvents(answer, &failure);
    if (!events)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    // Files always start with identification, then sensors. The events file is added only when
    // there are events.
    download->files = {ident, sensors};
    if (!events->isEmpty()) {
        ReportPayload ev;
        ev.fileName = fileName(ReportKind::Events);
        ev.lines = eventLines(*events, selection.id);
        download->files.append(ev);
    } else {
        progress.progress(QStringLiteral("Уведомления за период отсутствуют!"), 90);
    }
    download->analysisKind = 2;
    return CallStatus::success();
}

// Sends no request. It only clears the session flag and the optional answer text.
CallStatus GeliosClient::logOut(QString *answerText)
{
    // The SDK has no session to close.
    m_loggedIn = false;
    if (answerText)
        answerText->clear();
    return CallStatus::success();
}

} // namespace vnt
