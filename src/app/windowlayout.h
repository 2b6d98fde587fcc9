#pragma once
// The main window's own layout, kept across starts in a section of VNT.ini of its own: the
// window's place and size (or that it was maximised), how the crane page splits between the
// charts and the drawing, and the parameter each chart showed (by name, so a list of another
// device does not pick a wrong line).

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vnt {

inline const QString kWindowSection = QStringLiteral("Окно");

struct WindowLayoutSettings
{
    bool known = false;      // the section was there
    bool maximized = true;
    QRect geometry;          // normal (not maximised) geometry; empty when unknown
    QList<int> splitter;     // charts width, drawing width; empty when unknown
    QStringList chartParameters; // three names, empty entries when unknown

    bool operator==(const WindowLayoutSettings &) const = default;
};

// Reads the section from VNT.ini in the program folder; what is missing or not a number stays
// unknown.
WindowLayoutSettings loadWindowLayout(const QString &programDir);

// Writes the section into VNT.ini, keeping everything else the file holds. False with a reason
// when the file cannot be written.
bool saveWindowLayout(const QString &programDir, const WindowLayoutSettings &layout, QString *error = nullptr);

// Fits a stored window geometry onto the screen area `available`: no larger than the area, at
// least `minimum`, and moved so that it lies wholly on it. An empty geometry gives an empty one.
QRect fitWindowGeometry(const QRect &stored, const QRect &available, const QSize &minimum);

} // namespace vnt
