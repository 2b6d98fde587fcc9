#pragma once
// The service report workbook, without widgets: the report button's checks and partner files for
// a Wialon trace or a sensors report (analysis kinds 1 and 2), then the build on the template
// "Отчет ВНТ ЛИР-90C.xltx": sheet 3 the operational table (one row per line of the report, streamed
// so a 100 000-line file keeps memory bounded), sheet 1 the information card from the
// identification partner and the totals of the last line, sheet 2 the event log from the events
// partner. The station's TVNTToExcel thread and `vnt-report xlsx REPORT.csv` both run this.

#include "reports/workbook.h"
#include "reports/workbookreport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vnt {

// The workbook template of the service report, beside the program.
QString serviceReportTemplateName();

// Columns of the operational table (A..BJ) and where it starts (A7).
constexpr int kServiceTableColumns = 62;
constexpr int kServiceTableFirstRow = 6; // row 7, counted from 0

struct ServiceReportJob
{
    int kind = 2;               // analysis kind: 1 Wialon trace, 2 sensors report
    QString sourcePath;         // the report being analysed
    QString identificationPath; // its custom-fields / identification partner; empty when missing
    QString eventsPath;         // its events partner; empty when missing
    QString programDir;
    QString outputPath;         // where the workbook is saved
};

// Partner paths of the report button: the kind's word is replaced in the file name (every
// occurrence; the folders above are left alone). Kind 1: "Трассировка сообщений" ->
// "Произвольные поля" -> "События"; kind 2: "Датчики" -> "Идентификация" -> "События".
QString serviceIdentificationPath(int kind, const QString &sourcePath);
QString serviceEventsPath(int kind, const QString &identificationPath);

// The report button's checks for kind 1 or 2 and the chosen file ("" when none): no file, a file
// that is not ".csv", a file that is not there. A partner that does not exist is left out (its
// sheet stays as the template has it).
bool prepareServiceReport(int kind, const QString &programDir, const QString &chosenPath, const QDateTime &now,
                          ServiceReportJob &job, ReportRefusal &refusal);

// The totals of the information card, from the last line of the report.
struct ServiceTotals
{
    qint64 to = 0;   // operating time, minutes
    qint64 qs = 0;   // hundredths
    qint64 ht = 0;   // tenths
    qint64 c20 = 0, c50 = 0, c80 = 0, c100 = 0, c255 = 0;
};

// Operating minutes as the card shows them: 135 -> "2:15:00".
QString operatingTimeText(qint64 minutes);

// The operational table of a Trace (kind 1) or Sensors (kind 2) report, read from the file's
// text one line at a time.
class ServiceOperationalTable
{
public:
    // Loads the file (a UTF-8 or UTF-16 BOM selects that encoding, else Windows-1251). False with a
    // Russian message when it cannot be read.
    bool load(const QString &path, int kind, QString *error);
    // The same from the file's bytes (tests, benchmarks); `name` is used in messages.
    void setBytes(const QByteArray &bytes, int kind, const QString &name = QString());

    int lineCount() const { return int(m_starts.size()) - 1; }

    // Checks every column a row needs on every data line, and reads the totals from the last line
    // that is not empty. False with a Russian message naming the line and column ("Файл ...,
    // строка 5, столбец 14 (AL): "1.5" не является целым числом.").
    bool check(ServiceTotals &totals, QString *error, const std::function<bool(int line)> &step = {});

    // The row of line `line` (1 .. lineCount() - 1) into `cells` (62 values). An empty line leaves
    // the row empty.
    bool row(int line, std::vector<CellValue> &cells, QString *error);

private:
    QByteArrayView lineBytes(int line) const;
    bool fields(int line, QString *error);
    bool integer(int line, int column, qint64 &value, QString *error) const;
    QString where(int line, int column) const;

    int m_kind = 2;
    QString m_name;
    QByteArray m_text; // UTF-8
    std::vector<qsizetype> m_starts; // line starts, plus one past the end
    QByteArray m_scratch;
    std::vector<QByteArrayView> m_fields;
};

// The event log block of an events file's lines (line 0 must hold "Время события", else false):
// (lines - 1) / 14 events of 14 lines, one row each, and one empty row after them; 13 columns.
bool serviceEventLog(const QStringList &lines, CellGrid &grid);

// The information card's text cells from an identification file's lines: {cell, text} for lines
// 1, 2, 3, 4, 9, 10, 13 when the file has more than 13 lines; none otherwise.
std::vector<std::pair<QString, QString>> serviceCardTexts(const QStringList &lines);

// Builds and saves the workbook. Never leaves a half-written file.
ReportOutcome buildServiceReport(const ServiceReportJob &job, ReportProgress &progress);

} // namespace vnt
