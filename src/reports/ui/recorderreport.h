#pragma once
// The report button of the RPT page for recorder dumps: the checks, the passport and the
// description, then a builder thread (TLIRToExcel for ЛИР-90 .rpk, TOGToExcel for ОГ-2С .bin)
// whose progress and outcome go to the window through a few callbacks. On success the workbook
// is opened in the desktop's spreadsheet program.

#include "reports/ui/vnt_tlirtoexcel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace vnt {

class RecorderReport : public QObject
{
    Q_OBJECT
public:
    // The window's side: status line, comment line, progress fill (0..100), message box.
    struct Window
    {
        std::function<void(const QString &)> status;
        std::function<void(const QString &)> comment;
        std::function<void(int percent)> progress;
        std::function<void(const QString &)> message;
    };

    RecorderReport(Window window, QObject *parent = nullptr);
    ~RecorderReport() override;

    // The report button with analysis kind 3 (ЛИР-90) or 4 (ОГ-2С) and the opened dump ("" when
    // none). Returns false when the report does not start (the reason is already shown).
    bool start(int analysisFileKind, const QString &dumpPath, const QString &programDir, uint8_t mask);
    bool running() const { return !m_thread.isNull(); }

    // How a finished workbook is shown; the default opens it with the desktop's program.
    void setOpener(std::function<void(const QString &path)> opener) { m_opener = std::move(opener); }
    // The passport list of the last ЛИР report (17 texts).
    QStringList passport() const { return m_passport; }

signals:
    void finished(bool ok, const QString &path);

private:
    Window m_window;
    QPointer<QThread> m_thread;
    QStringList m_passport;
    std::function<void(const QString &)> m_opener;
};

} // namespace vnt
