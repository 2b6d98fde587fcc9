/*
 * Runs the Wialon service behind the shared client interface. Each operation fills a numbered
 * command template, posts the form to the account address through the shared transport, and reads
 * the answer with the wialon parsers. call is the only path to the server: it adds the session id
 * once logIn has stored one, turns transport failures and cancellation into statuses, and maps
 * error 1 to an expired session and other nonzero codes to server errors. Reports run as a fixed
 * chain of commands per template, polling a status before a table or PDF export.
 */
#include "services/wialonclient.h"

#include "base/textcodec.h"
#include "base/timerules.h"

#include <QDateTime>

namespace vnt {

using namespace wialon;

// Starts without a session: m_eid stays empty until logIn succeeds, so hasSession is false until
// then.
WialonClient::WialonClient(CommandTemplateFile templates, QString address, QString token)
    : m_templates(std::move(templates)), m_address(std::move(address)), m_token(std::move(token))
{
}

// keyLines.value(0) gives an empty string for an empty list, so an empty key file also yields no
// token; addressFromKey picks the address from the lines or the fallback.
std::unique_ptr<ServiceClient> makeWialonClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                const QString &address)
{
    QString token = keyLines.value(0).trimmed();
    // Only a file of exactly one line is treated this way; with more lines the token is kept and
    // is judged later by tokenUsable in logIn.
    if (keyLines.size() == 1 && token == QLatin1String("ERROR"))
        token.clear(); // an unreadable key file
    return std::make_unique<WialonClient>(templates, addressFromKey(keyLines, address), token);
}

// Works on a copy of fills so the caller's list is untouched, and adds the session placeholder
// only while a session exists. raw receives the answer even when the send fails, while text is
// written only after a transport success.
CallStatus WialonClient::call(int n, const Fills &fills, QString *text, qint64 maxBytes, HttpAnswer *raw)
{
    RequestForm form;
    Fills all = fills;
    if (!m_eid.isEmpty())
        all.append({QStringLiteral("<eidW>"), m_eid});
    // A missing command number is a local fault of the command file, reported before anything is
    // sent.
    if (!buildRequest(m_templates, n, all, form))
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("В файле команд cmdWialon.vnt нет команды %1").arg(n));
    HttpRequest r;
    r.url = QUrl(m_address);
    r.body = form.formBody();
    r.maxBytes = maxBytes;
    const HttpAnswer a = transport().send(r);
    if (raw)
        *raw = a;
    if (!a.ok) {
        // Cancellation is checked only after a failed send, so an answer that arrived before a
        // cancel still counts as an answer.
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Прервано"));
        return CallStatus::ofAnswer(a);
    }
    const QString answer = a.text();
    if (text)
        *text = answer;
    // Error 0 is success. For example, an error body with 7 becomes ServerError with code 7, which
    // logIn turns into AuthRefused.
    const int code = errorCode(answer);
    if (code == 1)
        return CallStatus::failure(CallResult::SessionExpired, QStringLiteral("Сервер Wialon: сессия недействительна (ошибка 1)"), 1);
    if (code != 0)
        return CallStatus::failure(CallResult::ServerError, shortServerText(errorBodyText(answer)), code);
    return CallStatus::success();
}

// Clears any old session first, so the login command goes out without a session id and a failed
// login leaves hasSession false.
CallStatus WialonClient::logIn(ServiceAccount *account)
{
    m_eid.clear();
    if (!tokenUsable(m_token))
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("В файле ключа Wialon нет токена доступа (строка 1)"));
    QString answer;
    CallStatus s = call(CmdLogin, {{QStringLiteral("<TKN>"), m_token}}, &answer);
    if (s.result == CallResult::ServerError) {
        // Invalid input, access denied, wrong user or token: the key itself is refused. Other
        // errors (authorization server away, too many requests) are the server's trouble.
        if (s.code == 4 || s.code == 7 || s.code == 8)
            s.result = CallResult::AuthRefused;
        return s;
    }
    // Transport failures, cancellation and an expired session pass through unchanged.
    if (!s.ok())
        return s;
    QString failure;
    const auto info = parseLogin(answer, &failure);
    // parseLogin yields nothing for an answer it cannot read, and its failure text becomes the
    // message.
    if (!info)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    // Stores the session id, which call adds to every later command, then fills the account from
    // the parsed answer.
    m_eid = info->eid;
    account->userName = info->userName;
    account->address = info->host;
    account->userId = info->userId;
    return s;
}

// Costs one request for the units, one per unit and one for the templates, so 50 units take 52
// requests.
CallStatus WialonClient::listObjects(ObjectList *list)
{
    QString answer;
    CallStatus s = call(CmdUnits, {}, &answer);
    if (!s.ok())
        return s;
    QString failure;
    const auto units = parseUnits(answer, &failure, &list->itemCount);
    if (!units)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    for (const Unit &u : *units) {
        // Checked before each per-unit request; units appended so far stay in list.
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Поиск прерван"));
        QString last;
        // Asks for the single latest message up to now; its time becomes the unit's last-heard
        // time.
        s = call(CmdLastMessages, {{QStringLiteral("<lastTime>"), QString::number(QDateTime::currentSecsSinceEpoch())},
                                   {QStringLiteral("<objID>"), u.id},
                                   {QStringLiteral("<countMSG>"), QStringLiteral("1")}},
                 &last);
        if (s.result != CallResult::Ok && s.result != CallResult::ServerError)
            return s; // no answer, an expired session: the search cannot go on
        // A unit without messages (an error body) is listed as never heard of.
        list->objects.append({u.id, u.name, u.name, s.ok() ? parseLastMessageTime(last) : 0});
    }
    QString res;
    const CallStatus r = call(CmdReportResource, {}, &res);
    // The template list is optional: only a lost session or no answer ends the search, and any
    // other failure leaves reportTemplates unset while the list still succeeds.
    if (r.result == CallResult::SessionExpired || r.result == CallResult::NoAnswer)
        return r;
    if (r.ok())
        list->reportTemplates = parseTemplateList(res);
    return CallStatus::success();
}

// Copies only the two device flags parsed from the unit data; parseUnitDevice has no failure
// result here, so any successful call succeeds.
CallStatus WialonClient::objectModel(const QString &objectId, ObjectModel *model)
{
    QString answer;
    const CallStatus s = call(CmdUnitData, {{QStringLiteral("<objID>"), objectId}}, &answer);
    if (!s.ok())
        return s;
    const UnitDevice d = parseUnitDevice(answer);
    model->lir90 = d.lir90;
    model->og2c = d.og2c;
    return s;
}

// Asks for the last kPollMessages messages up to now. Unlike listObjects, a server error body
// fails here, and an unreadable answer becomes BadAnswer.
CallStatus WialonClient::poll(const QString &objectId, LiveSample *sample)
{
    QString answer;
    const CallStatus s = call(CmdLastMessages, {{QStringLiteral("<lastTime>"), QString::number(QDateTime::currentSecsSinceEpoch())},
                                                {QStringLiteral("<objID>"), objectId},
                                                {QStringLiteral("<countMSG>"), QString::number(kPollMessages)}},
                              &answer);
    if (!s.ok())
        return s;
    QString failure;
    auto r = parsePoll(answer, &failure);
    if (!r)
        return CallStatus::failure(CallResult::BadAnswer, shortServerText(failure));
    sample->crane = std::move(*r);
    return s;
}

// Steps: resolve the resource and template ids by name, run the before-report command, execute the
// report, poll its status, run the after-report command, then export. Each step returns at the
// first failing status, so file is filled only on full success.
CallStatus WialonClient::runTemplate(const ReportRequest &request, const ServiceSelection &selection, const QString &name,
                                     ReportPayload *file)
{
    QString start = request.start, end = request.end;
    // Both bounds at 0 ask for the last day of data: the window ends at the unit's latest message
    // and starts 86400 seconds before it. For t = 1000000 the report covers 913600 to 1000000.
    if (start == QLatin1String("0") && end == QLatin1String("0")) {
        QString last;
        const CallStatus s = call(CmdLastMessages, {{QStringLiteral("<lastTime>"), QString::number(QDateTime::currentSecsSinceEpoch())},
                                                    {QStringLiteral("<objID>"), selection.id},
                                                    {QStringLiteral("<countMSG>"), QStringLiteral("1")}},
                                  &last);
        // A server error here means the unit has no messages. It falls through to the t <= 0 check
        // instead of returning the server's text.
        if (!s.ok() && s.result != CallResult::ServerError)
            return s;
        const qint64 t = s.ok() ? parseLastMessageTime(last) : 0;
        if (t <= 0)
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("У объекта нет сообщений: период отчета не определен"));
        start = QString::number(t - 86400);
        end = QString::number(t);
    }
    // The name is JSON-quoted once and reused for the resource lookup and for both export
    // commands.
    const QString literal = jsonStringLiteral(name);
    QString resAnswer;
    CallStatus s = call(CmdReportResource, {{QStringLiteral("<Name_RPT>"), literal}}, &resAnswer);
    if (!s.ok())
        return s;
    const auto res = parseResource(resAnswer, name);
    if (!res)
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Не найден ресурс с шаблонами отчетов"));
    if (!(s = call(CmdBeforeReport, {}, nullptr)).ok())
        return s;
    if (!(s = call(CmdExecReport, {{QStringLiteral("<resID>"), res->resourceId},
                                   {QStringLiteral("<repID>"), res->templateId},
                                   {QStringLiteral("<objID>"), selection.id},
                                   {QStringLiteral("<TimeBig>"), start},
                                   {QStringLiteral("<TimeEnd>"), end}},
                   nullptr))
             .ok())
        return s;
    bool ready = false;
    // Each round checks the status, pauses a second if the report is not ready, then checks for
    // cancellation. With kReportChecks at 10, that is at most 10 checks and 10 pauses.
    for (int i = 0; i < kReportChecks && !ready; ++i) {
        QString status;
        if (!(s = call(CmdReportStatus, {}, &status)).ok())
            return s;
        ready = reportReady(status);
        if (!ready)
            transport().pause(1000);
        if (transport().cancelled())
            return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Загрузка прервана"));
    }
    // Returning here comes before any export, so file stays untouched.
    if (!ready)
        return CallStatus::failure(CallResult::NotReady,
                                   QStringLiteral("Отчет \"%1\" не готов на сервере после %2 проверок; файлы не изменены")
                                       .arg(name)
                                       .arg(kReportChecks));
    if (!(s = call(CmdAfterReport, {}, nullptr)).ok())
        return s;

    if (request.kind == 1) {
        QString csv;
        HttpAnswer raw;
        // The export may use kExportAnswerLimit bytes instead of the JSON limit, and raw is kept
        // so its content type can be inspected.
        s = call(CmdExportCsv, {{QStringLiteral("<Name_RPT>"), literal}, {QStringLiteral("<Format_RPT>"), QStringLiteral("32")}},
                 &csv, kExportAnswerLimit, &raw);
        if (!s.ok())
            return s;
        // A page sent in place of the table, known by its HTML content type or a leading '<', is
        // rejected rather than split into CSV lines.
        if (raw.header("Content-Type").startsWith("text/html") || csv.trimmed().startsWith(QLatin1Char('<')))
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Сервер вернул вместо таблицы страницу: ") +
                                                                   shortServerText(csv, 200));
        file->fileName = tableFileName(name, selection.name);
        file->lines = splitLines(csv);
    } else {
        HttpAnswer raw;
        s = call(CmdExportPdf, {{QStringLiteral("<Name_RPT>"), literal}, {QStringLiteral("<Format_RPT>"), QStringLiteral("2")}},
                 nullptr, kExportAnswerLimit, &raw);
        if (!s.ok())
            return s;
        // The body must start with the PDF signature; otherwise at most 200 characters of the
        // answer go into the message.
        if (!raw.body.startsWith("%PDF-"))
            return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("Сервер вернул не документ PDF: ") +
                                                                   shortServerText(raw.text(), 200));
        file->fileName = pdfFileName(name, selection.name, QDateTime::currentDateTime());
        file->bytes = raw.body;
    }
    return CallStatus::success();
}

// Kind 1 runs three fixed templates with progress values 0, 30 and 60; kind 2 runs the one chosen
// template; any other kind is a local error. Files are appended in run order, and a failure stops
// the loop while files from earlier runs stay in download.
CallStatus WialonClient::downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                        DownloadSink &progress, ReportDownload *download)
{
    // Each entry pairs a template name with its progress text and progress value.
    QList<QPair<QString, QPair<QString, int>>> runs;
    if (request.kind == 1) {
        runs = {{kFieldsTemplate, {QStringLiteral("Загрузка идентификационной информации..."), 0}},
                {kEventsTemplate, {QStringLiteral("Загрузка даннх о событиях..."), 30}},
                {kTraceTemplate, {QStringLiteral("Загрузка данных о работе крана..."), 60}}};
        download->analysisKind = 1;
    } else if (request.kind == 2) {
        if (request.templateName.isEmpty())
            return CallStatus::failure(CallResult::LocalError, QStringLiteral("Не выбран шаблон отчета!"));
        runs = {{request.templateName, {QStringLiteral("Загрзука отчета..."), 0}}};
        download->analysisKind = 0;
    } else {
        return CallStatus::failure(CallResult::LocalError, QStringLiteral("Не выбран тип отчета!"));
    }
    for (const auto &r : runs) {
        progress.progress(r.second.first, r.second.second);
        ReportPayload file;
        const CallStatus s = runTemplate(request, selection, r.first, &file);
        if (!s.ok())
            return s;
        download->files.append(file);
    }
    return CallStatus::success();
}

// Without a session nothing is sent and the call succeeds. The session is cleared whatever the
// outcome, and answerText gets the server's answer on success or the status text on failure.
CallStatus WialonClient::logOut(QString *answerText)
{
    if (m_eid.isEmpty())
        return CallStatus::success();
    QString answer;
    const CallStatus s = call(CmdLogout, {}, &answer);
    m_eid.clear();
    if (answerText)
        *answerText = s.ok() ? answer : s.text;
    return s;
}

} // namespace vnt
