/*
 * Turns each source of ЗКТ samples into a ZktState and derives from it what the widgets show.
 * DecodeZktBlock reads fixed byte offsets of a live-link answer, and DecodeZktSensorsLine reads
 * one text line. DecodeZktGlonassMessages rebuilds one line per JSON message into a caller-owned
 * buffer, then takes the state from the newest line and the chart window from the lines before it.
 * ZktChartValues maps a state onto chart slots, FillZktPlaybackWindow repeats that over recorded
 * frames, and zktViewModel turns the status bits and level into texts, pictures, banner colour and
 * wheel period.
 */
#include "zkt/zktstate.h"

#include "base/colors.h"
#include "base/timerules.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

uint16_t wordAt(const QByteArray &b, int offset)
{
    // The bytes 34 12 give 0x1234. Callers check the block size first, since no bounds check is
    // made here.
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}

// An integer field of an outside line: digits, maybe with a sign and a zero fraction ("12.0").
bool parseInteger(const QString &text, qint64 min, qint64 max, qint64 &out)
{
    const QString t = text.trimmed();
    bool ok = false;
    // toLongLong fails on "12.0", so the fallback reads the text as a decimal and accepts it only
    // with a zero fraction: "12.0" and "12,0" give 12, while "12.5" is refused. The 9e15 bound
    // keeps the cast to qint64 exact.
    qint64 v = t.toLongLong(&ok);
    if (!ok) {
        const double d = zktSpeedValue(t, &ok);
        if (!ok || d != std::floor(d) || std::abs(d) > 9e15)
            return false;
        v = qint64(d);
    }
    // When parsing or the range check fails, out is left as it was.
    if (v < min || v > max)
        return false;
    out = v;
    return true;
}

// The text of a JSON member as a line field: strings as they are, numbers without a needless
// fraction. Empty for a missing member.
QString jsonText(const QJsonValue &v)
{
    // Whole numbers below 1e15 print as integers (12.0 gives "12"); other numbers keep 15
    // significant digits (55.7512 gives "55.7512"). Null, arrays and objects give an empty field.
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

int rangeOffset(uint8_t status)
{
    // Bits 4 and 5 add their offsets independently, so status 0x30 adds 9000; bit 6 adds nothing.
    return (status & ZktRange6000 ? 6000 : 0) + (status & ZktRange3000 ? 3000 : 0);
}

struct LiveLine
{
    QString time;
    qint64 level = 0, status = 0, threshold = 0;
    QString latitude, longitude;
};

// The built lines end with ";", so a complete line splits into seven fields, the last one empty;
// six is the minimum used. Time and coordinates are copied unchecked, and only level, status and
// threshold are parsed, with the same ranges as sensors-file lines.
bool splitLiveLine(const QString &line, LiveLine &out)
{
    const QStringList f = line.split(QLatin1Char(';'));
    if (f.size() < 6)
        return false;
    out.time = f[0];
    out.latitude = f[4];
    out.longitude = f[5];
    return parseInteger(f[1], 0, 0xFFFF, out.level) && parseInteger(f[2], 0, 0xFF, out.status)
           && parseInteger(f[3], 0, 0xFFFF, out.threshold);
}

} // namespace

int zktShownLevel(const ZktState &s)
{
    // A level of 1200 with status 0x20 shows 4200.
    return int(s.level) + rangeOffset(s.status);
}

bool zktSwitchedOff(const ZktState &s)
{
    // Judged on the raw level, not the shown one: 4001 is off, 4000 is not, and 1200 with a 6000
    // range offset is not.
    return s.level > kZktSwitchedOffLevel;
}

bool DecodeZktBlock(ZktState &state, const QByteArray &block, int count, bool terminalLayout, const QDateTime &now)
{
    const int need = terminalLayout ? kZktTerminalBlockMin : kZktBusAnswerMin;
    // Both the caller's byte count and the array size must cover the layout, so wordAt never reads
    // past the block; on refusal the state is untouched.
    if (count < need || block.size() < need)
        return false;
    // Clearing first means no field of the previous sample survives. Speed and coordinates get
    // placeholders because these answers carry neither.
    state = ZktState{};
    if (terminalLayout) {
        state.level = wordAt(block, 100);
        state.threshold = wordAt(block, 108);
        state.status = uint8_t(block.at(104));
    } else {
        state.level = wordAt(block, 4);
        state.threshold = wordAt(block, 6);
        state.status = uint8_t(block.at(3));
    }
    state.time = now.toString(kTimeFormat);
    state.speed = QStringLiteral("0.0");
    state.coordinates = QStringLiteral("0.0 0.0");
    return true;
}

bool DecodeZktSensorsLine(const QString &line, ZktState &state, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Quotes are stripped from the whole line before splitting, so "12";"0" splits like 12;0.
    QString text = line;
    text.remove(QLatin1Char('"'));
    const QStringList f = text.split(QLatin1Char(';'));
    if (f.size() < 7)
        return fail(QStringLiteral("Строка данных ЗКТ неполная: нужно 7 полей, есть %1").arg(f.size()));
    qint64 level = 0, status = 0, threshold = 0;
    if (!parseInteger(f[1], 0, 0xFFFF, level))
        return fail(QStringLiteral("Уровень ЛЭП не число: \"%1\"").arg(f[1].trimmed()));
    if (!parseInteger(f[2], 0, 0xFF, status))
        return fail(QStringLiteral("Статус ЗКТ не число: \"%1\"").arg(f[2].trimmed()));
    if (!parseInteger(f[3], 0, 0xFFFF, threshold))
        return fail(QStringLiteral("Порог не число: \"%1\"").arg(f[3].trimmed()));
    // Speed is only checked as a number. The trimmed original text is kept, comma included, and
    // zktSpeedValue reads it again when the view is built.
    bool speedOk = false;
    zktSpeedValue(f[6], &speedOk);
    if (!speedOk)
        return fail(QStringLiteral("Скорость не число: \"%1\"").arg(f[6].trimmed()));
    // An empty conversion result counts as a bad time.
    const QString time = utcTextToLocalText(f[0]);
    if (time.isEmpty())
        return fail(QStringLiteral("Неверное время: \"%1\"").arg(f[0].trimmed()));
    // Every field is validated before the first assignment, so a refused line leaves the state
    // unchanged.
    state.level = uint16_t(level);
    state.status = uint8_t(status);
    state.threshold = uint16_t(threshold);
    state.coordinates = f[4].trimmed() + QLatin1Char(',') + f[5].trimmed();
    state.speed = f[6].trimmed();
    state.time = time;
    return true;
}

namespace {

// A value the unit sent with a message: inside the message's "parameters" object (the service's
// shape), or at the message's top level (older answers, where "parameters" only names the values
// carried). Undefined when the message has none.
QJsonValue unitValue(const QJsonObject &message, const QString &name)
{
    // Three shapes are handled: a "parameters" object holding the value, a "parameters" string
    // listing names, or no "parameters" at all. A null inside the object falls through to the top
    // level. With a list, a top-level member whose name is not found in the list text, by
    // substring search, is ignored.
    const QJsonValue parameters = message.value(QStringLiteral("parameters"));
    if (parameters.isObject()) {
        const QJsonValue v = parameters.toObject().value(name);
        if (!v.isUndefined() && !v.isNull())
            return v;
    } else if (parameters.isString() && message.contains(name) &&
               !parameters.toString().contains(name)) {
        return QJsonValue(QJsonValue::Undefined); // carried, but not named as a value of this message
    }
    const QJsonValue v = message.value(name);
    // A null member reads as undefined, so callers test only isUndefined().
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

} // namespace

ZktGsResult DecodeZktGlonassMessages(const QJsonArray &messages, QStringList &lineBuffer, ZktState &state,
                                     ChartWindow &window, int &currentFrame)
{
    ZktGsResult result;
    // Only the newest 51 messages are read: of 80 messages, indexes 29..79.
    const qsizetype first = qMax<qsizetype>(0, messages.size() - kZktGsMessages);
    QString speed;
    bool haveSpeed = false;
    for (qsizetype i = first; i < messages.size(); ++i) {
        const QJsonObject m = messages.at(i).toObject();
        const QJsonValue level = unitValue(m, QStringLiteral("flex_fuel1"));
        const QJsonValue status = unitValue(m, QStringLiteral("fuel_temp101"));
        const QJsonValue threshold = unitValue(m, QStringLiteral("Freq485_1"));
        // Status and threshold are required; a missing level is written as 0 below.
        if (status.isUndefined() || threshold.isUndefined()) {
            ++result.skipped;
            continue;
        }
        // Speed comes from the latest message with status and threshold that has one, even when
        // splitLiveLine then refuses that message's line.
        if (m.contains(QStringLiteral("speed"))) {
            speed = jsonText(m.value(QStringLiteral("speed")));
            haveSpeed = true;
        }
        QString line = jsonText(m.value(QStringLiteral("deviceTime"))) + QLatin1Char(';');
        line += level.isUndefined() ? QStringLiteral("0;") : jsonText(level) + QLatin1Char(';');
        line += jsonText(status) + QLatin1Char(';');
        line += jsonText(threshold) + QLatin1Char(';');
        line += jsonText(m.value(QStringLiteral("latitude"))) + QLatin1Char(';');
        line += jsonText(m.value(QStringLiteral("longitude"))) + QLatin1Char(';');
        // Turns an ISO time such as 2025-03-01T10:00:00Z into 2025-03-01 10:00:00. The replacement
        // and removal act on the whole line.
        line.replace(QLatin1Char('T'), QLatin1Char(' '));
        line.remove(QLatin1Char('Z'));
        LiveLine check;
        if (!splitLiveLine(line, check)) {
            ++result.skipped;
            continue;
        }
        lineBuffer.append(line);
        ++result.decoded;
    }
    // Trimming happens after appending: a buffer of 40 lines plus 30 new ones drops its oldest 19.
    if (lineBuffer.size() > kZktGsMessages)
        lineBuffer.erase(lineBuffer.begin(), lineBuffer.end() - kZktGsMessages);
    // With nothing decoded, the state, the window and currentFrame stay as they were.
    if (!result.ok())
        return result;

    LiveLine last;
    // The newest line was appended and checked in this call, since decoded is above zero.
    splitLiveLine(lineBuffer.last(), last);
    state.level = uint16_t(last.level);
    state.status = uint8_t(last.status);
    state.threshold = uint16_t(last.threshold);
    state.coordinates = last.latitude + QLatin1Char(',') + last.longitude;
    const QString local = utcTextToLocalText(last.time);
    // A time that does not convert leaves the previous time in place.
    if (!local.isEmpty())
        state.time = local;
    if (haveSpeed)
        state.speed = speed;

    currentFrame = kChartWindowColumns - 1;
    clearChartWindow(window);
    const int count = int(lineBuffer.size());
    for (int j = 0; j < kChartWindowColumns; ++j) {
        const int at = count - kZktGsMessages + j;
        if (at < 0)
            continue;
        LiveLine l;
        if (!splitLiveLine(lineBuffer.at(at), l))
            continue;
        ChartValues &v = window[j].values;
        const uint8_t s = uint8_t(l.status);
        v[0] = double(l.level + rangeOffset(s));
        v[1] = double(l.threshold);
        for (int bit = 0; bit < 4; ++bit)
            v[2 + bit] = (s >> bit) & 1;
        int row = 6;
        // Each set range bit takes the next slot from 6 on: status 0x10 puts 0 in slot 6, and
        // status 0x30 puts 0 in slot 6 and 1 in slot 7.
        for (int bit = 4; bit <= 6; ++bit) {
            if (s & (1 << bit))
                v[row++] = bit - 4;
        }
        window[j].x = j;
    }
    return result;
}

void ZktChartValues(const ZktState &s, ChartValues &values)
{
    values[0] = s.level;
    values[1] = s.threshold;
    for (int bit = 0; bit < 4; ++bit)
        values[2 + bit] = (s.status >> bit) & 1;
    // Later tests overwrite earlier ones, so status 0x30 gives 1 and 0x70 gives 2.
    if (s.status & ZktRange6000)
        values[6] = 0;
    if (s.status & ZktRange3000)
        values[6] = 1;
    if (s.status & ZktRangeCode2)
        values[6] = 2;
}

int FillZktPlaybackWindow(ZktRecordSource &src, int cur, int frameCount, ChartWindow &window)
{
    const WindowBounds b = playbackWindowBounds(cur, frameCount);
    // An empty range clears the window and returns before window[b.count() - 1] below could be
    // read.
    if (b.count() == 0) {
        clearChartWindow(window);
        return 0;
    }
    ZktState state;
    // values and state persist across iterations: a record that fails to decode repeats the
    // previous column, and a failing first record gives all zeros.
    ChartValues values{};
    for (int i = b.first; i <= b.last; ++i) {
        if (src.decodeZktRecord(i, state))
            ZktChartValues(state, values);
        ChartColumn &c = window[i - b.first];
        c.values = values;
        c.x = i;
    }
    // Columns past the filled ones copy the last filled column.
    for (int col = b.count(); col < kChartWindowColumns; ++col)
        window[col] = window[b.count() - 1];
    return b.count();
}

QString MemoryZktSource::recordTimeText(int frame)
{
    // A frame outside the records gives an empty time text.
    return frame >= 0 && frame < int(m_records.size()) ? m_records[size_t(frame)].time : QString();
}

bool MemoryZktSource::decodeZktRecord(int frame, ZktState &state)
{
    if (frame < 0 || frame >= int(m_records.size()))
        return false;
    state = m_records[size_t(frame)];
    return true;
}

QString zktImageName(int index)
{
    // The order follows the ZktImage values, so ZktImgSfOff (4) gives "zkt_sf_ok".
    static const char *const names[] = {"zkt_lep_off", "zkt_lep_on", "zkt_sf_k1", "zkt_sf_alarm", "zkt_sf_ok"};
    if (index < 0 || index >= int(std::size(names)))
        return {};
    return QString::fromLatin1(names[index]);
}

double zktSpeedValue(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = t.toDouble(&good); // QString::toDouble is locale-independent ("C")
    // A text read as infinity or NaN is refused, so later arithmetic stays finite.
    good = good && std::isfinite(v);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

double zktWheelTurnSeconds(const QString &speed)
{
    bool ok = false;
    // At 60 km/h a turn takes one second. At 0.01 km/h it would take 6000 seconds and is held at
    // 600; at 2000 km/h it would take 0.03 and is raised to 0.05.
    const double v = zktSpeedValue(speed, &ok);
    if (!ok || v <= 0)
        return 0;
    // A speed near zero would give a turn of days (and overflow a timer in milliseconds); a
    // wild one a turn faster than a frame. Both end at a period the view can show.
    return std::clamp(60.0 / v, kZktMinWheelTurnSeconds, kZktMaxWheelTurnSeconds);
}

ZktViewModel zktViewModel(const ZktState &s)
{
    ZktViewModel m;
    const bool raised = s.status & ZktBodyRaised;
    const bool line = s.status & ZktPowerLine;
    const bool k1 = s.status & ZktRelayK1;
    m.bodyRaised = raised;
    m.lepImage = line ? ZktImgLepOn : ZktImgLepOff;
    // K1 off shows ZktImgSfOff whatever the line does; K1 on shows the alarm picture when a line
    // is found and the K1 picture otherwise.
    m.sfImage = !k1 ? ZktImgSfOff : (line ? ZktImgSfAlarm : ZktImgSfK1);
    m.time = s.time;
    m.speed = s.speed + QStringLiteral(" км/ч");
    // A switched-off unit hides its readings and stops the wheels, but the body flag, pictures,
    // time and speed set above are still filled.
    if (zktSwitchedOff(s)) {
        m.switchedOff = true;
        m.level = m.threshold = QStringLiteral(" ...");
        m.d1 = m.k1 = m.k2 = QStringLiteral("...");
        m.banner = QStringLiteral("ЗКТ ОТКЛЮЧЕН");
        m.bannerColor = kColorRed;
        m.wheelTurnSeconds = 0;
        return m;
    }
    m.level = QString::number(zktShownLevel(s));
    m.threshold = QString::number(s.threshold);
    m.d1 = raised ? QStringLiteral("1") : QStringLiteral("0");
    m.k1 = k1 ? QStringLiteral("1") : QStringLiteral("0");
    m.k2 = line ? QStringLiteral("1") : QStringLiteral("0");
    // Without a line the banner is green, НОРМА or КУЗОВ ПОДНЯТ. With a line it is orange
    // ОБНАРУЖЕНА ЛЭП, or red КУЗОВ ПОДНЯТ ПОД ЛЭП when the body is raised.
    if (!line) {
        m.banner = raised ? QStringLiteral("КУЗОВ ПОДНЯТ") : QStringLiteral("НОРМА");
        m.bannerColor = kColorGreen;
    } else {
        m.banner = raised ? QStringLiteral("КУЗОВ ПОДНЯТ ПОД ЛЭП") : QStringLiteral("ОБНАРУЖЕНА ЛЭП");
        m.bannerColor = raised ? kColorRed : kColorOrange;
    }
    m.wheelTurnSeconds = zktWheelTurnSeconds(s.speed);
    return m;
}

} // namespace vnt
