#pragma once
// The open-file button of the RPT mode: shows the open dialog, hands the chosen file and filter to
// AnalysisFileOpener and gives what it decided to the window through AnalysisHost, which puts it on
// screen (counter, labels, tabs, tables, buttons); then the first frame is shown. A large report is
// read in a worker (TThread_IndexRPT) while a progress box keeps the window alive.

#include "reports/analysisfile.h"
#include "reports/ui/analysishost.h"

#include <QObject>
#include <QString>

#include <functional>

class QFileDialog;

namespace vnt {

class AnalysisFileOpenUi : public QObject
{
    Q_OBJECT
public:
    explicit AnalysisFileOpenUi(AnalysisHost host, QObject *parent = nullptr);

    // The whole procedure behind Image_OpenFILE: switch the exchange off, ask for a file, open it.
    // The dialog starts on `preselectedKind` (1..7), else on the remembered report kind; the
    // filter the user picks is remembered. `preselectedPath` (a finished download) is selected in
    // the dialog, which then starts in its folder.
    void openFromDialog(int preselectedKind = 0, const QString &preselectedPath = QString());
    // Opens `path` as if it had been chosen in the dialog with filter `kind` (1..7).
    void openFile(const QString &path, int kind);

    // The file on display and the kind it was read as (the report button reads them). A refused
    // open leaves them as they were.
    QString chosenPath() const { return m_chosenPath; }
    int chosenKind() const { return m_chosenKind; }
    bool busy() const { return m_busy; }

    // The dialog's filters as the dialog shows them ("text (patterns)"), in kind order.
    static QStringList dialogFilters();
    // The name pattern a report filter lists ("*Трассировка?сообщений*.csv", "*Датчики*.csv");
    // empty for the other kinds.
    static QString namePattern(int kind);
    // The open dialog, set up as openFromDialog() shows it (tests look at it without running it).
    QFileDialog *createDialog(int kind, const QString &preselectedPath);

    // How the ОГМ240 format question is asked; a Yes/No warning box unless replaced (tests).
    void setAsk(AnalysisFileOpener::AskYesNo ask) { m_ask = std::move(ask); }
    // Reports of at least this many bytes are read in a worker with a progress box; smaller ones
    // at once. Tests lower it.
    void setWorkerThreshold(qint64 bytes) { m_workerThreshold = bytes; }
    // Called with the progress box once a read in a worker has started, and with nullptr when it
    // has ended (tests look at the box or press its Cancel button).
    using ProgressWatch = std::function<void(QWidget *progressBox)>;
    void setProgressWatch(ProgressWatch watch) { m_progressWatch = std::move(watch); }

private:
    bool runLong(const QString &what, qint64 bytes, const AnalysisFileOpener::LongStep &step);

    AnalysisHost m_host;
    AnalysisFileOpener::AskYesNo m_ask;
    QString m_chosenPath;
    int m_chosenKind = 0;
    bool m_busy = false;
    qint64 m_workerThreshold = 32 * 1024 * 1024;
    ProgressWatch m_progressWatch;
};

} // namespace vnt
