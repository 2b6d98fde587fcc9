#include "services/wialon.h"

#include "base/textcodec.h"
#include "base/timerules.h"
#include "reports/reportfiles.h"
#include "base/timerules.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace vnt::wialon {

namespace {

QJsonDocument parseJson(const QString &answer)
{
    QJsonParseError err;
    return QJsonDocument::fromJson(answer.toUtf8(), &err);
}

// Integer of a JSON value given as a number or as a decimal text.
std::optional<qint64> jsonInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // 2^63 is exact in a double; anything outside [-2^63, 2^63) has no qint64 value.
        constexpr double kLimit = 9223372036854775808.0;
        if (!std::isfinite(d) || d < -kLimit || d >= kLimit)
            return std::nullopt;
        return qint64(d);
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return i;
    }
    return std::nullopt;
}

// The JSON text of a value as the service wrote it: numbers in their shortest form, strings plain.
QString jsonText(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    return {};
}

// Plain value of an id member (number or text); empty when it is neither.
QString idText(const QJsonValue &v)
{
    if (const auto i = jsonInt(v))
        return QString::number(*i);
    return {};
}

// Members of a resource's "rep" are keyed by template id; ids need not start at 0 or 1 and may
// have gaps, so every member is visited, in the order of its numeric id.
QStringList templateKeys(const QJsonObject &rep)
{
    QStringList keys = rep.keys();
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x != y ? x < y : a < b;
    });
    return keys;
}

const QRegularExpression &sessionPattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_\\-]{1,128}$"));
    return re;
}

QString errorName(qint64 code)
{
    switch (code) {
    case 1: return QStringLiteral("недействительная сессия");
    case 2: return QStringLiteral("неверное имя сервиса");
    case 3: return QStringLiteral("неверный результат");
    case 4: return QStringLiteral("неверные входные данные");
    case 5: return QStringLiteral("ошибка выполнения запроса");
    case 6: return QStringLiteral("неизвестная ошибка");
    case 7: return QStringLiteral("доступ запрещен");
    case 8: return QStringLiteral("неверное имя пользователя или пароль (токен)");
    case 9: return QStringLiteral("сервер авторизации недоступен");
    case 10: return QStringLiteral("слишком много одновременных запросов");
    case 1001: return QStringLiteral("нет сообщений за интервал");
    case 1003: return QStringLiteral("превышен лимит запросов");
    case 1004: return QStringLiteral("превышен лимит сообщений");
    default: return QStringLiteral("ошибка");
    }
}

} // namespace

bool buildRequest(const CommandTemplateFile &file, int n, const Fills &fills, RequestForm &form)
{
    if (!form.loadCommand(file, n))
        return false;
    for (const auto &f : fills)
        form.fill(f.first, f.second);
    return true;
}

QString addressFromKey(const QStringList &keyLines, const QString &current)
{
    if (keyLines.size() > 1 && keyLines.at(1).contains(QLatin1String("http")))
        return keyLines.at(1).trimmed();
    return current;
}

bool tokenUsable(const QString &token)
{
    if (token.isEmpty())
        return false;
    for (const QChar c : token)
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    return true;
}

QString errorBodyText(const QString &answer)
{
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("error")))
        return {};
    const QJsonValue error = o.value(QLatin1String("error"));
    const auto code = jsonInt(error);
    if (!code) // an error member that is no integer still marks a failed answer
        return QStringLiteral("Сервер Wialon ответил неизвестной ошибкой: ") + jsonText(error);
    if (*code == 0)
        return {};
    QString text = QStringLiteral("Сервер Wialon ответил ошибкой %1 (%2)").arg(*code).arg(errorName(*code));
    const QString reason = o.value(QLatin1String("reason")).toString();
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return text;
}

std::optional<LoginInfo> parseLogin(const QString &answer, QString *failure)
{
    auto fail = [&](const QString &t) -> std::optional<LoginInfo> {
        if (failure)
            *failure = t;
        return std::nullopt;
    };
    if (!answer.contains(QLatin1String("eid")))
        return fail(answer);
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return fail(QStringLiteral("Ответ сервера на авторизацию не является JSON: ") + answer.left(200));
    const QJsonObject o = doc.object();
    LoginInfo info;
    info.eid = o.value(QLatin1String("eid")).toString();
    info.eid.remove(QLatin1Char('"'));
    if (!sessionPattern().match(info.eid).hasMatch())
        return fail(QStringLiteral("Сервер вернул недопустимый идентификатор сессии"));
    info.userName = o.value(QLatin1String("au")).toString();
    info.host = o.value(QLatin1String("host")).toString();
    info.userId = idText(o.value(QLatin1String("user")).toObject().value(QLatin1String("id")));
    return info;
}

std::optional<QList<Unit>> parseUnits(const QString &answer, QString *failure, int *itemCount)
{
    const QJsonDocument doc = parseJson(answer);
    const QJsonValue items = doc.isObject() ? doc.object().value(QLatin1String("items")) : QJsonValue();
    if (!answer.contains(QLatin1String("items")) || !items.isArray()) {
        if (failure)
            *failure = answer;
        return std::nullopt;
    }
    const QJsonArray arr = items.toArray();
    if (itemCount)
        *itemCount = int(arr.size());
    QList<Unit> units;
    for (const QJsonValue &v : arr) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        if (!o.contains(QLatin1String("nm")))
            continue;
        const QString id = idText(o.value(QLatin1String("id")));
        if (id.isEmpty())
            continue; // an entry without a usable id cannot be selected
        units.append({jsonText(o.value(QLatin1String("nm"))), id});
    }
    return units;
}

qint64 parseLastMessageTime(const QString &answer)
{
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return 0;
    const QJsonArray msgs = doc.object().value(QLatin1String("messages")).toArray();
    if (msgs.isEmpty())
        return 0;
    return jsonInt(msgs.at(0).toObject().value(QLatin1String("t"))).value_or(0);
}

QStringList parseTemplateList(const QString &answer)
{
    QStringList names;
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return names;
    const QJsonArray items = doc.object().value(QLatin1String("items")).toArray();
    if (items.isEmpty())
        return names;
    const QJsonObject rep = items.at(0).toObject().value(QLatin1String("rep")).toObject();
    for (const QString &key : templateKeys(rep)) {
        const QJsonValue m = rep.value(key);
        if (!m.isObject() || !m.toObject().contains(QLatin1String("n")))
            continue;
        const QString n = m.toObject().value(QLatin1String("n")).toString();
        if (n.contains(QLatin1Char('(')))
            names.append(n);
    }
    return names;
}

std::optional<ResourceInfo> parseResource(const QString &answer, const QString &name)
{
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonArray items = doc.object().value(QLatin1String("items")).toArray();
    if (items.isEmpty() || !items.at(0).isObject())
        return std::nullopt;
    const QJsonObject res = items.at(0).toObject();
    ResourceInfo info;
    info.resourceId = idText(res.value(QLatin1String("id")));
    if (info.resourceId.isEmpty())
        return std::nullopt;
    const QJsonObject rep = res.value(QLatin1String("rep")).toObject();
    for (const QString &key : templateKeys(rep)) {
        const QJsonObject m = rep.value(key).toObject();
        if (m.value(QLatin1String("n")).toString() == name) {
            info.templateId = idText(m.value(QLatin1String("id")));
            break;
        }
    }
    return info;
}

bool reportReady(const QString &answer)
{
    if (answer.contains(QLatin1String("{\"status\":\"4\"}")))
        return true;
    const QJsonDocument doc = parseJson(answer);
    return doc.isObject() && jsonInt(doc.object().value(QLatin1String("status"))) == 4;
}

UnitDevice parseUnitDevice(const QString &answer)
{
    // The names may come escaped (\uXXXX); the parsed document written back holds them plain.
    QString text = answer;
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isNull())
        text += QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    return {text.contains(QStringLiteral("ЛИР-90С")), text.contains(QStringLiteral("ОГ-2С"))};
}

std::optional<ChartValues> chartValuesOfParams(const QJsonObject &p)
{
    if (p.size() < 48)
        return std::nullopt;
    auto u = [&](int k) -> double {
        return double(jsonInt(p.value(QStringLiteral("user_2u_%1").arg(k))).value_or(0));
    };
    const double cnt = double(jsonInt(p.value(QLatin1String("user_4u_15"))).value_or(0));
    auto r2 = [](double v) { return std::round(v) / 100.0; };
    auto r1 = [](double v) { return std::round(v) / 10.0; };
    return ChartValues{r2(u(13)), r2(u(1)), r2(u(2)), r1(u(14)), r2(u(3)), r1(u(4)), r1(u(5)), u(6), u(7),
                       u(8),      u(9),     u(11),    u(6),      u(10),    u(10),    u(11),    u(12), cnt};
}

std::optional<PollResult> parsePoll(const QString &answer, QString *failure)
{
    auto fail = [&](const QString &t) -> std::optional<PollResult> {
        if (failure)
            *failure = t;
        return std::nullopt;
    };
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject()) {
        const QString err = errorBodyText(answer);
        return fail(err.isEmpty() ? QStringLiteral("Ответ сервера не является JSON") : err);
    }
    const QString err = errorBodyText(answer);
    if (!err.isEmpty())
        return fail(err);
    const QJsonValue mv = doc.object().value(QLatin1String("messages"));
    if (!mv.isArray())
        return fail(QStringLiteral("В ответе сервера нет сообщений объекта"));
    QJsonArray msgs = mv.toArray();
    if (msgs.isEmpty())
        return fail(QStringLiteral("У объекта нет сообщений"));
    while (msgs.size() > kPollMessages)
        msgs.removeFirst();
    const QJsonObject newest = msgs.last().toObject();
    const QJsonObject p = newest.value(QLatin1String("p")).toObject();
    PollResult r;
    for (int k = 1; k <= 14; ++k) {
        const auto v = jsonInt(p.value(QStringLiteral("user_2u_%1").arg(k)));
        if (!v)
            return fail(QStringLiteral("В последнем сообщении нет данных ограничителя"));
        r.words[size_t(k - 1)] = uint16_t(*v & 0xFFFF);
    }
    const auto t = jsonInt(newest.value(QLatin1String("t")));
    if (!t)
        return fail(QStringLiteral("В последнем сообщении нет времени"));
    r.time = formatDateTimeText(*t + 10800);
    const QJsonObject pos = newest.value(QLatin1String("pos")).toObject();
    if (pos.contains(QLatin1String("y")) && pos.contains(QLatin1String("x")))
        r.coordinates = jsonText(pos.value(QLatin1String("y"))) + QLatin1Char(',') + jsonText(pos.value(QLatin1String("x")));
    const int first = kChartWindowColumns - int(msgs.size());
    for (int i = 0; i < int(msgs.size()); ++i)
        r.columns[size_t(first + i)] = chartValuesOfParams(msgs.at(i).toObject().value(QLatin1String("p")).toObject());
    return r;
}

void applyPoll(const PollResult &poll, QByteArray &frameCopy, CraneState &state, ChartWindow &window, int &currentFrame)
{
    if (frameCopy.size() < kCraneFrameSize)
        frameCopy.append(QByteArray(kCraneFrameSize - frameCopy.size(), '\0'));
    for (int k = 0; k < 14; ++k) {
        frameCopy[kCraneWordsOffset + 2 * k] = char(poll.words[size_t(k)] & 0xFF);
        frameCopy[kCraneWordsOffset + 2 * k + 1] = char(poll.words[size_t(k)] >> 8);
    }
    FillFromFrame(state, frameCopy);
    state.time = poll.time;
    state.coordinates = poll.coordinates;
    currentFrame = kChartWindowColumns - 1;
    for (int i = 0; i < kChartWindowColumns; ++i) {
        if (poll.columns[size_t(i)])
            window[size_t(i)].values = *poll.columns[size_t(i)];
        window[size_t(i)].x = i;
    }
}

QStringList tokenListLines(const QString &answer)
{
    QStringList lines;
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isArray())
        return lines;
    auto when = [](const QJsonValue &v) { return formatDateTimeText(utcToLocalSeconds(jsonInt(v).value_or(0))); };
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject t = v.toObject();
        lines << QStringLiteral("Токен: ") + t.value(QLatin1String("h")).toString()
              << QStringLiteral("Приложение: ") + t.value(QLatin1String("app")).toString()
              << QStringLiteral("Создание: ") + when(t.value(QLatin1String("ct")))
              << QStringLiteral("Активация: ") + when(t.value(QLatin1String("at")))
              << QStringLiteral("Последний вход: ") + when(t.value(QLatin1String("ll"))) << QString();
    }
    return lines;
}

QString tableFileName(const QString &templateName, const QString &unitName)
{
    return QFileInfo(wialonTableFilePath(QString(), unitName, templateName)).fileName();
}

QString pdfFileName(const QString &templateName, const QString &unitName, const QDateTime &nowLocal)
{
    QString n = templateName;
    n.remove(QLatin1Char('"'));
    n.replace(QStringLiteral("ЛИР-90"), unitName);
    return fileSafeObjectName(n + nowLocal.toString(QStringLiteral(" yyyy.MM.dd hh-mm-ss")) + QStringLiteral(".pdf"));
}

QString reportsDir(const QString &programDir)
{
    return reportsFolder(programDir);
}

// ---- Client ---------------------------------------------------------------------------------------

Client::Client(CommandTemplateFile templates, QString address, QString token, int timeoutMs)
    : m_templates(std::move(templates)), m_address(std::move(address)), m_token(std::move(token)), m_poster(timeoutMs)
{
}

void Client::setError(const QString &text, bool transport)
{
    QString t = text;
    if (!m_token.isEmpty())
        t.replace(m_token, QStringLiteral("***")); // the token never reaches a log or a status line
    m_error = t;
    m_transport = transport;
}

HttpAnswer Client::post(int n, const Fills &fills)
{
    RequestForm form;
    Fills all = fills;
    if (!m_eid.isEmpty())
        all.append({QStringLiteral("<eidW>"), m_eid});
    if (!buildRequest(m_templates, n, all, form)) {
        HttpAnswer a;
        a.error = QStringLiteral("В файле команд cmdWialon.vnt нет команды %1").arg(n);
        setError(a.error);
        return a;
    }
    HttpAnswer a = m_poster.post(QUrl(m_address), form.formBody(), m_cancelled);
    if (!a.ok)
        setError(a.error, a.transportError);
    return a;
}

std::optional<QString> Client::postText(int n, const Fills &fills)
{
    const HttpAnswer a = post(n, fills);
    if (!a.ok)
        return std::nullopt;
    return a.text();
}

std::optional<LoginInfo> Client::login()
{
    m_eid.clear();
    if (!tokenUsable(m_token)) {
        setError(QStringLiteral("В файле ключа нет токена доступа (строка 1)"));
        return std::nullopt;
    }
    const auto answer = postText(CmdLogin, {{QStringLiteral("<TKN>"), m_token}});
    if (!answer)
        return std::nullopt;
    QString failure;
    auto info = parseLogin(*answer, &failure);
    if (!info) {
        const QString err = errorBodyText(*answer);
        setError(err.isEmpty() ? failure : failure + QLatin1Char('\n') + err);
        return std::nullopt;
    }
    m_eid = info->eid;
    return info;
}

void Client::logout()
{
    if (m_eid.isEmpty())
        return;
    post(CmdLogout);
    m_eid.clear();
}

// ---- object search ----------------------------------------------------------------------------------

ObjectSearchResult runObjectSearch(Client &client, ObjectSearchSink &sink)
{
    ObjectSearchResult result;
    auto fail = [&](const QString &t) {
        result.ok = false;
        result.failure = t;
        return result;
    };
    auto transportFail = [&] { return fail(client.lastError() + QStringLiteral("\nОшибка подключения!")); };

    const auto info = client.login();
    if (!info)
        return client.lastWasTransport() ? transportFail() : fail(client.lastError());
    sink.showUser(info->userName, info->host);
    sink.log(QStringLiteral("Получение списка объектов пользователя ") + info->userName + QStringLiteral("..."));

    const auto list = client.postText(CmdUnits);
    if (!list)
        return client.lastWasTransport() ? transportFail() : fail(client.lastError());
    QString failure;
    int count = 0;
    const auto units = parseUnits(*list, &failure, &count);
    if (!units) {
        client.logout();
        return fail(failure);
    }
    for (const Unit &u : *units) {
        if (client.cancelled())
            return fail(QStringLiteral("Поиск прерван"));
        const qint64 now = LocalNowSeconds();
        const auto last = client.postText(CmdLastMessages, {{QStringLiteral("<lastTime>"), QString::number(now)},
                                                            {QStringLiteral("<objID>"), u.id},
                                                            {QStringLiteral("<countMSG>"), QStringLiteral("1")}});
        if (!last && client.lastWasTransport())
            return transportFail();
        const qint64 t = last ? parseLastMessageTime(*last) : 0;
        sink.addEntry(makeObjectListItem(u.name, u.id, utcToLocalSeconds(t), now));
    }
    sink.log(QStringLiteral("Доступно объектов: ") + QString::number(count));

    if (const auto res = client.postText(CmdReportResource))
        result.templates = parseTemplateList(*res);
    const HttpAnswer bye = client.post(CmdLogout);
    if (bye.ok && bye.text() == QLatin1String("{\"error\":0}"))
        sink.log(QStringLiteral("Поиск успешно завершен!"));
    result.ok = true;
    return result;
}

// ---- report download -------------------------------------------------------------------------------

namespace {

struct RunContext
{
    Client &client;
    const ReportRequest &request;
    const ServiceSelection &selection;
    QString dir;
};

// One run of a server report template; returns the written file or nullopt with `failure`.
std::optional<QString> runTemplate(RunContext &c, const QString &name, QString &failure)
{
    Client &client = c.client;
    auto fail = [&](const QString &t) -> std::optional<QString> {
        failure = t;
        client.logout();
        return std::nullopt;
    };
    if (!client.login())
        return fail(client.lastError());

    QString start = c.request.start, end = c.request.end;
    if (start == QLatin1String("0") && end == QLatin1String("0")) {
        const auto last = client.postText(CmdLastMessages, {{QStringLiteral("<lastTime>"), QString::number(LocalNowSeconds())},
                                                            {QStringLiteral("<objID>"), c.selection.id},
                                                            {QStringLiteral("<countMSG>"), QStringLiteral("1")}});
        if (!last)
            return fail(client.lastError());
        const qint64 t = parseLastMessageTime(*last);
        if (t <= 0)
            return fail(QStringLiteral("У объекта нет сообщений: период отчета не определен"));
        start = QString::number(t - 86400);
        end = QString::number(t);
    }

    const auto resAnswer = client.postText(CmdReportResource, {{QStringLiteral("<Name_RPT>"), name}});
    if (!resAnswer)
        return fail(client.lastError());
    const auto res = parseResource(*resAnswer, name);
    if (!res) {
        const QString err = errorBodyText(*resAnswer);
        return fail(err.isEmpty() ? QStringLiteral("Не найден ресурс с шаблонами отчетов") : err);
    }
    if (!client.postText(CmdBeforeReport))
        return fail(client.lastError());
    if (!client.postText(CmdExecReport, {{QStringLiteral("<resID>"), res->resourceId},
                                         {QStringLiteral("<repID>"), res->templateId},
                                         {QStringLiteral("<objID>"), c.selection.id},
                                         {QStringLiteral("<TimeBig>"), start},
                                         {QStringLiteral("<TimeEnd>"), end}}))
        return fail(client.lastError());
    for (int i = 0; i < 10; ++i) {
        const auto status = client.postText(CmdReportStatus);
        if (!status)
            return fail(client.lastError());
        if (reportReady(*status))
            break;
        for (int w = 0; w < 10 && !client.cancelled(); ++w)
            QThread::msleep(100);
        if (client.cancelled())
            return fail(QStringLiteral("Загрузка прервана"));
    }
    if (!client.postText(CmdAfterReport))
        return fail(client.lastError());

    QString path;
    QString error;
    if (c.request.kind == 1) {
        const auto csv = client.postText(CmdExportCsv, {{QStringLiteral("<Name_RPT>"), name}});
        if (!csv)
            return fail(client.lastError());
        const QString err = errorBodyText(*csv);
        if (!err.isEmpty())
            return fail(err);
        path = QDir(c.dir).filePath(tableFileName(name, c.selection.name));
        if (!writeReportFile(path, splitLines(*csv), &error))
            return fail(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + error);
    } else {
        const HttpAnswer pdf = client.post(CmdExportPdf, {{QStringLiteral("<Name_RPT>"), name}});
        if (!pdf.ok)
            return fail(client.lastError());
        const QString err = errorBodyText(pdf.text());
        if (!err.isEmpty())
            return fail(err);
        if (pdf.body.isEmpty())
            return fail(QStringLiteral("Сервер вернул пустой отчет"));
        path = QDir(c.dir).filePath(pdfFileName(name, c.selection.name, QDateTime::currentDateTime()));
        if (!saveWholeFile(path, pdf.body, &error))
            return fail(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + error);
    }
    client.logout();
    return path;
}

} // namespace

DownloadResult runReportDownload(Client &client, const ReportRequest &request, const ServiceSelection &selection,
                                 const QString &programDir, DownloadSink &sink)
{
    DownloadResult result;
    auto step = [&](const QString &text, int percent) {
        result.percent = percent;
        sink.progress(text, percent);
    };
    if (request.kind != 1 && request.kind != 2) {
        step(QStringLiteral("Не выбран тип отчета!"), 0);
        result.failure = QStringLiteral("Не выбран тип отчета!");
        return result;
    }
    RunContext ctx{client, request, selection, reportsDir(programDir)};
    if (!QDir().mkpath(ctx.dir)) {
        result.failure = QStringLiteral("Не удалось создать папку ") + ctx.dir;
        return result;
    }
    QList<QPair<QString, std::pair<QString, int>>> runs;
    if (request.kind == 1) {
        runs = {{kFieldsTemplate, {QStringLiteral("Загрузка идентификационной информации..."), 0}},
                {kEventsTemplate, {QStringLiteral("Загрузка даннх о событиях..."), 30}},
                {kTraceTemplate, {QStringLiteral("Загрузка данных о работе крана..."), 60}}};
    } else {
        if (request.templateName.isEmpty()) {
            step(QStringLiteral("Не выбран шаблон отчета!"), 0);
            result.failure = QStringLiteral("Не выбран шаблон отчета!");
            return result;
        }
        runs = {{request.templateName, {QStringLiteral("Загрзука отчета..."), 0}}};
    }
    for (const auto &r : runs) {
        step(r.second.first, r.second.second);
        QString failure;
        const auto file = runTemplate(ctx, r.first, failure);
        if (!file) {
            result.failure = failure;
            return result;
        }
        result.files << *file;
    }
    step(QStringLiteral("Загрузка отчетов завершена!"), 100);
    result.ok = true;
    return result;
}

} // namespace vnt::wialon
