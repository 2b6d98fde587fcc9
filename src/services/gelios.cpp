/*
 * Turns Gelios SDK JSON answers into the client's records and ";" table lines, and builds the
 * request form of each command. Answers are read leniently: any parse failure gives a null
 * document, members may be numbers or decimal strings, and some members ("lmsg", "custom_fields",
 * "params", strings inside objects) are JSON held in a string and read a second time. Object lists
 * feed Unit records, message answers feed Message records that sensorLines, and craneSample in
 * turn, reduce to file lines or a live sample. Event answers are filtered per object by
 * eventLines. Times stay UTC seconds until they are formatted or converted for display.
 */
#include "services/gelios.h"

#include "base/timerules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vnt::gelios {

namespace {

// Returns a null document on any parse error; callers test isObject/isArray, so a malformed answer
// reads as no data rather than failing.
QJsonDocument parseJson(const QString &text)
{
    QJsonParseError e;
    return QJsonDocument::fromJson(text.toUtf8(), &e);
}

// A number or a decimal string as a whole number.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    // The 9e15 bound keeps doubles inside the range where every whole number is exact, so llround
    // gives the sent value; larger or non-finite numbers give nullopt.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        return qint64(std::llround(d));
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        // A decimal string such as "12.6" fails toLongLong and is rounded here to 13; "42.0"
        // becomes 42, so ids match whether written with or without a fraction.
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d) && std::abs(d) < 9.0e15)
            return qint64(std::llround(d));
    }
    return std::nullopt;
}

// A scalar as text: strings as they are, numbers without a needless ".0", null/absent empty.
QString scalarText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole doubles print as integers (5.0 gives "5"); others use up to 12 significant digits
        // (0.1 gives "0.1"). Booleans become "1"/"0"; null, absent, objects and arrays give an
        // empty string.
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 12);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

// Like scalarText, but objects and arrays become compact JSON text instead of empty.
QString compactText(const QJsonValue &v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return scalarText(v);
}

// Every decoded string of a value (names and values), JSON strings that hold objects read again.
void collectTexts(const QJsonValue &v, QStringList &out, int depth = 0)
{
    // The depth cap ends the walk on deeply nested values, including strings that hold JSON
    // holding more JSON.
    if (depth > 8)
        return;
    if (v.isString()) {
        const QString s = v.toString();
        out << s;
        const QString t = s.trimmed();
        // Only strings that start with "{" or "[" after trimming are parsed again; their member
        // names and values are added after the string itself.
        if (t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1Char('['))) {
            const QJsonDocument d = parseJson(t);
            if (d.isObject())
                collectTexts(d.object(), out, depth + 1);
            else if (d.isArray())
                collectTexts(d.array(), out, depth + 1);
        }
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            out << it.key();
            collectTexts(it.value(), out, depth + 1);
        }
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            collectTexts(e, out, depth + 1);
    }
}

// A field value fit for one column of a ";" table: no separators, no line breaks.
QString cellText(QString s)
{
    // ";" becomes "," so a value never adds a column; line breaks become spaces so a record stays
    // on one line; double quotes are dropped.
    s.replace(QLatin1Char(';'), QLatin1Char(','));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.remove(QLatin1Char('"'));
    return s;
}

QString utcText(qint64 t, const char *format)
{
    // Formats as UTC, not local time, so file times match the SDK's UTC seconds.
    return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc()).toString(QLatin1String(format));
}

// Accepts an object or a string holding one; anything else (null, [], a number) gives an empty
// object, whose missing members then read as absent.
QJsonObject objectOf(const QJsonValue &v)
{
    if (v.isObject())
        return v.toObject();
    if (v.isString()) {
        const QJsonDocument d = parseJson(v.toString());
        if (d.isObject())
            return d.object();
    }
    return {};
}

} // namespace

bool buildRequest(const CommandTemplateFile &file, int n, const QString &login, const QString &password,
                  const Fills &fills, RequestForm &form)
{
    // On failure the form is cleared so a caller never sends a half-loaded command.
    if (!form.loadCommand(file, n, kBlockSize)) {
        form.clear();
        return false;
    }
    // Fills are applied while the form holds only the command's lines, so a placeholder is never
    // substituted inside the login or password.
    for (const auto &f : fills)
        form.fill(f.first, f.second);
    // The finished form is "login=…", "pass=…", then the command's request lines in their order.
    QStringList lines{QStringLiteral("login=") + login, QStringLiteral("pass=") + password};
    lines += form.lines();
    form.setLines(lines);
    return true;
}

QString errorText(const QString &answer)
{
    const QJsonDocument d = parseJson(answer);
    if (!d.isObject() || !d.object().contains(QLatin1String("error")))
        return {};
    const QJsonValue e = d.object().value(QLatin1String("error"));
    // Falsy error values (null, 0, "", false) count as no error: {"error":0} gives empty,
    // {"error":"bad"} gives "Сервер Gelios: bad", and an object error is quoted as compact JSON.
    if (e.isNull() || (e.isDouble() && e.toDouble() == 0) || (e.isString() && e.toString().isEmpty()) ||
        (e.isBool() && !e.toBool()))
        return {};
    const QString t = e.isString() || e.isDouble() ? scalarText(e) : compactText(e);
    return QStringLiteral("Сервер Gelios: ") + t;
}

std::optional<QString> parseLogin(const QString &answer, QString *failure)
{
    const QJsonDocument d = parseJson(answer);
    // Success needs both a "login" member and no real error; a numeric login comes back as text.
    if (d.isObject() && d.object().contains(QLatin1String("login")) && errorText(answer).isEmpty())
        return scalarText(d.object().value(QLatin1String("login")));
    if (failure)
        *failure = answer;
    return std::nullopt;
}

qint64 timeOf(const QJsonValue &v)
{
    const auto t = wholeNumber(v);
    // Absent, unreadable, zero and negative times all give 0, which callers treat as no time.
    if (!t || *t <= 0)
        return 0;
    // A year past 9999 is no message time.
    return qMin<qint64>(*t, 253402300799);
}

qint64 lastMessageTime(const QJsonObject &unit)
{
    const QJsonObject lmsg = objectOf(unit.value(QLatin1String("lmsg")));
    return timeOf(lmsg.value(QLatin1String("time")));
}

QString deviceText(const QJsonObject &unit)
{
    QStringList texts;
    collectTexts(unit, texts);
    // Texts are joined, so a marker is found inside any name or value, including those of JSON
    // strings; "ЗКТ" is checked first and wins when both markers occur.
    const QString all = texts.join(QLatin1Char('\n'));
    if (all.contains(QStringLiteral("ЗКТ")))
        return QStringLiteral("ЗКТ");
    if (all.contains(QStringLiteral("ЛИР-90С")))
        return QStringLiteral("ЛИР-90С");
    return compactText(unit);
}

std::optional<QList<Unit>> parseUnits(const QString &answer, QString *failure, int *itemCount)
{
    const QJsonDocument d = parseJson(answer);
    QJsonArray items;
    if (d.isArray())
        items = d.array();
    else if (d.isObject() && d.object().value(QLatin1String("units")).isArray())
        items = d.object().value(QLatin1String("units")).toArray();
    // An account without objects answers "[]": a list, only empty.
    const bool emptyList = d.isArray() && items.isEmpty();
    // Failure when the raw text has no "hw_id" (except a bare "[]"), when there is a real error,
    // or when the answer is not an array and has no non-empty "units" array, so {"units":[]} also
    // fails.
    if ((!answer.contains(QLatin1String("hw_id")) && !emptyList) || !errorText(answer).isEmpty() ||
        (!d.isArray() && items.isEmpty())) {
        if (failure)
            *failure = answer;
        return std::nullopt;
    }
    // Counts every element, including those skipped below for not being objects with "name".
    if (itemCount)
        *itemCount = int(items.size());
    QList<Unit> units;
    for (const QJsonValue &v : items) {
        if (!v.isObject() || !v.toObject().contains(QLatin1String("name")))
            continue;
        const QJsonObject o = v.toObject();
        // Member order of Unit: id, name, device text, last message time.
        units.append({scalarText(o.value(QLatin1String("id"))), scalarText(o.value(QLatin1String("name"))), deviceText(o),
                      lastMessageTime(o)});
    }
    return units;
}

std::optional<QJsonObject> findUnit(const QString &answer, const QString &id)
{
    const QJsonDocument d = parseJson(answer);
    // An unreadable answer gives an empty array here and so nullopt.
    const QJsonArray items = d.isArray() ? d.array() : d.object().value(QLatin1String("units")).toArray();
    const auto wanted = wholeNumber(QJsonValue(id));
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        const auto n = wholeNumber(o.value(QLatin1String("id")));
        // Ids compare as whole numbers, so "42", 42 and "42.0" match; a non-numeric id on either
        // side matches nothing.
        if (wanted && n && *n == *wanted)
            return o;
    }
    return std::nullopt;
}

QStringList parseTemplates(const QString &answer)
{
    const QJsonDocument d = parseJson(answer);
    QJsonArray items;
    if (d.isArray())
        items = d.array();
    else if (d.isObject())
        items = d.object().value(QLatin1String("reports")).toArray();
    QStringList names;
    for (const QJsonValue &v : items) {
        const QJsonValue n = v.toObject().value(QLatin1String("name"));
        // Elements without a non-empty string "name" are skipped; an unreadable answer gives an
        // empty list.
        if (n.isString() && !n.toString().isEmpty())
            names << n.toString();
    }
    return names;
}

std::optional<QJsonObject> parseUnitInfo(const QString &answer, QString *failure)
{
    const QJsonDocument d = parseJson(answer);
    const QString err = errorText(answer);
    QJsonObject o;
    if (d.isObject())
        o = d.object();
    else if (d.isArray() && !d.array().isEmpty() && d.array().first().isObject())
        o = d.array().first().toObject();
    if (!err.isEmpty() || o.isEmpty()) {
        if (failure)
            *failure = err.isEmpty() ? QStringLiteral("Сервер Gelios не вернул данные объекта: ") + answer : err;
        return std::nullopt;
    }
    return o;
}

QStringList identificationLines(const QJsonObject &unitInfo)
{
    QList<QPair<QString, QString>> fields;
    const QJsonValue cf = unitInfo.value(QLatin1String("custom_fields"));
    QJsonValue v = cf;
    if (cf.isString()) {
        const QJsonDocument d = parseJson(cf.toString());
        // A string that holds neither an object nor an array becomes null and yields no fields.
        v = d.isObject() ? QJsonValue(d.object()) : d.isArray() ? QJsonValue(d.array()) : QJsonValue();
    }
    auto plainName = [](QString n) {
        // Only a leading "cf_" is removed, so "cf_1.2 Модель" is matched and written as "1.2
        // Модель".
        if (n.startsWith(QLatin1String("cf_")))
            n.remove(0, 3);
        return n;
    };
    if (v.isObject()) {
        // Qt keeps members sorted by name; the item numbers below give the order anyway.
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            fields.append({plainName(it.key()), scalarText(it.value())});
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray()) {
            const QJsonObject f = e.toObject();
            fields.append({plainName(scalarText(f.value(QLatin1String("name")))), scalarText(f.value(QLatin1String("value")))});
        }
    }
    QStringList lines{QStringLiteral("Имя;Значение;")};
    // Each pair is an item group and its count: 1.1 to 1.8, 2.1 to 2.6, 3.1 and 3.2.
    const std::pair<int, int> groups[] = {{1, 8}, {2, 6}, {3, 2}};
    for (const auto &[group, count] : groups) {
        for (int i = 1; i <= count; ++i) {
            // The trailing space keeps "1.1 " from matching "1.10" or "1.12"; a field whose name
            // holds two item numbers is written once for each.
            const QString number = QStringLiteral("%1.%2 ").arg(group).arg(i);
            // Fields with the same number are written in field order, so the item numbers decide
            // the order and field order only breaks ties.
            for (const auto &f : fields)
                if (f.first.contains(number))
                    lines << cellText(f.first) + QLatin1Char(';') + cellText(f.second) + QLatin1Char(';');
        }
    }
    return lines;
}

QList<QPair<QString, QString>> paramPairs(const QJsonValue &params)
{
    QList<QPair<QString, QString>> pairs;
    if (params.isObject()) {
        const QJsonObject o = params.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            pairs.append({it.key(), scalarText(it.value())});
        return pairs;
    }
    // Non-string, non-object params give an empty text and so no pairs.
    const QString text = params.isString() ? params.toString() : QString();
    const QString trimmed = text.trimmed();
    // A string holding a JSON object is read as that object; other strings fall through to the
    // "name:value;…" form.
    if (trimmed.startsWith(QLatin1Char('{'))) {
        const QJsonDocument d = parseJson(trimmed);
        if (d.isObject())
            return paramPairs(d.object());
    }
    // Empty items are skipped; the split is at the first colon, so "a:b:c" gives name "a" and
    // value "b:c", and an item without a colon gives an empty value.
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            pairs.append({item.trimmed(), QString()});
        else
            pairs.append({item.left(colon).trimmed(), item.mid(colon + 1).trimmed()});
    }
    return pairs;
}

std::array<std::optional<QString>, kValueCount> sensorValues(const QJsonValue &params)
{
    std::array<std::optional<QString>, kValueCount> out;
    const auto pairs = paramPairs(params);
    int first = -1;
    bool named = false;
    for (int i = 0; i < pairs.size(); ++i) {
        // Only the first "user_2u_1" marks the start of the positional values.
        if (first < 0 && pairs[i].first == QLatin1String("user_2u_1"))
            first = i;
        if (pairs[i].first == QLatin1String("user_2u_2"))
            named = true;
    }
    if (first < 0)
        return out;
    // Named mode, chosen when "user_2u_2" is present: the number after the 8-character "user_2u_"
    // prefix picks the slot, the first occurrence wins, and numbers outside 1 to kValueCount are
    // ignored.
    if (named) {
        for (const auto &p : pairs) {
            if (!p.first.startsWith(QLatin1String("user_2u_")))
                continue;
            bool ok = false;
            const int k = p.first.mid(8).toInt(&ok);
            if (ok && k >= 1 && k <= kValueCount && !out[size_t(k - 1)])
                out[size_t(k - 1)] = p.second;
        }
    } else {
        // Positional mode: "user_2u_1:5;a:6;b:7" gives V1 "5", V2 "6", V3 "7", and slots past the
        // last pair stay nullopt.
        for (int k = 0; k < kValueCount && first + k < pairs.size(); ++k)
            out[size_t(k)] = pairs[first + k].second;
    }
    return out;
}

std::optional<QList<Message>> parseMessages(const QString &answer, QString *failure)
{
    const QJsonDocument d = parseJson(answer);
    const QString err = errorText(answer);
    if (!err.isEmpty() || (!d.isArray() && !d.isObject())) {
        if (failure)
            *failure = err.isEmpty() ? QStringLiteral("Ответ сервера Gelios не является JSON") : err;
        return std::nullopt;
    }
    QJsonArray items;
    if (d.isArray()) {
        for (const QJsonValue &v : d.array()) {
            // Arrays inside the top-level array are flattened, so answers for several objects
            // merge into one list.
            if (v.isArray()) // one array per requested object
                for (const QJsonValue &m : v.toArray())
                    items.append(m);
            else
                items.append(v);
        }
    } else if (d.object().value(QLatin1String("msgs")).isArray()) {
        items = d.object().value(QLatin1String("msgs")).toArray();
    } else if (d.object().contains(QLatin1String("time"))) {
        items.append(d.object());
    }
    QList<Message> out;
    for (const QJsonValue &v : items) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        Message m;
        m.time = timeOf(o.value(QLatin1String("time")));
        // Messages without a usable time are dropped before sorting.
        if (m.time <= 0)
            continue;
        m.id = wholeNumber(o.value(QLatin1String("id"))).value_or(0);
        m.lat = scalarText(o.value(QLatin1String("lat")));
        m.lon = scalarText(o.value(QLatin1String("lon")));
        m.values = sensorValues(o.value(QLatin1String("params")));
        out.append(m);
    }
    // Stable sort keeps the sent order among equal times, so the first-sent copy is the one kept
    // below.
    std::stable_sort(out.begin(), out.end(), [](const Message &a, const Message &b) { return a.time < b.time; });
    QList<Message> unique;
    QSet<qint64> ids;
    for (const Message &m : out) {
        // A nonzero id is kept only the first time it is seen in time order; id-0 messages drop
        // only when the previous kept message is also id 0 with the same time.
        if (m.id != 0) {
            if (ids.contains(m.id))
                continue;
            ids.insert(m.id);
        } else if (!unique.isEmpty() && unique.last().id == 0 && unique.last().time == m.time) {
            continue;
        }
        unique.append(m);
    }
    return unique;
}

QStringList sensorLines(const QList<Message> &messages)
{
    QStringList lines{kSensorsHeader};
    for (const Message &m : messages) {
        // Each line is the UTC time, 23 values, latitude and longitude, each followed by ";", in
        // the column order of kSensorsHeader.
        QString line = utcText(m.time, "yyyy-MM-dd hh:mm:ss") + QLatin1Char(';');
        for (const auto &v : m.values)
            line += (v && !v->isEmpty() ? cellText(*v) : QStringLiteral("0")) + QLatin1Char(';');
        line += cellText(m.lat) + QLatin1Char(';') + cellText(m.lon) + QLatin1Char(';');
        lines << line;
    }
    return lines;
}

std::optional<QList<Event>> parseEvents(const QString &answer, QString *failure)
{
    const QJsonDocument d = parseJson(answer);
    const QString err = errorText(answer);
    QJsonArray items;
    if (d.isArray())
        items = d.array();
    else if (d.isObject() && d.object().value(QLatin1String("events")).isArray())
        items = d.object().value(QLatin1String("events")).toArray();
    else {
        if (failure)
            *failure = err.isEmpty() ? QStringLiteral("Сервер Gelios вернул уведомления в неизвестном виде") : err;
        return std::nullopt;
    }
    QList<Event> out;
    for (const QJsonValue &v : items) {
        // A non-object element gives an event with empty texts and time 0 rather than being
        // skipped.
        const QJsonObject o = v.toObject();
        out.append({scalarText(o.value(QLatin1String("unit_id"))), timeOf(o.value(QLatin1String("time"))),
                    scalarText(o.value(QLatin1String("text"))), scalarText(o.value(QLatin1String("coords")))});
    }
    return out;
}

QStringList eventLines(const QList<Event> &events, const QString &unitId)
{
    QStringList lines{kEventsHeader};
    const auto wanted = wholeNumber(QJsonValue(unitId));
    for (const Event &e : events) {
        const auto id = wholeNumber(QJsonValue(e.unitId));
        // Ids compare as whole numbers, so "17" and 17 match; an unreadable wanted id gives the
        // header alone.
        if (!wanted || !id || *id != *wanted)
            continue;
        // Day-first UTC time, then text and coordinates; the last column has no trailing ";".
        lines << utcText(e.time, "dd.MM.yyyy hh:mm:ss") + QLatin1Char(';') + cellText(e.text) + QLatin1Char(';') +
                     cellText(e.coords);
    }
    return lines;
}

std::optional<CraneSample> craneSample(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    // Missing or non-numeric values read as 0.
    auto num = [](const Message &m, int k) -> qint64 {
        const auto &v = m.values[size_t(k - 1)];
        return v ? wholeNumber(QJsonValue(*v)).value_or(0) : 0;
    };
    CraneSample s;
    const Message &newest = messages.last();
    for (int k = 1; k <= 14; ++k)
        s.words[size_t(k - 1)] = uint16_t(num(newest, k) & 0xFFFF);
    // The display time is local, converted from the message's UTC seconds.
    s.time = formatDateTimeText(utcToLocalSeconds(newest.time));
    if (!newest.lat.isEmpty() && !newest.lon.isEmpty())
        s.coordinates = newest.lat + QLatin1Char(',') + newest.lon;
    // r2 gives hundredths and r1 tenths: a raw 1234 becomes 12.34 or 123.4.
    auto r2 = [](double v) { return std::round(v) / 100.0; };
    auto r1 = [](double v) { return std::round(v) / 10.0; };
    const int n = int(messages.size());
    for (int j = 0; j < kChartWindowColumns; ++j) {
        // Column j shows message n - (kChartWindowColumns + 1) + j, so the last column shows the
        // message just before the newest and the newest is never charted; with three messages only
        // the last two columns get messages 0 and 1, and earlier columns keep their default
        // values.
        const int k = n - (kChartWindowColumns + 1) + j;
        if (k < 0)
            continue;
        const Message &m = messages[k];
        auto u = [&](int i) { return double(num(m, i)); };
        s.columns[size_t(j)] = ChartValues{r2(u(13)), r2(u(1)), r2(u(2)), r1(u(14)), r2(u(3)), r1(u(4)),
                                           r1(u(5)),  u(6),     u(7),     u(8),      u(9),     u(11),
                                           u(6),      u(10),    u(10),    u(11),     u(12),    u(23)};
    }
    return s;
}

} // namespace vnt::gelios
