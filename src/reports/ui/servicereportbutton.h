#pragma once
// The report button of the RPT page for service reports (a Wialon trace or a sensors report, kinds
// 1 and 2): the checks, the partner files, then the TVNTToExcel builder whose progress and outcome
// go to the window through the same callbacks as the recorder reports. On success the workbook is
// opened in the desktop's spreadsheet program.

#include "reports/ui/recorderreport.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vnt {

class ServiceReport : public QObject
{
    Q_OBJECT
public:
    using Window = RecorderReport::Window;

    explicit ServiceReport(Window window, QObject *parent = nullptr);
    ~ServiceReport() override;

    // The report button with analysis kind 1 or 2 and the opened file ("" when none). Returns
    // false when the report does not start (the reason is already shown).
    bool start(int analysisFileKind, const QString &reportPath, const QString &programDir);
    bool running() const { return !m_thread.isNull(); }

    // How a finished workbook is shown; the default opens it with the desktop's program.
    void setOpener(std::function<void(const QString &path)> opener) { m_opener = std::move(opener); }

signals:
    void finished(bool ok, const QString &path);

private:
    Window m_window;
    QPointer<QThread> m_thread;
    std::function<void(const QString &)> m_opener;
};

} // namespace vnt
