#pragma once
// What a window shows, as JSON, so it can be checked from outside (`vnt --state FILE`): every
// named control and every named item of its drawings with its visibility, text, fill colour and
// picture where it has them, and the last point of every chart series.
//
// {
//   "window":   {"objectName", "title", "width", "height", "visible"},
//   "controls": [{"objectName", "class", "visible", "enabled", "text"?, "fill"?, "picture"?,
//                 "value"?, "toolTip"?}, ...],
//   "items":    [{"objectName", "class", "visible", "text"?, "fill"?, "picture"?}, ...],
//   "charts":   [{"objectName", "title", "series": [{"objectName", "count", "last"?: {"x", "y"}}]}],
//   "messages": [{"title", "text", "informativeText"?, "icon", "buttons": [...], "modal"}]
// }
// "messages" lists the message boxes open on the screen (a question, a warning), in any window.
// Colours are "#rrggbb"; "visible" means shown when the window itself is shown.

#include <QJsonObject>
#include <QString>

class QWidget;

namespace vnt {

class WindowStateWriter
{
public:
    static QJsonObject capture(QWidget *window);
    // Writes capture(window) to `path` (whole or not at all). False with `error` set on failure.
    static bool write(QWidget *window, const QString &path, QString *error = nullptr);
};

} // namespace vnt
