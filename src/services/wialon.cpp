/*
 * Reads Wialon Hosting JSON answers into typed results and builds requests from numbered command
 * templates. Numbers are read leniently through jsonInt, which accepts a JSON number or a decimal
 * text, so ids, times and codes may come in either form. Error bodies become Russian messages.
 * Parsers report failure by returning nullopt, an empty value or 0, and some also give a failure
 * text through an optional out pointer. The poll parser turns up to kPollMessages messages into
 * one crane sample and right-aligned chart columns, and applyPoll passes that result on to the
 * crane code. The remaining helpers build report file names and the reports folder.
 */
#include "services/wialon.h"

#include "base/textcodec.h"
#include "base/timerules.h"
#include "reports/reportfiles.h"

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

// The parse error is ignored: text that is not valid JSON yields a null document, so callers test
// isObject or isArray.
QJsonDocument parseJson(const QString &answer)
{
    QJsonParseError err;
    return QJsonDocument::fromJson(answer.toUtf8(), &err);
}

// Integer of a JSON value given as a number or as a decimal text.
std::optional<qint64> jsonInt(const QJsonValue &v)
{
    // A number is truncated toward zero, so 1.9 gives 1. A text must be a whole integer after
    // trimming, so " 42 " gives 42 and "4.0" gives nullopt.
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
    // Shortest form keeps numbers as written: 55.75 gives "55.75" and 3.0 gives "3". Booleans,
    // null, arrays and objects give an empty text.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    return {};
}

// Plain value of an id member (number or text); empty when it is neither.
QString idText(const QJsonValue &v)
{
    // Only values jsonInt accepts count, so "12a" or 1.5 behave differently: "12a" gives empty and
    // 1.5 gives "1".
    if (const auto i = jsonInt(v))
        return QString::number(*i);
    return {};
}

// Members of a resource's "rep" are keyed by template id; ids need not start at 0 or 1 and may
// have gaps, so every member is visited, in the order of its numeric id.
QStringList templateKeys(const QJsonObject &rep)
{
    // Keys that are not numbers read as 0 and sort among the zeros by text. For example, "10", "2"
    // and "x" come out as "x", "2", "10".
    QStringList keys = rep.keys();
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x != y ? x < y : a < b;
    });
    return keys;
}

const QRegularExpression &sessionPattern()
{
    // A function-local static, built once on first use; it allows 1 to 128 letters, digits, '_' or
    // '-'.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_\\-]{1,128}$"));
    return re;
}

QString errorName(qint64 code)
{
    // Codes without a name fall back to the generic word, and the number itself is still shown by
    // the caller.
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
    // A command that fails to load leaves the form as loadCommand left it, and no fill is applied.
    if (!form.loadCommand(file, n))
        return false;
    // Fills are applied in list order, so a later pair acts on the form after the earlier ones.
    for (const auto &f : fills)
        form.fill(f.first, f.second);
    return true;
}

QString addressFromKey(const QStringList &keyLines, const QString &current)
{
    // A key file of one line, or whose second line lacks "http", keeps the current address.
    if (keyLines.size() > 1 && keyLines.at(1).contains(QLatin1String("http")))
        return keyLines.at(1).trimmed();
    return current;
}

bool tokenUsable(const QString &token)
{
    if (token.isEmpty())
        return false;
    // A quote, a backslash or a control character would need escaping inside a JSON string, so
    // such a token is refused.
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
    // An answer without an "error" member is not an error body, even if it failed to parse as
    // anything else.
    if (!o.contains(QLatin1String("error")))
        return {};
    const QJsonValue error = o.value(QLatin1String("error"));
    const auto code = jsonInt(error);
    if (!code) // an error member that is no integer still marks a failed answer
        return QStringLiteral("Сервер Wialon ответил неизвестной ошибкой: ") + jsonText(error);
    // {"error":0} means success. For example, {"error":7,"reason":"r"} gives "…ошибкой 7 (доступ
    // запрещен): r".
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
    // This is a cheap text test before parsing: an answer without the letters "eid" is returned
    // whole as the failure.
    if (!answer.contains(QLatin1String("eid")))
        return fail(answer);
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject())
        return fail(QStringLiteral("Ответ сервера на авторизацию не является JSON: ") + answer.left(200));
    const QJsonObject o = doc.object();
    LoginInfo info;
    info.eid = o.value(QLatin1String("eid")).toString();
    // Quotes are stripped before the pattern test. A non-string "eid" reads as empty and fails the
    // pattern, which needs at least one character.
    info.eid.remove(QLatin1Char('"'));
    if (!sessionPattern().match(info.eid).hasMatch())
        return fail(QStringLiteral("Сервер вернул недопустимый идентификатор сессии"));
    info.userName = o.value(QLatin1String("au")).toString();
    info.host = o.value(QLatin1String("host")).toString();
    // The id may be a number or a decimal text; it is left empty when "user" or its "id" is
    // missing or unusable.
    info.userId = idText(o.value(QLatin1String("user")).toObject().value(QLatin1String("id")));
    return info;
}

std::optional<QList<Unit>> parseUnits(const QString &answer, QString *failure, int *itemCount)
{
    const QJsonDocument doc = parseJson(answer);
    const QJsonValue items = doc.isObject() ? doc.object().value(QLatin1String("items")) : QJsonValue();
    // Both tests must pass: the text must mention "items" and the parsed member must be an array.
    if (!answer.contains(QLatin1String("items")) || !items.isArray()) {
        if (failure)
            *failure = answer;
        return std::nullopt;
    }
    const QJsonArray arr = items.toArray();
    // The count includes every element, also those skipped below, so it can exceed the number of
    // units returned.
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
        // The name goes through jsonText, so a numeric name becomes its text and any other type
        // becomes empty.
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
    // Only the first message counts. A missing or non-integer "t" gives 0, and the result is
    // clamped to the sane range.
    return saneUnixTime(jsonInt(msgs.at(0).toObject().value(QLatin1String("t"))).value_or(0));
}

qint64 saneUnixTime(qint64 t)
{
    // Years 1970..9999: a time outside them is no message time and would overflow the time rules.
    // The upper end leaves two days of room, so any zone's local time of it is still year 9999.
    constexpr qint64 kLast = 253402300799 - 2 * 86400;
    // Examples: -5 gives 0, and a time past the limit gives kLast, which lies 172800 seconds
    // before the end of year 9999.
    return t < 0 ? 0 : (t > kLast ? kLast : t);
}

int errorCode(const QString &answer)
{
    const QJsonDocument doc = parseJson(answer);
    if (!doc.isObject() || !doc.object().contains(QLatin1String("error")))
        return 0;
    const auto code = jsonInt(doc.object().value(QLatin1String("error")));
    if (!code)
        return -1;
    // Examples: {"error":7} gives 7, {"error":"x"} gives -1, and a negative code or one of 1000000
    // or more also gives -1.
    return *code > 0 && *code < 1000000 ? int(*code) : (*code == 0 ? 0 : -1);
}

QString jsonStringLiteral(const QString &value)
{
    // A JSON array of one string, written compactly, is ["..."]: the middle is the string literal.
    const QByteArray a = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Removing the first and last byte strips the brackets. For example, the value a"b is written
    // as ["a\"b"] and yields "a\"b".
    return QString::fromUtf8(a.mid(1, a.size() - 2));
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
    // Every key is visited in numeric order; members that are not objects, or that have no "n",
    // are skipped.
    for (const QString &key : templateKeys(rep)) {
        const QJsonValue m = rep.value(key);
        if (!m.isObject() || !m.toObject().contains(QLatin1String("n")))
            continue;
        const QString n = m.toObject().value(QLatin1String("n")).toString();
        // Only names that contain an opening parenthesis are listed.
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
    // With no usable resource id there is no result; a template that is not found only leaves
    // templateId empty.
    if (info.resourceId.isEmpty())
        return std::nullopt;
    const QJsonObject rep = res.value(QLatin1String("rep")).toObject();
    for (const QString &key : templateKeys(rep)) {
        const QJsonObject m = rep.value(key).toObject();
        // The first exact match in numeric key order wins.
        if (m.value(QLatin1String("n")).toString() == name) {
            info.templateId = idText(m.value(QLatin1String("id")));
            break;
        }
    }
    return info;
}

bool reportReady(const QString &answer)
{
    // The compact text form is matched directly. Otherwise the parsed "status" must equal 4, as a
    // number or as a decimal text; a missing status compares unequal.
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
    // The raw answer and its re-serialized form are searched together, so a name matches whether
    // it was escaped or plain. Both flags can be true at once.
    if (!doc.isNull())
        text += QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    return {text.contains(QStringLiteral("ЛИР-90С")), text.contains(QStringLiteral("ОГ-2С"))};
}

std::optional<ChartValues> chartValuesOfParams(const QJsonObject &p)
{
    // Fewer than 48 parameters means the message holds no full data set; any single missing value
    // reads as 0.
    if (p.size() < 48)
        return std::nullopt;
    auto u = [&](int k) -> double {
        return double(jsonInt(p.value(QStringLiteral("user_2u_%1").arg(k))).value_or(0));
    };
    const double cnt = double(jsonInt(p.value(QLatin1String("user_4u_15"))).value_or(0));
    // The values are scaled: r2 turns 1234 into 12.34 and r1 turns 567 into 56.7.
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
        // A non-JSON answer can still carry a recognisable error body; otherwise the generic text
        // is used.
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
    // Only the newest kPollMessages messages are kept, by dropping from the front, so the last
    // element stays the newest.
    while (msgs.size() > kPollMessages)
        msgs.removeFirst();
    const QJsonObject newest = msgs.last().toObject();
    const QJsonObject p = newest.value(QLatin1String("p")).toObject();
    PollResult r;
    for (int k = 1; k <= 14; ++k) {
        const auto v = jsonInt(p.value(QStringLiteral("user_2u_%1").arg(k)));
        if (!v)
            return fail(QStringLiteral("В последнем сообщении нет данных ограничителя"));
        // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 0xFFFF.
        r.words[size_t(k - 1)] = uint16_t(*v & 0xFFFF);
    }
    const auto t = jsonInt(newest.value(QLatin1String("t")));
    if (!t)
        return fail(QStringLiteral("В последнем сообщении нет времени"));
    // The message time is UTC; it is shown as local time by the one time rule.
    r.time = formatDateTimeText(utcToLocalSeconds(saneUnixTime(*t)));
    const QJsonObject pos = newest.value(QLatin1String("pos")).toObject();
    // Coordinates are set only when both values are numbers, and they are written as y then x.
    if (pos.value(QLatin1String("y")).isDouble() && pos.value(QLatin1String("x")).isDouble())
        r.coordinates = jsonText(pos.value(QLatin1String("y"))) + QLatin1Char(',') + jsonText(pos.value(QLatin1String("x")));
    // The columns are right-aligned: the newest message fills the last column, and columns before
    // `first` are not written here.
    const int first = kChartWindowColumns - int(msgs.size());
    for (int i = 0; i < int(msgs.size()); ++i)
        r.columns[size_t(first + i)] = chartValuesOfParams(msgs.at(i).toObject().value(QLatin1String("p")).toObject());
    return r;
}

void applyPoll(const PollResult &poll, QByteArray &frameCopy, CraneState &state, ChartWindow &window, int &currentFrame)
{
    // Only forwards to applyCraneSample, since PollResult is a CraneSample.
    applyCraneSample(poll, frameCopy, state, window, currentFrame);
}

QStringList tokenListLines(const QString &answer)
{
    QStringList lines;
    const QJsonDocument doc = parseJson(answer);
    // The token list is a top-level array; any other answer gives no lines.
    if (!doc.isArray())
        return lines;
    // A missing or non-integer time reads as 0 before it is converted to local time.
    auto when = [](const QJsonValue &v) { return formatDateTimeText(utcToLocalSeconds(jsonInt(v).value_or(0))); };
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject t = v.toObject();
        // Each token gives six lines, the last one empty, which separates the tokens.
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
    // The table path is built with an empty folder and only its file name is kept, so it matches
    // the saved file's name.
    return QFileInfo(wialonTableFilePath(QString(), unitName, templateName)).fileName();
}

QString pdfFileName(const QString &templateName, const QString &unitName, const QDateTime &nowLocal)
{
    QString n = templateName;
    n.remove(QLatin1Char('"'));
    // The first quotes are removed and the device name is replaced by the unit name. Then the
    // timestamp and ".pdf" are appended, and the whole name is made safe for use as a file name.
    n.replace(QStringLiteral("ЛИР-90"), unitName);
    return fileSafeObjectName(n + nowLocal.toString(QStringLiteral(" yyyy.MM.dd hh-mm-ss")) + QStringLiteral(".pdf"));
}

QString reportsDir(const QString &programDir)
{
    return reportsFolder(programDir);
}

} // namespace vnt::wialon
