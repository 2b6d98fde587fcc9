/*
 * Implements the Fort Monitor request and answer helpers declared in fortmonitor.h. It builds
 * method addresses with percent-encoded queries, tells success and session refusals from answer
 * bodies, and turns getobjectslist, objectinfo and objdata answers into service objects,
 * properties and 26-field report rows. Those rows then feed recordLine for the sensor report and
 * craneSampleOf for the live view, while properties feed identificationLines and modelOf. All JSON
 * goes through parse, which drops the error detail, so a malformed body reads as an empty document
 * and each caller decides what that means.
 */
#include "services/fortmonitor.h"

#include "base/timerules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vnt::fortmonitor {

namespace {

// The error detail is dropped: a body that is not JSON gives a null document, which is neither an
// object nor an array.
QJsonDocument parse(const QByteArray &body)
{
    QJsonParseError err;
    return QJsonDocument::fromJson(body, &err);
}

// Text of a scalar JSON value; arrays, objects, null and undefined all give an empty string.
QString valueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Integral doubles print without a fraction, e.g. 42.0 gives "42". The 9e15 bound keeps
        // the cast to qint64 exact, since doubles lose integer precision past 2^53. Everything
        // else prints in shortest round-trip form, e.g. 0.1 as "0.1".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

QString cleanCell(QString s)
{
    s.replace(QLatin1Char(';'), QLatin1Char(','));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

QString apiBase(const QString &keyLine)
{
    QString base = keyLine.trimmed();
    if (!base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.endsWith(kApiPath, Qt::CaseInsensitive))
        base += kApiPath;
    return base;
}

QUrl methodUrl(const QString &base, const QString &method, const Query &query)
{
    QByteArray q;
    for (const auto &item : query) {
        if (!q.isEmpty())
            q += '&';
        // Each name and value is encoded on its own, so reserved characters never split items; a
        // password "a&b" goes out as "a%26b".
        q += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url(base + QLatin1Char('/') + method);
    if (!q.isEmpty())
        url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    return url;
}

bool answerOk(const QByteArray &body)
{
    // A bare JSON string is not a document for every parser: wrap it.
    const QJsonDocument doc = parse("[" + body + "]");
    // An empty body wraps to an empty array, and "1,2" to two elements; neither is a success.
    if (!doc.isArray() || doc.array().size() != 1)
        return false;
    const QJsonValue v = doc.array().first();
    if (v.isString())
        return v.toString() == QLatin1String("Ok");
    return v.isObject() && v.toObject().value(QLatin1String("result")).toString() == QLatin1String("Ok");
}

bool sessionRefused(int httpStatus, const QByteArray &body)
{
    if (httpStatus == 401)
        return true;
    const QJsonDocument doc = parse(body);
    if (!doc.isObject())
        return false;
    // The result is lower-cased so any casing matches. Any result mentioning "authoriz" or
    // "session" counts as a refusal, which a plain "Ok" never does.
    const QString result = doc.object().value(QLatin1String("result")).toString().toLower();
    return result.contains(QLatin1String("authoriz")) || result.contains(QLatin1String("session"));
}

QString sessionIdOf(const HttpAnswer &answer)
{
    return QString::fromLatin1(answer.header("SessionId")).trimmed();
}

std::optional<qint64> serviceTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    qint64 t = 0;
    // Negative seconds are times before 1970, such as the service's placeholder for no data, and
    // count as no time.
    if (!parseUtcTimeText(value.toString(), &t) || t < 0)
        return std::nullopt;
    return t;
}

QString requestTime(qint64 utcSeconds)
{
    // Always UTC, which matches the timezone 0 that logIn sends at connect.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

std::optional<QList<ServiceObject>> parseObjects(const QByteArray &body, int *itemCount, QString *failure)
{
    const QJsonDocument doc = parse(body);
    const QJsonValue objects = doc.isObject() ? doc.object().value(QLatin1String("objects")) : QJsonValue();
    if (!objects.isArray()) {
        *failure = QStringLiteral("В ответе сервера нет списка объектов");
        return std::nullopt;
    }
    QList<ServiceObject> list;
    const QJsonArray a = objects.toArray();
    // itemCount counts every array element, including those skipped below, so it can exceed the
    // list's size.
    if (itemCount)
        *itemCount = int(a.size());
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        // Elements without a name are skipped, and so are those whose id reads as empty.
        if (!o.contains(QLatin1String("name")))
            continue;
        ServiceObject s;
        s.id = valueText(o.value(QLatin1String("id")));
        s.name = o.value(QLatin1String("name")).toString();
        s.hint = s.name;
        // A missing or unparsable lastData becomes 0.
        s.lastMessageUtc = serviceTime(o.value(QLatin1String("lastData"))).value_or(0);
        if (s.id.isEmpty())
            continue;
        list.append(s);
    }
    return list;
}

ObjectInfo parseObjectInfo(const QByteArray &body)
{
    ObjectInfo info;
    const QJsonObject o = parse(body).object();
    // hasDt separates a missing or null dt from one that is present but unparsable or before 1970.
    // Callers treat the second case as an object with no data.
    info.hasDt = o.contains(QLatin1String("dt")) && !o.value(QLatin1String("dt")).isNull();
    info.lastData = serviceTime(o.value(QLatin1String("dt")));
    const QJsonValue props = o.value(QLatin1String("properties"));
    // properties stays nullopt unless a properties array is present. An empty array gives an empty
    // list, and callers then do not fetch fullobjinfo.
    if (props.isArray()) {
        QList<QPair<QString, QString>> list;
        for (const QJsonValue &p : props.toArray()) {
            const QJsonObject po = p.toObject();
            if (po.contains(QLatin1String("name")))
                list.append({valueText(po.value(QLatin1String("name"))), valueText(po.value(QLatin1String("val")))});
        }
        info.properties = list;
    }
    return info;
}

QStringList sensorTokens(const QString &line)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return line.split(separators, Qt::SkipEmptyParts);
}

std::optional<QString> integerField(const QJsonValue &value)
{
    double d = 0;
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("0");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble()) {
        d = value.toDouble();
    } else if (value.isString()) {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return QStringLiteral("0");
        bool ok = false;
        d = s.toDouble(&ok);
        if (!ok) {
            // A decimal comma is retried as a point, e.g. "12,6" reads as 12.6 and is returned as
            // "13".
            d = QString(s).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // NaN, infinity and values beyond the int range are refused. llround rounds halves away from
    // zero, e.g. -2.5 gives "-3".
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return QString::number(qint64(std::llround(d)));
}

QString coordinateField(const QJsonValue &value)
{
    if (value.isDouble() || value.isString())
        return valueText(value).trimmed();
    return {};
}

std::optional<QStringList> recordFields(const QJsonValue &record, int tokenCount, QString *failure)
{
    if (!record.isArray()) {
        *failure = QStringLiteral("Запись данных не является массивом");
        return std::nullopt;
    }
    QJsonArray r = record.toArray();
    // With tokenCount 3, a record of 4 values (time plus three) or of 3 values passes. In both
    // shapes the time is element 0, so the older shape carries one value fewer after it.
    if (r.size() != tokenCount + 1 && r.size() != tokenCount) {
        *failure = QStringLiteral("Запись данных из %1 значений, ожидалось %2 (время и %3 датчиков из строки 1 cmdFM.vnt)")
                       .arg(r.size())
                       .arg(tokenCount + 1)
                       .arg(tokenCount);
        return std::nullopt;
    }
    const auto t = serviceTime(r.first());
    if (!t) {
        *failure = QStringLiteral("Неверное время записи: ") + valueText(r.first());
        return std::nullopt;
    }
    QStringList fields{requestTime(*t)};
    // Columns 1 to 23 must be integral; columns 24 and 25 are latitude and longitude, kept as
    // text. Indices past the record's end read as undefined, which gives "0" for sensors and an
    // empty text for coordinates.
    for (int i = 1; i < kReportColumns; ++i) {
        const QJsonValue v = i < r.size() ? r.at(i) : QJsonValue();
        if (i >= 24) {
            fields << coordinateField(v);
            continue;
        }
        const auto f = integerField(v);
        if (!f) {
            *failure = QStringLiteral("Нечисловое значение в столбце %1 записи: ").arg(i) + valueText(v);
            return std::nullopt;
        }
        fields << *f;
    }
    return fields;
}

std::optional<QList<QStringList>> parseRecords(const QByteArray &body, int tokenCount, QString *failure)
{
    const QJsonDocument doc = parse(body);
    const QJsonValue data = doc.isObject() ? doc.object().value(QLatin1String("obj_data")) : QJsonValue();
    const QJsonValue records = data.toObject().value(QLatin1String("records"));
    // A null or missing records value under an obj_data object is accepted as no records, since
    // its toArray is empty.
    if (!data.isObject() || !(records.isArray() || records.isNull() || records.isUndefined())) {
        *failure = QStringLiteral("В ответе сервера нет данных объекта (obj_data)");
        return std::nullopt;
    }
    QList<QStringList> out;
    const QJsonArray a = records.toArray();
    out.reserve(a.size());
    // Parsing stops at the first bad record, and its reason is prefixed with that record's 1-based
    // number.
    for (qsizetype i = 0; i < a.size(); ++i) {
        QString why;
        auto f = recordFields(a.at(i), tokenCount, &why);
        if (!f) {
            *failure = QStringLiteral("Запись %1: ").arg(i + 1) + why;
            return std::nullopt;
        }
        out.append(std::move(*f));
    }
    return out;
}

QString recordLine(const QStringList &fields)
{
    QStringList f = fields;
    if (!f.isEmpty())
        f[0] = QLatin1Char('"') + f[0] + QLatin1Char('"');
    return f.join(QLatin1Char(';'));
}

CraneSample craneSampleOf(const QList<QStringList> &records)
{
    CraneSample s;
    if (records.isEmpty())
        return s;
    auto num = [](const QStringList &f, int i) { return f.value(i).toLongLong(); };
    const QStringList &last = records.last();
    // Words 0 to 13 take fields 1 to 14 of the newest record, each truncated to its low 16 bits.
    for (int k = 1; k <= 14; ++k)
        s.words[size_t(k - 1)] = uint16_t(num(last, k) & 0xFFFF);
    qint64 t = 0;
    // The shown time is local; an unparsable time leaves the sample's default.
    if (parseUtcTimeText(last.value(0), &t))
        s.time = formatDateTimeText(utcToLocalSeconds(t));
    // Coordinates are set only when both latitude and longitude are present.
    if (!last.value(24).isEmpty() && !last.value(25).isEmpty())
        s.coordinates = last.value(24) + QLatin1Char(',') + last.value(25);
    // With N chart columns and 10 records, columns N-10 to N-1 take those records from oldest to
    // newest, and the leading columns keep their defaults.
    const int n = int(qMin<qsizetype>(records.size(), kChartWindowColumns));
    const int first = kChartWindowColumns - n;
    for (int j = 0; j < n; ++j) {
        const QStringList &f = records.at(records.size() - n + j);
        auto v = [&](int i) { return double(num(f, i)); };
        // Each chart entry reads a fixed field position, some scaled by 1/100 or 1/10; fields 6,
        // 10 and 11 each feed two entries.
        s.columns[size_t(first + j)] = ChartValues{v(13) / 100, v(1) / 100, v(2) / 100, v(14) / 10, v(3) / 100, v(4) / 10,
                                                   v(5) / 10,   v(6),       v(7),       v(8),       v(9),       v(11),
                                                   v(6),        v(10),      v(10),      v(11),      v(12),      v(23)};
    }
    return s;
}

QStringList identificationLines(const QList<QPair<QString, QString>> &properties)
{
    QStringList lines{QStringLiteral("\"Имя\";\"Значение\";")};
    for (const auto &p : properties)
        lines << cleanCell(p.first) + QLatin1Char(';') + cleanCell(p.second) + QLatin1Char(';');
    return lines;
}

ObjectModel modelOf(const QList<QPair<QString, QString>> &properties)
{
    ObjectModel m;
    // A value naming ОГ-2С in Cyrillic or Latin letters marks that model. lir90 is the opposite of
    // og2c, so with no properties the model is ЛИР-90С.
    for (const auto &p : properties)
        if (p.second.contains(QStringLiteral("ОГ-2С"), Qt::CaseInsensitive) || p.second.contains(QStringLiteral("OG-2S"), Qt::CaseInsensitive))
            m.og2c = true;
    m.lir90 = !m.og2c;
    return m;
}

} // namespace vnt::fortmonitor
