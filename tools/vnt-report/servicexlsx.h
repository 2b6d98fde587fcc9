#pragma once
// vnt-report xlsx REPORT.csv: the service report workbook of a Wialon trace or a sensors report.

#include <QString>

namespace vnt {
struct ReportOutcome;
}

namespace vntreport {

// Whether `xlsx FILE` means a service report rather than a recorder dump: a ".csv" file (any
// case), or a name holding "Трассировка сообщений" or "Датчики" without a dump's extension.
bool isServiceReportFile(const QString &path);

// Builds the workbook as the station's report button does; returns the exit code.
int runServiceXlsx(const QString &report, const QString &out, const QString &programDir);

// A finished report build on the console: the description's warnings and the failure on stderr,
// or the status on stderr and the workbook's path on stdout. Returns the exit code.
int reportOutcome(const vnt::ReportOutcome &outcome);

} // namespace vntreport
