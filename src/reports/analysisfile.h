#pragma once
// Opening a file for analysis: from the file kind (the open dialog's filter) and the file itself,
// decide what can be played, recognise the device and say what the window must show. No widgets
// here; the window applies the result (reports/ui/analysisopen.h), and vnt-report uses the same
// class to decode files headless.

#include "crane/cranestate.h"
#include "crane/playback.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vnt {

// The 1-based filter index of the open dialog.
enum AnalysisFileKind : int {
    AnalysisWialonTrace = 1,
    AnalysisSensors = 2,
    AnalysisLirDump = 3,
    AnalysisOg2cDump = 4,
    AnalysisOgm240Dump = 5,
    AnalysisKeyFile = 6,
    AnalysisAnyFile = 7,
};

// The open dialog's filters, in kind order ("text|patterns").
QStringList analysisFileFilters();

// The kind a file name suggests: ".rpk"/".rps" (any case) 3, ".bin" 4, ".lgk" 5, a name holding
// "Трассировка сообщений" 1, "Датчики" 2; 0 when the name says nothing.
int analysisKindOfName(const QString &path);

// Digital-input captions D1..D8 to show.
enum class InputCaptionSet { Unchanged, Lir, Og2C };

struct AnalysisOpenResult
{
    enum class Outcome {
        Opened,    // a new playback source; apply everything below
        Refused,   // nothing loaded; `message` says why (empty when the user said No)
        NotLoaded, // a key file (kind 6): only the working folder changes
    };
    Outcome outcome = Outcome::Refused;
    QString message;            // a message box to show (with Opened: a notice about the file)
    bool confirmation = false;  // show `message` as a confirmation box with an OK button

    std::unique_ptr<RecordSource> source;
    int kind = 0;               // the kind the file was read as (a file chosen under "Все файлы": from its name)
    int firstFrame = 1;         // the record counter's range
    int lastFrame = 1;
    QString statusText;         // Label_Status
    QString craneName;          // Label_CraneName
    QString deviceTag;          // Label_LIR
    QString deviceTypeCode;     // DeviceTypeCode ("ЗКТ" or empty)
    bool zktView = false;       // TabItemD_Truck and the ЗКТ view set-up; else the crane drawing

    bool loadTables = false;    // error table and chart lists below
    DeviceType tables = DeviceType::Lir90C;
    QStringList errorTable;
    QStringList chartParameters;
    int chart1 = 10, chart2 = 4, chart3 = 1;
    InputCaptionSet captions = InputCaptionSet::Unchanged;

    bool showReportButton = false;
    bool showMapButton = false;
};

class AnalysisFileOpener
{
public:
    // Asked before reading an ОГМ240 file whose format name is not ОГМ240-14; true = go on.
    using AskYesNo = std::function<bool(const QString &text)>;
    // A long step of an open (reading through a large report to index its lines). It reports its
    // progress in bytes and stops early when the callback returns false.
    using LongStep = std::function<void(const std::function<bool(qint64 done, qint64 total)> &progress)>;
    // Runs a long step over a file of `bytes` bytes and returns when it has ended; false when the
    // user cancelled it. None: the step runs here, uninterrupted.
    using RunLong = std::function<bool(const QString &what, qint64 bytes, const LongStep &step)>;

    struct Options
    {
        QString programDir;         // where the tables lie
        bool checkName = true;      // kinds 1, 2: the name must hold the kind's word
        bool recogniseDevice = true; // kinds 1, 2: read the partner file
        bool loadTables = true;     // read the device's error and graphics tables
        AskYesNo ask;               // none: go on
        RunLong runLong;            // how a long step runs (the station: in a worker, with progress)
    };

    explicit AnalysisFileOpener(Options options);

    AnalysisOpenResult open(const QString &path, int kind) const;

    // The texts of the open procedure.
    static QString wrongTraceNameMessage();
    static QString wrongSensorsNameMessage();
    static QString noDataForPeriodMessage();
    static QString unknownDeviceMessage();
    static QString unsupportedFormatQuestion(const QString &formatName);
    // Why a file chosen under "Все файлы" (or given without a kind) cannot be opened.
    static QString unsupportedFileMessage(const QString &path);

private:
    AnalysisOpenResult openReport(const QString &path, int kind) const;
    AnalysisOpenResult openDump(const QString &path, int kind) const;
    bool loadTablesInto(AnalysisOpenResult &r, DeviceType type, QString *error) const;

    Options m_options;
};

} // namespace vnt
