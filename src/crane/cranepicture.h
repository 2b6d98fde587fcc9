#pragma once
// Geometry of the crane's side view, in the units of the chassis picture (x to the right, y
// down; ground at y = 120, boom foot at (250, 20), slew axis at x = 242). The boom telescopes
// with the boom length, the rope hangs straight down from the boom head and lengthens with the
// boom angle (the rope rule of the crane view, scaled by kRopeDrawScale), but never so far that
// the hook, or the load label under it, would enter the truck or the ground; the radius line
// runs along the ground from the slew axis to the hook.

#include <QLineF>
#include <QPointF>
#include <QRectF>

namespace vnt {

struct CranePicture
{
    static constexpr QPointF kFoot{250, 20};
    static constexpr double kSlewAxisX = 242;
    static constexpr double kGroundY = 120;
    static constexpr double kRadiusLineY = 125;     // just under the ground line
    static constexpr double kShortestBoomM = 10;    // shorter booms are drawn this long
    static constexpr double kLongestBoomM = 30;     // longer booms are drawn this long
    static constexpr double kShortestBoomDrawn = 270; // long enough to pass the cab at low angles
    static constexpr double kLongestBoomDrawn = 470;
    static constexpr double kRopeDrawScale = 0.72;  // drawing units per rope-rule unit
    static constexpr double kMinRope = 4;
    static constexpr double kHookWidth = 24;
    static constexpr double kHookHeight = 34;
    static constexpr double kLoadLabelRoom = 20;    // room kept under the hook for the load label

    double boomLength = kShortestBoomDrawn; // foot to head sheave
    QPointF head;                           // boom head sheave centre
    double rope = 0;                        // drawn rope length
    QRectF hook;                            // hook picture
    QLineF radius;                          // from the slew axis to the hook, along the ground
};

// Drawn boom length for a boom of `lengthM` metres: linear between the shortest and the longest
// boom the picture allows, held at those lengths outside. (A boom below the horizontal is drawn
// shorter where its head would otherwise reach the ground.)
double drawnBoomLength(double lengthM);

// Highest point of the truck picture (smallest y) between x1 and x2; the ground where there is
// no truck.
double truckTop(double x1, double x2);

// The side view for a drawn boom angle (degrees, after the clamps), a boom length in metres and
// the rope length of the rope rule.
CranePicture cranePicture(double angleDeg, double lengthM, double ruleRopeHeight);

} // namespace vnt
