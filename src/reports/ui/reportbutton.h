#pragma once
// What the RPT page's report buttons share: one builder thread at a time, a refused report's
// reason on the window, the builder's progress and outcome on the window's status, comment,
// progress fill and message box, and the finished workbook opened in the desktop's spreadsheet
// program.

#include "reports/ui/vnt_tlirtoexcel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace vnt {

class ReportButton : public QObject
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

    explicit ReportButton(Window window, QObject *parent = nullptr);
    ~ReportButton() override;

    bool running() const { return !m_thread.isNull(); }

    // How a finished workbook is shown; the default opens it with the desktop's program.
    void setOpener(std::function<void(const QString &path)> opener) { m_opener = std::move(opener); }

signals:
    void finished(bool ok, const QString &path);

protected:
    // True (and said on the status line) while a report is being built.
    bool busy();
    // Shows why a report did not start.
    void refuse(const ReportRefusal &refusal);
    // The display a builder reports to: the window, then finished().
    ReportDisplay display();
    // Starts a builder made for display(); it frees itself when it ends.
    void run(QThread *thread);

private:
    Window m_window;
    QPointer<QThread> m_thread;
    std::function<void(const QString &)> m_opener;
};

} // namespace vnt
