#pragma once
// What the open-file capability needs from the main window, as short calls the window fills in
// once. The capability decides what a file means (AnalysisOpenResult); the window applies it to its
// own controls. Nothing here reaches into the window's fields.

#include "reports/analysisfile.h"

#include <QString>

#include <functional>

class QWidget;

namespace vnt {

struct AnalysisHost
{
    QWidget *window = nullptr; // parent of the open dialog and the message boxes

    std::function<bool()> exchangeOn;
    std::function<void()> pressExchangeOff;
    std::function<bool()> rptModeActive;
    std::function<QString()> programDir;
    std::function<QString()> workingDir;
    std::function<void(const QString &)> setWorkingDir;
    // The remembered filter of the open dialog (VNT.ini "Тип отчета"), 1..7.
    std::function<int()> reportKind;
    std::function<void(int)> setReportKind;
    std::function<void(const QString &)> showMessage;
    // The open button's glyph: 1 while a file is being chosen or shown, 0 when the dialog was cancelled.
    std::function<void(int)> setOpenButtonTag;
    // Puts an opened file on screen (source, counter, labels, tables, device page).
    std::function<void(AnalysisOpenResult &)> applyOpened;
    // Draws the current frame once (a new file: its first frame, the progress bar restarted).
    std::function<void()> showCurrentFrame;
};

} // namespace vnt
