#pragma once
// The report button of the RPT page for service reports (a Wialon trace or a sensors report, kinds
// 1 and 2): the checks, the partner files, then the TVNTToExcel builder whose progress and outcome
// go to the window through the same callbacks as the recorder reports. On success the workbook is
// opened in the desktop's spreadsheet program.

#include "reports/ui/reportbutton.h"

namespace vnt {

class ServiceReport : public ReportButton
{
    Q_OBJECT
public:
    explicit ServiceReport(Window window, QObject *parent = nullptr);

    // The report button with analysis kind 1 or 2 and the opened file ("" when none). Returns
    // false when the report does not start (the reason is already shown).
    bool start(int analysisFileKind, const QString &reportPath, const QString &programDir);
};

} // namespace vnt
