/*
 * Pure helpers for the ГЛОНАССSoft REST service: they normalise addresses, read the key file's
 * lines, build compact JSON request bodies, and parse the service's answers into plain structures.
 * Times are kept as UTC seconds and converted to and from ISO text by isoUtc and parseTime. Answer
 * parsers return nullopt with a failure text when the document has the wrong shape. Value readers
 * such as plainText, plainInteger and parameter fall back to an empty or "0" value instead.
 * Message readers feed the sensor report lines and craneSample, which share craneColumns for the
 * crane user values.
 */
#include "services/glonass.h"

#include "base/timerules.h"
#include "services/httppost.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace vnt::glonass {

namespace {

// The parse error is discarded. Bad JSON gives a null document that is neither an object nor an
// array, so every caller's shape check fails on it.
QJsonDocument parseJson(const QByteArray &body)
{
    QJsonParseError e;
    return QJsonDocument::fromJson(body, &e);
}

// A member as text: strings as they are, whole numbers without a fraction.
QString plainText(const QJsonValue &v)
{
    // Example: 42.0 gives "42" and 1.5 gives "1.5". Arrays, objects, null and undefined give an
    // empty string.
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Below 9e15 a whole double converts to qint64 exactly, as it is under 2^53. Larger values
        // use the 15-digit form instead.
        if (d == std::floor(d) && std::abs(d) < 9e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

bool allDigits(const QString &s)
{
    // At most 15 ASCII digits, with no sign, so the number stays exact when held as a JSON double.
    if (s.isEmpty() || s.size() > 15)
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString baseAddress(const QString &address)
{
    QString a = address.trimmed();
    if (!a.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        a = kDefaultAddress;
    const QString login = QStringLiteral("auth/login");
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    if (a.endsWith(login, Qt::CaseInsensitive))
        a.chop(login.size());
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    return a + QLatin1Char('/');
}

QUrl resourceUrl(const QString &base, const QString &resource)
{
    // Leading slashes are stripped because the base always ends in one. For example,
    // "/vehicles/find" becomes "…/api/v3/vehicles/find".
    QString r = resource;
    while (r.startsWith(QLatin1Char('/')))
        r.remove(0, 1);
    return QUrl(baseAddress(base) + r);
}

QJsonValue idValue(const QString &id)
{
    const QString t = id.trimmed();
    // Example: "123" becomes the number 123, while "A12", or a run of more than 15 digits, stays a
    // string.
    if (allDigits(t))
        return QJsonValue(double(t.toLongLong()));
    return QJsonValue(t);
}

KeyAccount keyAccount(const QStringList &keyLines, const QString &address)
{
    KeyAccount k;
    k.login = keyLines.value(0).trimmed();
    k.password = keyLines.value(1);
    // A password may hold blanks at its ends: only the line end is dropped.
    while (k.password.endsWith(QLatin1Char('\r')) || k.password.endsWith(QLatin1Char('\n')))
        k.password.chop(1);
    k.base = baseAddress(keyLines.value(2).trimmed().startsWith(QLatin1String("http"), Qt::CaseInsensitive)
                             ? keyLines.value(2)
                             : address);
    // IDs are read from the fourth line on. The first empty line ends them, and IDs after it are
    // ignored.
    for (int i = 3; i < keyLines.size(); ++i) {
        const QString id = keyLines.at(i).trimmed();
        if (id.isEmpty())
            break;
        k.vehicles << id;
    }
    return k;
}

QByteArray loginBody(const QString &login, const QString &password)
{
    QJsonObject o;
    o[QStringLiteral("login")] = login;
    o[QStringLiteral("password")] = password;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray lastDataBody(const QStringList &ids, QString *error)
{
    QJsonArray a;
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids.at(i).trimmed();
        if (!allDigits(id)) {
            if (error)
                *error = QStringLiteral("В файле ключа ГЛОНАССSoft строка %1 не номер объекта: \"%2\"")
                             .arg(i + 4)
                             .arg(shortServerText(id, 40));
            return {};
        }
        a.append(double(id.toLongLong()));
    }
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QByteArray findBody(const QString &vehicleId)
{
    QJsonObject o;
    o[QStringLiteral("vehicleId")] = idValue(vehicleId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray messagesBody(const QString &vehicleId, qint64 fromUtc, qint64 toUtc)
{
    QJsonObject o;
    o[QStringLiteral("vehicleId")] = idValue(vehicleId);
    o[QStringLiteral("from")] = isoUtc(fromUtc);
    o[QStringLiteral("to")] = isoUtc(toUtc);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray commandBody(const QString &vehicleId, const QString &command)
{
    QJsonObject o;
    o[QStringLiteral("id")] = idValue(vehicleId);
    o[QStringLiteral("command")] = command;
    // The command body names the vehicle as "id", not "vehicleId", asks for one retry and sends a
    // null template.
    o[QStringLiteral("retries")] = 1;
    o[QStringLiteral("idTemplate")] = QJsonValue::Null;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString isoUtc(qint64 utcSeconds)
{
    // Negative seconds are clamped to 0. The dd.mm.yyyy hh:mm:ss text is reordered by fixed
    // positions into year, month, day and time.
    QString t = formatDateTimeText(qMax<qint64>(0, utcSeconds)); // dd.mm.yyyy hh:mm:ss
    return t.mid(6, 4) + QLatin1Char('-') + t.mid(3, 2) + QLatin1Char('-') + t.mid(0, 2) + QLatin1Char('T') +
           t.mid(11, 8) + QStringLiteral(".000Z");
}

qint64 parseTime(const QJsonValue &value)
{
    if (!value.isString())
        return 0;
    // Compiled once and shared by all calls. A fraction of a second is matched but dropped.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})[T ](\d{1,2}):(\d{2}):(\d{2})(?:[.,]\d+)?\s*(Z|[+-]\d{2}:?\d{2})?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(value.toString());
    if (!m.hasMatch())
        return 0;
    qint64 s = 0;
    if (!civilToSeconds(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                        m.captured(5).toInt(), m.captured(6).toInt(), &s))
        return 0;
    const QString zone = m.captured(7);
    // Only an offset is longer than one character. "Z" or no zone leaves the time as UTC.
    if (zone.size() > 1) {
        QString z = zone.mid(1);
        z.remove(QLatin1Char(':'));
        const int offset = z.left(2).toInt() * 3600 + z.mid(2, 2).toInt() * 60;
        // Example: "+03:00" becomes "0300", an offset of 10800 seconds. A plus zone is ahead of
        // UTC, so the offset is subtracted.
        s += zone.startsWith(QLatin1Char('+')) ? -offset : offset;
    }
    // Times at or before the epoch read as 0, the value every caller treats as "no time".
    return s > 0 ? s : 0;
}

std::optional<LoginAnswer> parseLogin(const QByteArray &body, QString *failure)
{
    const QJsonDocument doc = parseJson(body);
    // On a non-object document, doc.object() is empty, so authId is empty and the check below
    // rejects it. A numeric AuthId is accepted as text.
    const QString authId = plainText(doc.object().value(QStringLiteral("AuthId")));
    if (!doc.isObject() || authId.isEmpty()) {
        if (failure)
            *failure = QStringLiteral("В ответе на вход нет AuthId: ") + shortServerText(QString::fromUtf8(body), 200);
        return std::nullopt;
    }
    LoginAnswer a;
    a.authId = authId;
    a.user = plainText(doc.object().value(QStringLiteral("User")));
    a.userId = plainText(doc.object().value(QStringLiteral("UserId")));
    return a;
}

std::optional<QList<Vehicle>> parseLastData(const QByteArray &body, QString *failure)
{
    const QJsonDocument doc = parseJson(body);
    if (!doc.isArray()) {
        if (failure)
            *failure = QStringLiteral("Список объектов ГЛОНАССSoft не прочитан: ") + shortServerText(QString::fromUtf8(body), 200);
        return std::nullopt;
    }
    QList<Vehicle> list;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        Vehicle x;
        x.id = plainText(o.value(QStringLiteral("vehicleId")));
        // Elements without a vehicleId, including non-object elements, are skipped rather than
        // failing the list.
        if (x.id.isEmpty())
            continue;
        // The shown number falls back from "vehicleNumber" to "name" and then to the ID, so it is
        // never empty.
        x.number = plainText(o.value(QStringLiteral("vehicleNumber")));
        if (x.number.isEmpty())
            x.number = plainText(o.value(QStringLiteral("name")));
        if (x.number.isEmpty())
            x.number = x.id;
        x.recordUtc = parseTime(o.value(QStringLiteral("recordTime")));
        list << x;
    }
    return list;
}

QString parseModelName(const QByteArray &body)
{
    const QJsonDocument doc = parseJson(body);
    QJsonObject first;
    // An empty array or another shape leaves first empty, giving an empty model name.
    if (doc.isArray())
        first = doc.array().at(0).toObject();
    else if (doc.isObject())
        first = doc.object();
    QString name = plainText(first.value(QStringLiteral("modelName")));
    name.remove(QLatin1Char('"'));
    return name.trimmed();
}

ObjectModel modelOfName(const QString &modelName)
{
    ObjectModel m;
    // "ЗКТ" is checked first, so at most one flag is set.
    if (modelName.contains(QStringLiteral("ЗКТ")))
        m.zkt = true;
    else if (modelName.contains(QStringLiteral("ЛИР-90С")))
        m.lir90 = true;
    return m;
}

std::optional<QJsonArray> parseMessages(const QByteArray &body, QString *failure)
{
    const QJsonDocument doc = parseJson(body);
    // An object whose "messages" is neither an array nor null or missing falls through to the
    // failure below.
    if (doc.isObject()) {
        const QJsonValue m = doc.object().value(QStringLiteral("messages"));
        if (m.isArray())
            return m.toArray();
        if (m.isNull() || m.isUndefined())
            return QJsonArray{};
    } else if (doc.isArray()) {
        const QJsonArray a = doc.array();
        bool wrapped = false;
        QJsonArray joined;
        for (const QJsonValue &v : a) {
            const QJsonValue m = v.toObject().value(QStringLiteral("messages"));
            if (m.isArray()) {
                wrapped = true;
                for (const QJsonValue &x : m.toArray())
                    joined.append(x);
            }
        }
        // Once any element carries a "messages" array, only those arrays are joined, and elements
        // without one are dropped. Otherwise the array itself is taken as the messages.
        return wrapped ? joined : a;
    }
    if (failure)
        *failure = QStringLiteral("Сообщения ГЛОНАССSoft не прочитаны: ") + shortServerText(QString::fromUtf8(body), 200);
    return std::nullopt;
}

QJsonValue parameter(const QJsonObject &message, const QString &name)
{
    // Null counts as absent in both places, so a null inside "parameters" falls back to the top
    // level, and a top-level null reads as undefined.
    const QJsonValue p = message.value(QStringLiteral("parameters"));
    if (p.isObject()) {
        const QJsonValue v = p.toObject().value(name);
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    const QJsonValue v = message.value(name);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

qint64 messageTime(const QJsonObject &message)
{
    const qint64 t = parseTime(message.value(QStringLiteral("deviceTime")));
    // A missing or unreadable device time falls back to the server time.
    return t > 0 ? t : parseTime(message.value(QStringLiteral("serverTime")));
}

QString plainInteger(const QJsonValue &value)
{
    double d = 0;
    // Null, undefined, arrays and objects leave d at 0 and give "0".
    if (value.isDouble()) {
        d = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        d = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return QStringLiteral("0");
    } else if (value.isBool()) {
        d = value.toBool() ? 1 : 0;
    }
    if (!std::isfinite(d) || std::abs(d) > 9e15)
        return QStringLiteral("0");
    // llround rounds halves away from zero: 2.5 gives "3" and "-2.5" gives "-3".
    return QString::number(qint64(std::llround(d)));
}

namespace {

QString coordinateText(const QJsonValue &v)
{
    // Text that does not read as a number, including empty text, gives an empty column rather than
    // "0".
    QString t = plainText(v).trimmed();
    bool ok = false;
    t.toDouble(&ok);
    return ok ? t : QString();
}

QString lineTime(const QJsonObject &message)
{
    const qint64 t = messageTime(message);
    const QString s = formatDateTimeText(t); // dd.mm.yyyy hh:mm:ss of UTC
    // The UTC text is reordered by the same fixed positions as isoUtc, with a space in place of
    // "T" and no fraction.
    return s.mid(6, 4) + QLatin1Char('-') + s.mid(3, 2) + QLatin1Char('-') + s.mid(0, 2) + QLatin1Char(' ') + s.mid(11, 8);
}

QStringList craneColumns(const QJsonObject &m)
{
    QStringList c;
    // 23 columns in all: UserValue17 to 30 (indexes 0 to 13), 32 to 39 (indexes 14 to 21), then
    // UserValue46 (index 22). UserValue31 and 40 to 45 are not read.
    for (int k = 17; k <= 30; ++k)
        c << plainInteger(parameter(m, QStringLiteral("UserValue%1").arg(k)));
    for (int k = 32; k <= 39; ++k)
        c << plainInteger(parameter(m, QStringLiteral("UserValue%1").arg(k)));
    c << plainInteger(parameter(m, QStringLiteral("UserValue46")));
    return c;
}

} // namespace

QString craneSensorsLine(const QJsonObject &message)
{
    // Time, the 23 crane columns, latitude and longitude: 26 fields, each followed by ';'.
    QString line = lineTime(message) + QLatin1Char(';');
    for (const QString &c : craneColumns(message))
        line += c + QLatin1Char(';');
    line += coordinateText(message.value(QStringLiteral("latitude"))) + QLatin1Char(';');
    line += coordinateText(message.value(QStringLiteral("longitude"))) + QLatin1Char(';');
    return line;
}

QString zktSensorsLine(const QJsonObject &message)
{
    QString line = lineTime(message) + QLatin1Char(';');
    line += plainInteger(parameter(message, QStringLiteral("flex_fuel1"))) + QLatin1Char(';');
    line += plainInteger(parameter(message, QStringLiteral("fuel_temp101"))) + QLatin1Char(';');
    line += plainInteger(parameter(message, QStringLiteral("Freq485_1"))) + QLatin1Char(';');
    line += coordinateText(message.value(QStringLiteral("latitude"))) + QLatin1Char(';');
    line += coordinateText(message.value(QStringLiteral("longitude"))) + QLatin1Char(';');
    const QString speed = coordinateText(message.value(QStringLiteral("speed")));
    // A missing or unreadable speed is written as "0", while missing coordinates stay empty.
    line += (speed.isEmpty() ? QStringLiteral("0") : speed) + QLatin1Char(';');
    return line;
}

std::optional<CraneSample> craneSample(const QJsonArray &messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    CraneSample s;
    const QJsonObject newest = messages.last().toObject();
    const QStringList words = craneColumns(newest);
    // The 14 words are UserValue17 to 30 of the newest message, each cut to its low 16 bits.
    for (int k = 0; k < 14; ++k)
        s.words[size_t(k)] = uint16_t(words.at(k).toLongLong() & 0xFFFF);
    // Unlike the report lines, the live time is shown in local time.
    s.time = formatDateTimeText(utcToLocalSeconds(messageTime(newest)));
    const QString lat = coordinateText(newest.value(QStringLiteral("latitude")));
    const QString lon = coordinateText(newest.value(QStringLiteral("longitude")));
    // Coordinates are set only when both latitude and longitude are readable.
    if (!lat.isEmpty() && !lon.isEmpty())
        s.coordinates = lat + QLatin1Char(',') + lon;
    // The newest message and the 50 before it; column j holds message (count - 51 + j).
    const int count = int(messages.size());
    for (int j = 0; j < kChartWindowColumns; ++j) {
        const int at = count - (kChartWindowColumns + 1) + j;
        // With fewer messages than the window, the leading columns keep their default values, so
        // the data sits at the right.
        if (at < 0)
            continue;
        const QStringList c = craneColumns(messages.at(at).toObject());
        // u takes a 1-based column, so u(1) is UserValue17 and u(13) is UserValue29. c.at(22) is
        // UserValue46.
        auto u = [&](int col) { return double(c.at(col - 1).toLongLong()); };
        // r2 scales by a hundredth and r1 by a tenth. For example, 1234 gives 12.34 or 123.4.
        auto r2 = [](double v) { return std::round(v) / 100.0; };
        auto r1 = [](double v) { return std::round(v) / 10.0; };
        s.columns[size_t(j)] = ChartValues{r2(u(13)), r2(u(1)), r2(u(2)), r1(u(14)), r2(u(3)), r1(u(4)),
                                           r1(u(5)),  u(6),     u(7),     u(8),      u(9),     u(11),
                                           u(6),      u(10),    u(10),    u(11),     u(12),    double(c.at(22).toLongLong())};
    }
    return s;
}

std::optional<VehicleCard> parseVehicleCard(const QByteArray &body, QString *failure)
{
    const QJsonDocument doc = parseJson(body);
    if (!doc.isObject()) {
        if (failure)
            *failure = QStringLiteral("Карточка объекта ГЛОНАССSoft не прочитана: ") + shortServerText(QString::fromUtf8(body), 200);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    VehicleCard c;
    c.name = plainText(o.value(QStringLiteral("name")));
    // The header line comes first. A missing or non-array "customFields" leaves only the header.
    c.identificationLines << QStringLiteral("\"Имя\";\"Значение\";");
    for (const QJsonValue &v : o.value(QStringLiteral("customFields")).toArray()) {
        const QJsonObject f = v.toObject();
        QString name = plainText(f.value(QStringLiteral("name")));
        QString value = plainText(f.value(QStringLiteral("value")));
        // One field, one line: line breaks inside a value would start a false line.
        for (QString *t : {&name, &value}) {
            t->replace(QLatin1Char('\r'), QLatin1Char(' '));
            t->replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        c.identificationLines << name + QLatin1Char(';') + value + QLatin1Char(';');
    }
    return c;
}

QString deviceOfIdentification(const QStringList &lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // "ЗКТ-" with the hyphen is checked first, and the result is the short name "ЛИР", not the
    // full model name.
    if (text.contains(QStringLiteral("ЗКТ-")))
        return QStringLiteral("ЗКТ");
    if (text.contains(QStringLiteral("ЛИР-90С")))
        return QStringLiteral("ЛИР");
    return {};
}

QString parseCommandId(const QByteArray &body)
{
    const QByteArray t = body.trimmed();
    // Wrapping the body in brackets lets a bare string or number parse as the single array
    // element. Two or more values give an empty ID.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + t + "]");
    QString id;
    if (doc.isArray() && doc.array().size() == 1) {
        const QJsonValue v = doc.array().at(0);
        id = v.isObject() ? plainText(v.toObject().value(QStringLiteral("id"))) : plainText(v);
    }
    id = id.trimmed();
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    // Only 1 to 64 letters, digits and hyphens pass. Anything else gives an empty ID.
    return safe.match(id).hasMatch() ? id : QString();
}

QString parseCommandAnswer(const QByteArray &body)
{
    const QByteArray t = body.trimmed();
    if (t.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + t + "]");
    // A body that is not a single JSON value is returned as raw text.
    if (!doc.isArray() || doc.array().size() != 1)
        return QString::fromUtf8(t);
    const QJsonValue v = doc.array().at(0);
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // The first present key among "answer", "Answer", "text" and "result" wins. An object with
        // none of them gives an empty answer.
        for (const char *k : {"answer", "Answer", "text", "result"})
            if (o.contains(QLatin1String(k)))
                return plainText(o.value(QLatin1String(k)));
        return {};
    }
    return plainText(v);
}

} // namespace vnt::glonass
