#include "crane/cranepicture.h"

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// The truck's outline from above: x range and top of what stands there (chassis picture).
struct Block
{
    double x1, x2, top;
};
constexpr Block kTruck[] = {
    {8, 88, 31},    // driver's cab
    {86, 186, 58},  // deck with the load-chart plate
    {86, 108, 58},  // rear outrigger (under the deck line)
    {186, 212, 36}, // operator's cabin
    {212, 236, 50}, // superstructure housing
    {236, 266, 14}, // boom foot bracket
    {266, 310, 50}, // housing and counterweight
    {292, 314, 80}, // front outrigger
};

} // namespace

double drawnBoomLength(double lengthM)
{
    if (!std::isfinite(lengthM))
        lengthM = CranePicture::kShortestBoomM;
    const double f = std::clamp((lengthM - CranePicture::kShortestBoomM)
                                    / (CranePicture::kLongestBoomM - CranePicture::kShortestBoomM),
                                0.0, 1.0);
    return CranePicture::kShortestBoomDrawn + f * (CranePicture::kLongestBoomDrawn - CranePicture::kShortestBoomDrawn);
}

double truckTop(double x1, double x2)
{
    double top = CranePicture::kGroundY;
    for (const Block &b : kTruck) {
        if (x2 > b.x1 && x1 < b.x2)
            top = std::min(top, b.top);
    }
    return top;
}

CranePicture cranePicture(double angleDeg, double lengthM, double ruleRopeHeight)
{
    CranePicture p;
    p.boomLength = drawnBoomLength(lengthM);
    const double rad = angleDeg * M_PI / 180.0;
    // A boom below the horizontal would put a long boom's head into the ground: it is drawn no
    // longer than leaves room for the hook above the ground.
    if (rad < 0) {
        const double room = CranePicture::kGroundY - CranePicture::kFoot.y() - CranePicture::kHookHeight
                            - CranePicture::kMinRope;
        p.boomLength = std::max(CranePicture::kShortestBoomDrawn * 0.5, std::min(p.boomLength, room / std::sin(-rad)));
    }
    p.head = CranePicture::kFoot + QPointF(-std::cos(rad), -std::sin(rad)) * p.boomLength;

    // The rope follows the rope rule until the hook and its label would reach whatever stands
    // under the hook.
    const double halfHook = CranePicture::kHookWidth / 2;
    const double floor = truckTop(p.head.x() - halfHook, p.head.x() + halfHook) - CranePicture::kLoadLabelRoom;
    const double room = floor - p.head.y() - CranePicture::kHookHeight;
    p.rope = std::max(CranePicture::kMinRope, std::min(ruleRopeHeight * CranePicture::kRopeDrawScale, room));
    p.hook = QRectF(p.head.x() - halfHook, p.head.y() + p.rope, CranePicture::kHookWidth, CranePicture::kHookHeight);
    p.radius = QLineF(CranePicture::kSlewAxisX, CranePicture::kRadiusLineY, p.head.x(), CranePicture::kRadiusLineY);
    return p;
}

} // namespace vnt
