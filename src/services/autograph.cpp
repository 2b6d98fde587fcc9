/*
 * Builds the service's request URLs and turns its JSON answers into the program's own data.
 * kParams fixes the parameter order that Samples, craneSampleOf and sensorsLines index by
 * ParamIndex, and the factor that scales each value to an integer. parseTripTables matches the
 * first trip's value arrays to kParams by name and yields one time list plus one value list per
 * parameter, all of equal length, which craneSampleOf and sensorsLines then read by index.
 * memberOf and normalGuid let every GUID-keyed answer be looked up whatever case or braces the
 * server uses. No function keeps state; each works only on its arguments.
 */
#include "services/autograph.h"

#include "base/timerules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vnt::autograph {

// The order here must match ParamIndex in the header, since values[k] and kParams[k] are read
// together; G and Qs keep one decimal (factor 10), To has factor 60, and the flags and counters
// are kept as they come.
const std::array<Param, kParamCount> kParams = {{{"Lc", 100},
                                                 {"R", 100},
                                                 {"Q", 100},
                                                 {"G", 10},
                                                 {"Al", 100},
                                                 {"KOC", 1},
                                                 {"N", 1},
                                                 {"Reg", 1},
                                                 {"M", 1},
                                                 {"DV", 1},
                                                 {"VR", 1},
                                                 {"ERR", 1},
                                                 {"To", 60},
                                                 {"Qs", 10},
                                                 {"CNT", 1}}};

QString onlineParamsText()
{
    QStringList names;
    for (const Param &p : kParams)
        names << QString::fromLatin1(p.name);
    // Joined in kParams order with bare commas, giving the onlineParams value that tripTables
    // sends.
    return names.join(QLatin1Char(','));
}

QUrl methodUrl(const QString &base, const QString &method, const Query &query)
{
    QString b = base.trimmed();
    // Trailing slashes are stripped so that a base ending in one or more "/" still joins the
    // method with exactly one slash.
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    QByteArray q;
    for (const auto &item : query) {
        if (!q.isEmpty())
            q += '&';
        // Each name and value is percent-encoded here, so a "+" or "&" inside a value travels as
        // an escape and cannot split the query or turn into a blank.
        q += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url(b + QLatin1Char('/') + method);
    if (!q.isEmpty())
        url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    return url;
}

QString tokenOfLogin(const QByteArray &body)
{
    // A bare JSON string is read by wrapping it in an array.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
    // Only a one-element array holding a string counts as a JSON string answer; an object, a
    // number or text that is not JSON falls through to the raw UTF-8 body, trimmed.
    if (doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isString())
        return doc.array().at(0).toString().trimmed();
    return QString::fromUtf8(body).trimmed();
}

QString normalGuid(const QString &id)
{
    QString g = id.trimmed().toLower();
    // Braces are removed only as a pair: "{ABC}" becomes "abc", while "{abc" keeps its brace and
    // will not match "abc".
    if (g.startsWith(QLatin1Char('{')) && g.endsWith(QLatin1Char('}')))
        g = g.mid(1, g.size() - 2);
    return g;
}

QJsonValue memberOf(const QJsonObject &answer, const QString &id)
{
    // An exact key match is tried first; only if it fails is every key normalised and compared, a
    // linear scan over the answer.
    const auto exact = answer.constFind(id);
    if (exact != answer.constEnd())
        return *exact;
    const QString want = normalGuid(id);
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it)
        if (normalGuid(it.key()) == want)
            return it.value();
    return QJsonValue(QJsonValue::Undefined);
}

qint64 serviceTimeUtc(const QJsonValue &v)
{
    if (!v.isString())
        return 0;
    const QString text = v.toString().trimmed();
    // The year-1 text is the service's mark for no data, so it maps to 0 like an absent value;
    // callers treat 0 as no time.
    if (text.isEmpty() || text.startsWith(QLatin1String("0001-01-01")))
        return 0;
    qint64 t = 0;
    // A UTC form is read by parseUtcTimeText; a time before 1970 is clamped to 0 and so also
    // counts as no time.
    if (parseUtcTimeText(text, &t))
        return qMax<qint64>(t, 0);
    // Another zone than UTC ("+03:00"): let Qt read it.
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    return dt.isValid() ? qMax<qint64>(dt.toSecsSinceEpoch(), 0) : 0;
}

qint64 lastDataUtc(const QJsonObject &member, bool forDownload)
{
    // The caller's preferred field is tried first, the other one second and DT last. A field that
    // is present but unreadable ends the search with 0 instead of falling back to the next field.
    const QString first = forDownload ? QStringLiteral("LastData") : QStringLiteral("_LastData");
    const QString second = forDownload ? QStringLiteral("_LastData") : QStringLiteral("LastData");
    for (const QString &name : {first, second, QStringLiteral("DT")}) {
        const QJsonValue v = member.value(name);
        if (!v.isUndefined() && !v.isNull())
            return serviceTimeUtc(v);
    }
    return 0;
}

QString windowBound(qint64 utcSeconds, int serverOffsetMin, bool roundUp)
{
    // The UTC instant is shifted into the server's wall clock and then formatted as if it were
    // UTC: 12:00:30 UTC with offset 180 gives "…-1500", or "…-1501" with roundUp.
    qint64 wall = utcSeconds + qint64(serverOffsetMin) * 60;
    // The double modulo keeps the step right for a negative wall time, where % gives a negative
    // remainder.
    if (roundUp && wall % 60 != 0)
        wall += 60 - ((wall % 60) + 60) % 60;
    return QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd-HHmm"));
}

qint64 scaledValue(const QJsonValue &v, int factor)
{
    double d = 0;
    // Numbers, booleans and numeric text are accepted, a decimal comma read as a point ("1,5" is
    // 1.5); null, arrays, objects and unreadable text stay 0.
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isBool()) {
        d = v.toBool() ? 1 : 0;
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            d = 0;
    }
    if (!std::isfinite(d))
        return 0;
    // Round to 6 decimals first, so that 0.29 * 100 (28.999999999999996) stays 29.
    const double product = std::round(d * factor * 1e6) / 1e6;
    // Products beyond ±9e15 give 0, keeping the qint64 cast in range and inside the span where
    // doubles hold integers exactly.
    constexpr double limit = 9.0e15;
    if (product > limit || product < -limit)
        return 0;
    // Truncation goes toward zero: -1.239 with factor 100 rounds to -123.9 and gives -123.
    return qint64(std::trunc(product));
}

std::optional<Samples> parseTripTables(const QJsonObject &answer, const QString &id, QString *failure,
                                       qint64 fromUtc, qint64 toUtc)
{
    // An absent or null member means the object sent nothing and yields empty samples; only a
    // member of another type is a failure.
    const QJsonValue member = memberOf(answer, id);
    Samples s;
    if (member.isUndefined() || member.isNull())
        return s; // the object sent nothing in the window
    if (!member.isObject()) {
        if (failure)
            *failure = QStringLiteral("В ответе сервера АвтоГРАФ нет таблицы объекта");
        return std::nullopt;
    }
    const QJsonArray trips = member.toObject().value(QLatin1String("Trips")).toArray();
    if (trips.isEmpty())
        return s;
    // Only the first trip is read; any further trips in the array are ignored.
    const QJsonObject trip = trips.at(0).toObject();
    const QJsonArray dt = trip.value(QLatin1String("DT")).toArray();
    // Values by name: a parameter the server does not know is left out of the answer.
    std::array<QJsonArray, kParamCount> byParam;
    // Names are compared without case, so "lc" fills Lc; when two entries share a name the later
    // one wins.
    for (const QJsonValue &pv : trip.value(QLatin1String("Values")).toArray()) {
        const QJsonObject p = pv.toObject();
        const QString name = p.value(QLatin1String("Name")).toString();
        for (int k = 0; k < kParamCount; ++k)
            if (name.compare(QLatin1String(kParams[size_t(k)].name), Qt::CaseInsensitive) == 0)
                byParam[size_t(k)] = p.value(QLatin1String("Values")).toArray();
    }
    // The DT array drives the loop: every kept time appends exactly one value to each parameter
    // list, 0 where that parameter's array is missing or shorter, so each values[k] stays as long
    // as timesUtc.
    for (int i = 0; i < dt.size(); ++i) {
        const qint64 t = serviceTimeUtc(dt.at(i));
        if (t <= 0)
            continue; // a sample without a readable time cannot be placed
        // The window is applied only when toUtc is positive, and both of its ends are inclusive.
        if (toUtc > 0 && (t < fromUtc || t > toUtc))
            continue;
        s.timesUtc << t;
        for (int k = 0; k < kParamCount; ++k) {
            const QJsonArray &a = byParam[size_t(k)];
            s.values[size_t(k)] << (i < a.size() ? scaledValue(a.at(i), kParams[size_t(k)].factor) : 0);
        }
    }
    return s;
}

std::optional<CraneSample> craneSampleOf(const Samples &s)
{
    const int n = s.size();
    if (n == 0)
        return std::nullopt;
    // Reads by ParamIndex rely on every value list being as long as timesUtc.
    auto v = [&](int param, int i) { return s.values[size_t(param)].at(i); };
    CraneSample c;
    const int last = n - 1;
    // The 14 crane words come from the newest sample in this fixed order; -1 slots are 0, and each
    // value keeps only its low 16 bits, so 70000 becomes 4464.
    const int wordParams[14] = {PLc, PR, PQ, PG, -1, PKOC, PN, PReg, PM, PDV, PVR, PERR, PAl, -1};
    for (int k = 0; k < 14; ++k)
        c.words[size_t(k)] = wordParams[k] < 0 ? 0 : uint16_t(v(wordParams[k], last) & 0xFFFF);
    c.time = formatDateTimeText(utcToLocalSeconds(s.timesUtc.at(last)));
    // The scaled integers are divided back: r2 undoes the factor 100 and r1 the factor 10 of G.
    auto r2 = [](qint64 x) { return std::round(double(x)) / 100.0; };
    auto r1 = [](qint64 x) { return std::round(double(x)) / 10.0; };
    // Only the newest kChartWindowColumns samples are charted, right-aligned: with 3 samples and
    // 50 columns they land in columns 47, 48 and 49, and the columns before them are not written
    // here.
    const int first = qMax(0, n - kChartWindowColumns);
    for (int i = first; i < n; ++i) {
        const double koc = double(v(PKOC, i)), dv = double(v(PDV, i)), vr = double(v(PVR, i));
        // The 18 fields follow ChartValues' own order; the zeros fill fields the service has no
        // parameter for, and KOC, DV and VR each fill two fields.
        c.columns[size_t(kChartWindowColumns - n + i)] = ChartValues{
            r2(v(PAl, i)),      r2(v(PLc, i)),      r2(v(PR, i)),     0,  r2(v(PQ, i)), r1(v(PG, i)), 0,  koc,
            double(v(PN, i)),   double(v(PReg, i)), double(v(PM, i)), vr, koc,          dv,           dv, vr,
            double(v(PERR, i)), double(v(PCNT, i))};
    }
    return c;
}

QStringList sensorsLines(const Samples &s)
{
    static const QString header =
        QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;"
                       "Широта;Долгота");
    // The report's columns after the time: a parameter, or -1 for a column the service has no
    // parameter for (V, P, Ht, c20 … c255, latitude, longitude).
    static const int columns[] = {PLc, PR,  PQ,  PG, -1, PKOC, PN, PReg, PM, PDV,  PVR, PERR, PAl,
                                  -1,  PTo, PQs, -1, -1, -1,   -1, -1,   -1, PCNT, -1,  -1};
    QStringList lines{header};
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        // A sample repeated with the same time and counter is written once, as its later copy.
        if (i + 1 < n && s.timesUtc.at(i) == s.timesUtc.at(i + 1) &&
            s.values[PCNT].at(i) == s.values[PCNT].at(i + 1))
            continue;
        // Times are written in UTC, unlike the local time of the live view.
        QString line = QDateTime::fromSecsSinceEpoch(s.timesUtc.at(i), QTimeZone::utc())
                           .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Each line has the header's 26 fields, a "-1" column written as "0", and then a closing
        // ";" that the header lacks.
        for (const int c : columns)
            line +=
                QLatin1Char(';') + (c < 0 ? QStringLiteral("0") : QString::number(s.values[size_t(c)].at(i)));
        lines << line + QLatin1Char(';');
    }
    return lines;
}

QString propertyText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9e15 print without a point, 42.0 as "42"; other numbers get six
        // decimals with trailing zeros cut, so 1.5 is "1.5".
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'f', 6).remove(QRegularExpression(QStringLiteral("0+$")));
    }
    default:
        return {};
    }
}

QStringList identificationLines(const QJsonObject &answer, const QString &id)
{
    static const QPair<const char *, const char *> items[] = {
        {"1.1 Марка крана;", "LIR11"},
        {"1.2 Заводской/регистрационный номер крана;", "LIR12"},
        {"1.3 Изготовитель крана;", "LIR13"},
        {"1.4 Год изготовления крана;", "LIR14"},
        {"1.5 Грузоподъемность крана;", "LIR15"},
        {"1.6 Группа классификации крана;", "LIR16"},
        {"1.7 Дата ввода крана в эксплуатацию;", "LIR17"},
        {"1.8 Нормативный срок службы крана;", "LIR18"},
        {"2.1 Тип и модификация ограничителя;", "LIR21"},
        {"2.2 Заводской номер ограничителя;", "LIR22"},
        {"2.3 Изготовитель ограничителя;", "LIR23"},
        {"2.4 Год изготовления ограничителя;", "LIR24"},
        {"2.5 Дата установки ограничителя на кран;", "LIR25"},
    };
    // A missing member or Properties object gives an empty object, so every listed property is
    // still written, with an empty value.
    const QJsonObject props = memberOf(answer, id).toObject().value(QLatin1String("Properties")).toObject();
    QStringList lines{QStringLiteral("\"Имя\";\"Значение\";")};
    for (const auto &item : items) {
        // A line break in a value would split the line: it becomes a blank.
        QString value = propertyText(props.value(QLatin1String(item.second)));
        value.replace(QLatin1String("\r\n"), QLatin1String(" "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        // Each label already ends in ";", so the value follows it directly.
        lines << QString::fromUtf8(item.first) + value;
    }
    // These three lines always close the report, each with "-" as its value.
    lines << QStringLiteral("2.6 Наименование организации установившей на крана;-")
          << QStringLiteral("3.1 Сервисная организация;-") << QStringLiteral("3.2 Контактное лицо;-");
    return lines;
}

std::optional<QList<ServiceObject>> parseDevices(const QJsonObject &devices, const QJsonObject &online,
                                                 int *itemCount, QString *failure)
{
    const QJsonValue items = devices.value(QLatin1String("Items"));
    if (!items.isArray()) {
        if (failure)
            *failure = QStringLiteral("В ответе сервера АвтоГРАФ нет списка устройств (Items)");
        return std::nullopt;
    }
    QList<ServiceObject> list;
    const QJsonArray a = items.toArray();
    if (itemCount)
        *itemCount = int(a.size());
    // itemCount is the raw length of Items, so devices skipped below for lacking a string or
    // numeric ID are still counted.
    for (const QJsonValue &iv : a) {
        const QJsonObject d = iv.toObject();
        const QJsonValue idv = d.value(QLatin1String("ID"));
        const QString id = idv.isString()   ? idv.toString().trimmed()
                           : idv.isDouble() ? QString::number(idv.toInteger())
                                            : QString();
        if (id.isEmpty())
            continue;
        ServiceObject o;
        o.id = id;
        o.name = d.value(QLatin1String("Name")).toString();
        // A nameless device shows its ID as its name; the hint is always the ID.
        if (o.name.isEmpty())
            o.name = id;
        o.hint = id;
        // The last message time uses the search preference (_LastData first) from the
        // GetOnlineInfoAll member; a device missing there gets 0.
        o.lastMessageUtc = lastDataUtc(memberOf(online, id).toObject(), false);
        list << o;
    }
    return list;
}

} // namespace vnt::autograph
