#pragma once
// Recording a live session as a pair of report files: a Sensors file with one line per good
// sample (the columns, header, encoding and UTC time form of a downloaded Sensors file) and its
// Identification partner naming the source. The file mode, `vnt-report decode` and the service
// workbook read a recording like any download.
//
// Lines go to the operating system as they are written (one write per line, no buffer held in
// the program), so a crash or a killed process loses nothing that was written. A write that
// fails (a full disk, a pulled USB stick) ends the recording; the files keep every whole line.

#include "crane/cranestate.h"
#include "zkt/zktstate.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vnt {

enum class RecordedDevice { Crane, Zkt };

// What is being recorded, as the window knows it when the recording starts.
struct RecordingSource
{
    RecordedDevice device = RecordedDevice::Crane;
    QString objectName;  // crane or service object name; empty: "Кран" or "ЗКТ"
    QString limiterType; // "ЛИР-90С", "ОГ-2С", "ЗКТ-"; the file mode recognises the device by it
    QString origin;      // "Порт /dev/ttyUSB0 (NTC, 115200 бод)", "Wialon Hosting, объект ..."
};

// Header lines of the Sensors file: the crane header of the АвтоГРАФ download, and a ЗКТ header
// of at most 49 characters (the file mode tells the two apart by that length).
QString recordingCraneHeader();
QString recordingZktHeader();

// One Sensors line of a sample at `utcSeconds`, without the line break. Crane: the 26 columns
// (To, Qs, Ht and the counters 0; latitude and longitude from the sample's "lat,lon", both empty
// when it has no position), every field followed by ";". ЗКТ: time;level;status;threshold;
// latitude;longitude;speed; as the ЗКТ sensors decoder reads it.
QString craneSensorsLine(const CraneState &state, qint64 utcSeconds);
QString zktSensorsLine(const ZktState &state, qint64 utcSeconds);

// "yyyy-MM-dd hh:mm:ss" of UTC seconds, the time form of a Sensors line.
QString sensorsTimeText(qint64 utcSeconds);

// The sample's own time ("dd.mm.yyyy hh:mm:ss", local, as the services stamp it) as UTC seconds;
// false when the sample carries no such time (live terminal samples).
bool sampleLocalTimeToUtc(const QString &localText, qint64 *utcSeconds);

// The object part of a recording's file names: the object name (or "Кран"/"ЗКТ"), "Запись" and
// the start time "hh-mm-ss"; "_" becomes "-" so the crane name read back from the file name is
// the whole object part. `attempt` > 0 adds "-2", "-3", ... (two recordings started in the same
// second).
QString recordingObjectName(const RecordingSource &source, const QDateTime &startLocal, int attempt = 0);

// The Identification partner: the sixteen items of the АвтоГРАФ layout (crane make = object
// name, limiter type; "-" where the source tells nothing), then where the recording came from
// and when it started.
QStringList recordingIdentificationLines(const RecordingSource &source, const QDateTime &startUtc);

class LiveRecorder
{
public:
    // Opens a new file for writing; must refuse an existing one. Tests give other devices.
    using Opener = std::function<std::unique_ptr<QIODevice>(const QString &path, QString *error)>;
    static std::unique_ptr<QIODevice> openNewFile(const QString &path, QString *error);

    explicit LiveRecorder(Opener opener = openNewFile);
    ~LiveRecorder();
    LiveRecorder(const LiveRecorder &) = delete;
    LiveRecorder &operator=(const LiveRecorder &) = delete;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // Creates the reports folder when missing, the Identification file (whole) and the Sensors
    // file with its header. False with a Russian message when they cannot be written; nothing
    // is left behind then.
    bool start(const QString &programDir, const RecordingSource &source, const QDateTime &startUtc,
               QString *error);

    enum class Append {
        Written,
        Skipped, // the same service message again (its time was recorded already), or not recording
        Failed,  // the write failed: the recording has ended, see errorText()
    };
    // Where a sample came from. A link sample (serial, Bluetooth) is new at every good answer; a
    // service answers each poll with its newest message, which is recorded once (by its time).
    enum class Origin { Link, Service };

    // Appends one good sample, stamped with its own time ("dd.mm.yyyy hh:mm:ss", local) or,
    // without one, with `nowUtc`. A sample of the other device kind ends the recording (Failed):
    // a file holds one kind only.
    Append appendCrane(const CraneState &state, const QDateTime &nowUtc, Origin origin = Origin::Link);
    Append appendZkt(const ZktState &state, const QDateTime &nowUtc, Origin origin = Origin::Link);

    // Closes the files. A recording without a single sample leaves no files behind.
    void stop();

    bool active() const { return bool(m_sensors); }
    RecordedDevice device() const { return m_source.device; }
    int lineCount() const { return m_lines; }
    QDateTime startedUtc() const { return m_startUtc; }
    QString sensorsPath() const { return m_sensorsPath; }
    QString identificationPath() const { return m_identificationPath; }
    QString errorText() const { return m_error; }

private:
    Append appendLine(const QString &sampleTime, const QDateTime &nowUtc, Origin origin, RecordedDevice device,
                      const std::function<QString(qint64)> &line);
    bool writeLine(QIODevice &device, const QString &line, QString *error);
    void fail(const QString &text);

    Opener m_opener;
    RecordingSource m_source;
    std::unique_ptr<QIODevice> m_sensors;
    QString m_sensorsPath;
    QString m_identificationPath;
    QDateTime m_startUtc;
    QString m_lastSampleTime;
    QString m_error;
    int m_lines = 0;
};

} // namespace vnt
