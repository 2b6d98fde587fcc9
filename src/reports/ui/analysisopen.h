#pragma once
// The open-file button of the RPT mode: shows the open dialog, hands the chosen file and filter to
// AnalysisFileOpener and applies what it decided to the main window (counter, labels, tabs,
// tables, buttons), then shows the first frame.

#include "reports/analysisfile.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vnt {

class TForm_VNT_Main;

class AnalysisFileOpenUi : public QObject
{
    Q_OBJECT
public:
    explicit AnalysisFileOpenUi(TForm_VNT_Main *window);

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
    void apply(AnalysisOpenResult &result);

    TForm_VNT_Main *m_window;
    AnalysisFileOpener::AskYesNo m_ask;
    QString m_chosenPath;
    int m_chosenKind = 0;
};

} // namespace vnt
