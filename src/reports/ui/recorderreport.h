#pragma once
// The report button of the RPT page for recorder dumps: the checks, the passport and the
// description, then a builder thread (TLIRToExcel for ЛИР-90 .rpk, TOGToExcel for ОГ-2С .bin)
// whose progress and outcome go to the window through a few callbacks. On success the workbook
// is opened in the desktop's spreadsheet program.

#include "reports/ui/reportbutton.h"

namespace vnt {

class RecorderReport : public ReportButton
{
    Q_OBJECT
public:
    explicit RecorderReport(Window window, QObject *parent = nullptr);

    // The report button with analysis kind 3 (ЛИР-90) or 4 (ОГ-2С) and the opened dump ("" when
    // none). Returns false when the report does not start (the reason is already shown).
    bool start(int analysisFileKind, const QString &dumpPath, const QString &programDir, uint8_t mask);
    // The passport list of the last ЛИР report (17 texts).
    QStringList passport() const { return m_passport; }

private:
    QStringList m_passport;
};

} // namespace vnt
