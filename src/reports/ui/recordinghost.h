#pragma once
// What the live-recording capability needs from the main window, as short calls the window fills
// in once. The window knows the mode, the exchange and the source; the capability owns the files.

#include "reports/liverecorder.h"

#include <QString>

#include <functional>

class QWidget;

namespace vnt {

struct RecordingHost
{
    QWidget *window = nullptr; // parent of the button, the mark and the Ctrl+R shortcut

    std::function<bool()> exchangeOn;
    std::function<QString()> programDir;
    // The running exchange's source: device kind, object name, limiter type, port or service.
    std::function<RecordingSource()> source;
    std::function<void(const QString &)> setStatus;
    std::function<void(const QString &)> showMessage;
};

} // namespace vnt
