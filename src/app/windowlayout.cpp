/*
 * Converts the main window's layout section of the settings file into a WindowLayoutSettings and
 * back, and fits a stored geometry onto a screen. loadWindowLayout and saveWindowLayout each open
 * the file through IniFile. A save therefore rereads the file and changes only the keys it writes.
 * fitWindowGeometry stands apart and works on rectangles alone.
 */
#include "app/windowlayout.h"

#include "base/settings.h"
#include "base/inifile.h"

#include <algorithm>

namespace vnt {

namespace {

const QString kKeyMaximized = QStringLiteral("Развернуто");
const QString kKeyLeft = QStringLiteral("Левый край");
const QString kKeyTop = QStringLiteral("Верхний край");
const QString kKeyWidth = QStringLiteral("Ширина");
const QString kKeyHeight = QStringLiteral("Высота");
const QString kKeyCharts = QStringLiteral("Ширина графиков");
const QString kKeyDrawing = QStringLiteral("Ширина рисунка");
QString chartKey(int i) { return QStringLiteral("График %1").arg(i + 1); }

// Default for the four geometry reads, and the marker for a missing or unparsable value. Any other
// stored left or top is kept, negative ones included.
constexpr int kUnknown = -2147483647;

} // namespace

WindowLayoutSettings loadWindowLayout(const QString &programDir)
{
    IniFile ini(programFile(programDir, kSettingsFile));
    WindowLayoutSettings s;
    // Any one of these three keys marks the section as present, even when the others are missing.
    s.known = ini.hasKey(kWindowSection, kKeyMaximized) || ini.hasKey(kWindowSection, kKeyWidth)
              || ini.hasKey(kWindowSection, chartKey(0));
    // A missing key reads as 1, so a fresh file starts maximised.
    s.maximized = ini.readInteger(kWindowSection, kKeyMaximized, 1) != 0;
    const int x = ini.readInteger(kWindowSection, kKeyLeft, kUnknown);
    const int y = ini.readInteger(kWindowSection, kKeyTop, kUnknown);
    const int w = ini.readInteger(kWindowSection, kKeyWidth, kUnknown);
    const int h = ini.readInteger(kWindowSection, kKeyHeight, kUnknown);
    // All four parts are needed. A width or height of zero or below, or a missing coordinate,
    // leaves geometry empty.
    if (x != kUnknown && y != kUnknown && w > 0 && h > 0)
        s.geometry = QRect(x, y, w, h);
    const int charts = ini.readInteger(kWindowSection, kKeyCharts, -1);
    const int drawing = ini.readInteger(kWindowSection, kKeyDrawing, -1);
    if (charts > 0 && drawing > 0)
        s.splitter = {charts, drawing};
    // There are always three entries, and a missing key gives an empty name in its place, so index
    // i stays chart i.
    for (int i = 0; i < 3; ++i)
        s.chartParameters.append(ini.readString(kWindowSection, chartKey(i), QString()));
    return s;
}

bool saveWindowLayout(const QString &programDir, const WindowLayoutSettings &s, QString *error)
{
    const QString path = programFile(programDir, kSettingsFile);
    IniFile ini(path);
    ini.writeInteger(kWindowSection, kKeyMaximized, s.maximized ? 1 : 0);
    // Unknown parts are skipped rather than written, so the values already in the file stay.
    if (!s.geometry.isEmpty()) {
        ini.writeInteger(kWindowSection, kKeyLeft, s.geometry.x());
        ini.writeInteger(kWindowSection, kKeyTop, s.geometry.y());
        ini.writeInteger(kWindowSection, kKeyWidth, s.geometry.width());
        ini.writeInteger(kWindowSection, kKeyHeight, s.geometry.height());
    }
    if (s.splitter.size() == 2 && s.splitter.at(0) > 0 && s.splitter.at(1) > 0) {
        ini.writeInteger(kWindowSection, kKeyCharts, s.splitter.at(0));
        ini.writeInteger(kWindowSection, kKeyDrawing, s.splitter.at(1));
    }
    // An empty name writes nothing, so a name stored earlier for that chart remains.
    for (int i = 0; i < 3 && i < s.chartParameters.size(); ++i) {
        if (!s.chartParameters.at(i).isEmpty())
            ini.writeString(kWindowSection, chartKey(i), s.chartParameters.at(i));
    }
    return ini.save(path, error);
}

QRect fitWindowGeometry(const QRect &stored, const QRect &available, const QSize &minimum)
{
    if (stored.isEmpty() || available.isEmpty())
        return QRect();
    // The minimum is applied after the bound, so it wins when the area is smaller. Example: stored
    // 800x600 at (2000,100) in the area (0,0,1920,1040) keeps its size. Its right edge 2799 moves
    // to 1919, so left becomes 1120.
    QSize size = stored.size().boundedTo(available.size()).expandedTo(minimum);
    QRect r(stored.topLeft(), size);
    // Whole on the screen: a window left on a monitor that is gone comes back.
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    // Left and top are checked last, so when the size exceeds the area, the top-left corner is the
    // part kept on screen.
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

} // namespace vnt
