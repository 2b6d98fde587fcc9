#pragma once
// What the service pages, dialogs and threads need from the main window, as a set of short calls
// the window fills in once. The services never reach into the window's fields; the window keeps
// the state (the current sample, the chart window, the settings) and the services ask it to act.

#include "services/objectlist.h"
#include "services/serviceclient.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;
class QWidget;

namespace vnt {

struct ServiceHost
{
    QWidget *window = nullptr;        // parent of the dialogs
    QTimer *timerApi = nullptr;       // Timer_API, 2000 ms
    uint8_t scrambleMask = 0xA5;

    std::function<bool()> exchangeOn;
    std::function<QString()> programDir;
    std::function<QString()> workingDir;
    std::function<QString(ServiceKind)> keyPath;
    std::function<void(ServiceKind, const QString &)> setKeyPath;

    std::function<void(const QString &)> setStatus;
    std::function<void(const QString &)> setComment;
    std::function<void(const QString &)> setCraneName;
    std::function<void(const QString &)> showMessage;       // plain message box
    std::function<bool(const QString &)> askYesNo;          // warning with Yes and No
    std::function<QString(const QString &filter, const QString &dir)> pickFile; // empty = cancelled
    std::function<void(int percent, const QColor &fill)> setProgress;
    std::function<void(bool running)> setLoadAnimation;
    std::function<void()> showAdminPage;
    // WorkingDir := reports folder, RPT mode, open dialog on the kind's filter with `path` (a
    // report just downloaded) preselected when given.
    struct OpenAnalysis : std::function<void(int analysisKind, const QString &path)>
    {
        using Base = std::function<void(int, const QString &)>;
        using Base::Base;
        using Base::operator=;
        void operator()(int analysisKind, const QString &path = QString()) const { Base::operator()(analysisKind, path); }
    };
    OpenAnalysis openAnalysis;
    std::function<void(const QString &path)> openDocument;  // the desktop's default application

    // Live view.
    std::function<void(const ObjectModel &)> setUpDevice;        // tables, captions, device label, chart lists
    std::function<void(bool)> setLiveDecor;                      // map button and device label shown/hidden
    std::function<void(const LiveSample &)> applyLiveSample;     // into the frame copy, the sample and the chart window
    std::function<void()> redraw;                                // charts from the window, then the crane (or ЗКТ) view
    // The API mode's stale signal: true after three poll periods without a good answer (the views
    // show "НЕТ ДАННЫХ" as in the USB mode), false with the next good answer or when switched off.
    std::function<void(bool stale)> setStale;
    // Switches the exchange off as the user's switch does (the service refused the key).
    std::function<void()> switchExchangeOff;
};

} // namespace vnt
