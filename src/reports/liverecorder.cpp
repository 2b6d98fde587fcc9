/*
 * Turns live crane or ЗКТ samples into semicolon-separated lines and records them as a pair of new
 * files: an identification file and a sensors file. start opens the pair. It writes the whole
 * identification file, then the sensors header, trying up to ten names when files of the same
 * second already exist. appendCrane and appendZkt pass through appendLine, which stamps each line
 * with the sample's own time or the present and skips repeated service messages. Each line is one
 * Windows-1251 write ending in CR LF. stop closes the sensors file and removes the pair when no
 * sample line was written.
 */
#include "reports/liverecorder.h"

#include "base/textcodec.h"
#include "base/timerules.h"
#include "reports/reportfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vnt {

QString recordingCraneHeader()
{
    // 26 columns; craneSensorsLine emits its fields in this same order, followed by a trailing
    // ";".
    return QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;"
                          "Широта;Долгота");
}

QString recordingZktHeader()
{
    return QStringLiteral("Время;Уровень;Статус;Порог;Широта;Долгота;Км/ч");
}

QString sensorsTimeText(qint64 utcSeconds)
{
    // Always UTC, so a line's time does not depend on the machine's time zone.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

namespace {

// "lat,lon" (services) or "lat lon" (the ЗКТ serial source) as two fields; a text without a
// separator gives it whole as latitude. Nothing that could split a line or a field survives.
void splitPosition(const QString &coordinates, QString *lat, QString *lon)
{
    QString text = coordinates;
    // Quotes are removed and ";", CR and LF become spaces before splitting, so a position cannot
    // add a field or a line.
    text.remove(QLatin1Char('"'));
    text.replace(QLatin1Char(';'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text = text.trimmed();
    // A comma is preferred over a space: "55.75, 37.61" and "55.75 37.61" both split into "55.75"
    // and "37.61".
    qsizetype cut = text.indexOf(QLatin1Char(','));
    if (cut < 0)
        cut = text.indexOf(QLatin1Char(' '));
    if (cut < 0) {
        *lat = text;
        lon->clear();
        return;
    }
    *lat = text.left(cut).trimmed();
    *lon = text.mid(cut + 1).trimmed();
}

QString num(long long v) { return QString::number(v); }

} // namespace

QString craneSensorsLine(const CraneState &s, qint64 utcSeconds)
{
    QString lat, lon;
    splitPosition(s.coordinates, &lat, &lon);
    // Split quantities are rebuilt from their high and low bytes (hi 1, lo 44 gives 300). To, Qs,
    // Ht and the five c columns are always written as 0.
    const QStringList fields = {
        sensorsTimeText(utcSeconds),
        num(s.L), num(s.R), num(s.Q), num(s.G), num(s.V),
        num(s.KOC_hi * 256 + s.KOC_lo),
        num(s.N), num(s.GH), num(s.M),
        num(s.DV_hi * 256 + s.DV_lo),
        num(s.VR_hi * 256 + s.VR_lo),
        num(s.ERR), num(s.AL), num(s.P),
        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), // To, Qs, Ht
        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
        num(s.CNT), lat, lon,
    };
    return fields.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString zktSensorsLine(const ZktState &s, qint64 utcSeconds)
{
    QString lat, lon;
    splitPosition(s.coordinates, &lat, &lon);
    QString speed = s.speed.trimmed();
    bool ok = false;
    // Only the validity flag is used; a valid speed is written as the trimmed text it came in.
    zktSpeedValue(speed, &ok);
    if (!ok)
        speed = QStringLiteral("0.0"); // the decoder refuses a line whose speed is not a number
    const QStringList fields = {sensorsTimeText(utcSeconds), num(s.level), num(s.status), num(s.threshold),
                                lat, lon, speed};
    return fields.join(QLatin1Char(';')) + QLatin1Char(';');
}

bool sampleLocalTimeToUtc(const QString &localText, qint64 *utcSeconds)
{
    // The sample's text is read as local wall time in the form dd.MM.yyyy hh:mm:ss. civilToSeconds
    // turns it into a second count, and localToUtcSeconds then shifts that to UTC. On any failure
    // utcSeconds is left untouched.
    const QDateTime t = QDateTime::fromString(localText.trimmed(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!t.isValid())
        return false;
    qint64 wall = 0;
    if (!civilToSeconds(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                        t.time().second(), &wall))
        return false;
    *utcSeconds = localToUtcSeconds(wall);
    return true;
}

QString recordingObjectName(const RecordingSource &source, const QDateTime &startLocal, int attempt)
{
    QString name = source.objectName.trimmed();
    // An empty object name falls back to the device's generic name.
    if (name.isEmpty())
        name = source.device == RecordedDevice::Zkt ? QStringLiteral("ЗКТ") : QStringLiteral("Кран");
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    name += QStringLiteral(" Запись ") + startLocal.toString(QStringLiteral("hh-mm-ss"));
    // Attempt 0 adds nothing; attempt 1 adds "-2", attempt 2 adds "-3", keeping a second recording
    // in the same second apart from the first.
    if (attempt > 0)
        name += QLatin1Char('-') + QString::number(attempt + 1);
    return fileSafeObjectName(name);
}

QStringList recordingIdentificationLines(const RecordingSource &source, const QDateTime &startUtc)
{
    // Each value loses its quotes and has ";" turned into "," and CR/LF into spaces, so it stays
    // one field of one line. An empty value is written as "-".
    auto value = [](QString v) {
        v.remove(QLatin1Char('"'));
        v.replace(QLatin1Char(';'), QLatin1Char(','));
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        v = v.trimmed();
        return v.isEmpty() ? QStringLiteral("-") : v;
    };
    const QDateTime local = startUtc.toLocalTime();
    return {
        QStringLiteral("\"Имя\";\"Значение\";"),
        QStringLiteral("1.1 Марка крана;") + value(source.objectName),
        QStringLiteral("1.2 Заводской/регистрационный номер крана;-"),
        QStringLiteral("1.3 Изготовитель крана;-"),
        QStringLiteral("1.4 Год изготовления крана;-"),
        QStringLiteral("1.5 Грузоподъемность крана;-"),
        QStringLiteral("1.6 Группа классификации крана;-"),
        QStringLiteral("1.7 Дата ввода крана в эксплуатацию;-"),
        QStringLiteral("1.8 Нормативный срок службы крана;-"),
        QStringLiteral("2.1 Тип и модификация ограничителя;") + value(source.limiterType),
        QStringLiteral("2.2 Заводской номер ограничителя;-"),
        QStringLiteral("2.3 Изготовитель ограничителя;-"),
        QStringLiteral("2.4 Год изготовления ограничителя;-"),
        QStringLiteral("2.5 Дата установки ограничителя на кран;-"),
        QStringLiteral("2.6 Наименование организации установившей на крана;-"),
        QStringLiteral("3.1 Сервисная организация;-"),
        QStringLiteral("3.2 Контактное лицо;-"),
        QStringLiteral("4.1 Источник записи;") + value(source.origin),
        QStringLiteral("4.2 Начало записи;") + local.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
            QStringLiteral(" (UTC ") + sensorsTimeText(startUtc.toSecsSinceEpoch()) + QLatin1Char(')'),
    };
}

// ---------------------------------------------------------------- LiveRecorder

std::unique_ptr<QIODevice> LiveRecorder::openNewFile(const QString &path, QString *error)
{
    // Opener used to create each of the two recording files.
    auto file = std::make_unique<QFile>(path);
    // NewOnly: a file a user keeps is never replaced. Unbuffered: every line goes to the
    // operating system at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    return file;
}

// The opener creates each file, so a different opener can supply another device in place of a disk
// file.
LiveRecorder::LiveRecorder(Opener opener) : m_opener(std::move(opener)) {}

LiveRecorder::~LiveRecorder()
{
    // Closing here means a recorder destroyed mid-recording keeps its lines, and an empty pair is
    // still removed.
    stop();
}

bool LiveRecorder::writeLine(QIODevice &device, const QString &line, QString *error)
{
    // The text is encoded as Windows-1251 and CR LF is added before the single write.
    const QByteArray bytes = toCp1251(line) + "\r\n";
    // One write per line: a process killed between two lines leaves whole lines only.
    if (device.write(bytes) != bytes.size()) {
        if (error)
            *error = device.errorString();
        return false;
    }
    return true;
}

bool LiveRecorder::start(const QString &programDir, const RecordingSource &source, const QDateTime &startUtc,
                         QString *error)
{
    // Any running recording is closed first, and its pair is removed if it is empty.
    stop();
    m_error.clear();
    const QString folder = reportsFolder(programDir);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QDateTime startLocal = startUtc.toLocalTime();
    const QString stamp = reportTimeStamp(startLocal, StampPrecision::Seconds);
    const QString header = source.device == RecordedDevice::Zkt ? recordingZktHeader() : recordingCraneHeader();
    const QStringList identification = recordingIdentificationLines(source, startUtc);

    QString why;
    // At most ten names are tried. Only a name already taken moves on to the next attempt; any
    // open or write failure ends the loop with its reason in why.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString object = recordingObjectName(source, startLocal, attempt);
        const QString sensorsPath = reportFilePath(programDir, object, ReportKind::Sensors, stamp);
        const QString identPath = identificationPathOfSensors(sensorsPath);
        // Checking both paths keeps a sensors file from pairing with another recording's
        // identification file.
        if (QFileInfo::exists(sensorsPath) || QFileInfo::exists(identPath))
            continue; // another recording started in the same second
        auto ident = m_opener(identPath, &why);
        if (!ident)
            break;
        bool ok = true;
        for (const QString &line : identification)
            ok = ok && writeLine(*ident, line, &why);
        // The identification file is complete and closed before the sensors file is opened; only
        // the sensors file stays open during recording.
        ident->close();
        if (!ok) {
            QFile::remove(identPath);
            why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(identPath), why);
            break;
        }
        auto sensors = m_opener(sensorsPath, &why);
        if (!sensors || !writeLine(*sensors, header, &why)) {
            if (sensors)
                sensors->close();
            // On a sensors failure both files are removed, so no half pair is left.
            QFile::remove(identPath);
            QFile::remove(sensorsPath);
            why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(sensorsPath), why);
            break;
        }
        m_sensors = std::move(sensors);
        m_sensorsPath = sensorsPath;
        m_identificationPath = identPath;
        m_source = source;
        m_startUtc = startUtc;
        // The sample filter and the line count restart only once the new pair is open.
        m_lastSampleTime.clear();
        m_lines = 0;
        return true;
    }
    // why is still empty only when all ten names were taken.
    if (why.isEmpty())
        why = QStringLiteral("файлы записи этого времени уже есть в %1").arg(QDir::toNativeSeparators(folder));
    if (error)
        *error = QStringLiteral("Не удалось начать запись: ") + why;
    return false;
}

LiveRecorder::Append LiveRecorder::appendLine(const QString &sampleTime, const QDateTime &nowUtc, Origin origin,
                                              RecordedDevice device, const std::function<QString(qint64)> &line)
{
    // Without an open sensors file nothing is written and this is not an error.
    if (!m_sensors)
        return Append::Skipped;
    // A different device would put lines under the wrong header, so recording stops. m_error holds
    // the reason, and the pair is removed if no line was written yet.
    if (device != m_source.device) {
        fail(QStringLiteral("Запись остановлена: тип прибора изменился во время записи."));
        return Append::Failed;
    }
    qint64 utc = nowUtc.toSecsSinceEpoch();
    // utc stays at nowUtc unless the sample carries a time that parses. The callback receives
    // whichever of the two applies.
    const bool ownTime = !sampleTime.isEmpty() && sampleLocalTimeToUtc(sampleTime, &utc);
    if (origin == Origin::Service) {
        // A service answers every poll with its newest message; the same message again is no new
        // sample, and a message without a time cannot be told from the last one.
        if (!ownTime || sampleTime == m_lastSampleTime)
            return Append::Skipped;
        // Other origins are written on every call, with no duplicate check.
        m_lastSampleTime = sampleTime;
    }
    QString why;
    if (!writeLine(*m_sensors, line(utc), &why)) {
        fail(QStringLiteral("Запись остановлена: не удалось записать файл %1: %2")
                 .arg(QDir::toNativeSeparators(m_sensorsPath), why));
        return Append::Failed;
    }
    ++m_lines;
    return Append::Written;
}

LiveRecorder::Append LiveRecorder::appendCrane(const CraneState &state, const QDateTime &nowUtc, Origin origin)
{
    // The lambda captures state by reference; appendLine calls it before returning.
    return appendLine(state.time, nowUtc, origin, RecordedDevice::Crane,
                      [&](qint64 utc) { return craneSensorsLine(state, utc); });
}

LiveRecorder::Append LiveRecorder::appendZkt(const ZktState &state, const QDateTime &nowUtc, Origin origin)
{
    // The serial source stamps its samples with the PC's clock at decoding; that is the time.
    return appendLine(state.time, nowUtc, origin, RecordedDevice::Zkt, [&](qint64 utc) { return zktSensorsLine(state, utc); });
}

void LiveRecorder::fail(const QString &text)
{
    // m_error keeps the reason after stop; only start clears it.
    m_error = text;
    // What was written stays: the file ends with the last whole line.
    stop();
}

void LiveRecorder::stop()
{
    // Returns at once when nothing is open, so stop can be called any number of times.
    if (!m_sensors)
        return;
    m_sensors->close();
    m_sensors.reset();
    // m_lines counts only sample lines, so a pair holding just the header and identification is
    // removed.
    if (m_lines == 0) {
        // Nothing was recorded: no empty pair is left to be mistaken for a report.
        QFile::remove(m_sensorsPath);
        QFile::remove(m_identificationPath);
    }
}

} // namespace vnt
