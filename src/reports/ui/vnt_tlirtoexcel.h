#pragma once
// Report builder threads. A builder gets its whole job when created, builds the workbook
// (reports/workbookreport.h) off the GUI thread, and hands every status and percentage change,
// then the outcome, to the GUI thread through HandOver. It frees itself when it ends; a stop
// request (or the display going away) ends the build without a workbook.

#include "reports/workbookreport.h"

#include <QPointer>
#include <QThread>

#include <functional>

namespace vnt {

// What a builder shows; every function runs on the GUI thread.
struct ReportDisplay
{
    std::function<void(const QString &status, int percent)> progress;
    std::function<void(const ReportOutcome &outcome)> finished;
};

class RecorderReportThread : public QThread
{
    Q_OBJECT
public:
    RecorderReportThread(RecorderReportJob job, QObject *target, ReportDisplay display);

protected:
    void run() override;

private:
    RecorderReportJob m_job;
    QPointer<QObject> m_target;
    ReportDisplay m_display;
};

// The ЛИР-90 report builder (.rpk dumps).
class TLIRToExcel : public RecorderReportThread
{
    Q_OBJECT
public:
    using RecorderReportThread::RecorderReportThread;
};

} // namespace vnt
