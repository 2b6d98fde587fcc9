#pragma once
// The open-file button of the RPT mode: shows the open dialog, hands the chosen file and filter to
// AnalysisFileOpener and gives what it decided to the window through AnalysisHost, which puts it on
// screen (counter, labels, tabs, tables, buttons); then the first frame is shown.

#include "reports/analysisfile.h"
#include "reports/ui/analysishost.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vnt {

class AnalysisFileOpenUi : public QObject
{
    Q_OBJECT
public:
    explicit AnalysisFileOpenUi(AnalysisHost host, QObject *parent = nullptr);

    // The whole procedure behind Image_OpenFILE: switch the exchange off, ask for a file, open it.
    // `preselectedKind` (1..7) selects that filter first (a finished download offers its report).
    void openFromDialog(int preselectedKind = 0);
    // Opens `path` as if it had been chosen in the dialog with filter `kind` (1..7).
    void openFile(const QString &path, int kind);

    // The file last chosen and the filter it was chosen with (the report button reads them).
    QString chosenPath() const { return m_chosenPath; }
    int chosenKind() const { return m_chosenKind; }

    // The dialog's filters as the dialog shows them ("text (patterns)").
    static QStringList dialogFilters();

    // How the ОГМ240 format question is asked; a Yes/No warning box unless replaced (tests).
    void setAsk(AnalysisFileOpener::AskYesNo ask) { m_ask = std::move(ask); }

private:
    AnalysisHost m_host;
    AnalysisFileOpener::AskYesNo m_ask;
    QString m_chosenPath;
    int m_chosenKind = 0;
};

} // namespace vnt
