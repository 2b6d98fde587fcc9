/*
 * Tests CraneView by sending samples and reading back the picture, both through the view's own
 * getters and through named child objects whose Qt properties are read after a findChild lookup.
 * Each test fills a CraneState, hands it to ShowCraneState together with a CraneViewContext, and
 * checks the boom and rope geometry, the value texts, the lamp and banner colours and the label
 * layout. The fixture shows the view in a Russian locale, so the expected texts use decimal
 * commas, and points the context at a ten-line error table. Other tests drive stale, waiting,
 * caption, map-button, animation and click behaviour through the view's setters and mouse events.
 */
#include "crane/ui/craneitems.h"
#include "crane/ui/craneview.h"

#include "crane/tables.h"
#include "support/testutil.h"

#include <QDateTime>
#include <QDir>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

using namespace vnt;

namespace {

// Shared set-up for every test. Members are built in declaration order, so the Russian locale is
// already active when the view is constructed and lasts until after the view is destroyed.
class CraneViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed size and a real exposed window give the scene settled geometry, which the
        // geometry and mouse-click tests depend on.
        view.resize(1000, 750);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        table = {QStringLiteral("Нет ошибок")};
        for (int i = 1; i <= 9; ++i)
            table << QStringLiteral("Сообщение %1").arg(i);
        // The context holds only a pointer to the member list, so the list must outlive every
        // ShowCraneState call the test makes.
        ctx.errorTable = &table;
    }

    // A missing child is recorded as a test failure, but null is still returned so the calling
    // test can go on and report further mismatches.
    QObject *control(const char *name) const
    {
        QObject *o = view.findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    // The text, color and number helpers fall back to an empty string, an invalid colour or NaN
    // when the child is missing, so a later comparison fails instead of crashing.
    QString text(const char *name) const
    {
        QObject *o = control(name);
        return o ? o->property("text").toString() : QString();
    }
    QColor color(const char *name) const
    {
        QObject *o = control(name);
        return o ? o->property("color").value<QColor>() : QColor();
    }
    double number(const char *name, const char *prop) const
    {
        QObject *o = control(name);
        return o ? o->property(prop).toDouble() : NAN;
    }

    test::ScopedLocale russian{QLocale(QLocale::Russian)};
    CraneView view;
    QStringList table;
    CraneViewContext ctx;
    // Value-initialized, so every chart value starts at zero until a test writes to it.
    ChartWindow w{};
};

} // namespace

// Checks that every object name the other tests look up exists, and what the view shows before it
// has received any sample.
TEST_F(CraneViewTest, NamedControlsExist)
{
    EXPECT_EQ(view.objectName(), QStringLiteral("Layout_CRANE"));
    const char *names[] = {"Layout_BOOM", "Image_KANAT", "Layout_R", "Label_R", "Label_L", "Label_Q",
                           "Image_Arr_L", "Image_Arr_R", "Label_N_GH", "Label_P", "Image_BOOM_Top", "Label_G",
                           "Image_M", "Label_M", "RoundRect_ERR", "Label_ERR", "Label_DataTime",
                           "Rectangle_Map", "Glyph_Map", "Layout_LoadAnim"};
    // The return value is discarded, because control() already records a failure for each missing
    // name.
    for (const char *n : names)
        control(n);
    // Lamps come in three banks of eight: R1 to R8, D9 to D16 and K1 to K8. Labels D1 to D8 carry
    // the input captions.
    for (int k = 1; k <= 8; ++k) {
        EXPECT_NE(view.findChild<QObject *>(QStringLiteral("Circle_R%1").arg(k)), nullptr) << k;
        EXPECT_NE(view.findChild<QObject *>(QStringLiteral("Label_D%1").arg(k)), nullptr) << k;
        EXPECT_NE(view.findChild<QObject *>(QStringLiteral("Circle_D%1").arg(k + 8)), nullptr) << k;
        EXPECT_NE(view.findChild<QObject *>(QStringLiteral("Circle_K%1").arg(k)), nullptr) << k;
    }
    // Start-up state: no arrows, no busy picture, map button hidden.
    EXPECT_FALSE(view.extendArrowVisible());
    EXPECT_FALSE(view.retractArrowVisible());
    EXPECT_FALSE(view.loadAnimationRunning());
    EXPECT_FALSE(control("Layout_LoadAnim")->property("visible").toBool());
    EXPECT_FALSE(view.mapButtonVisible());
    // With no caption set chosen, D1 shows the default caption.
    EXPECT_EQ(text("Label_D1"), QStringLiteral("D1 / Подъем крюка"));
}

// AL is in hundredths of a degree and L in hundredths of a metre. For example, AL 9500 reads
// "95,00 град" on the label, but the boom is drawn at no more than 75. Negative angles draw at 0.
TEST_F(CraneViewTest, BoomRopeRadiusFromAngle)
{
    const struct
    {
        int16_t al;
        double boom;
        double rope;
        double radius;
        // The expected rope height and radius width stay at 32 and 220 up to a boom angle of 10.
        // Above that they follow the sine of the angle minus 10, so a boom at 75 uses sin 65 and a
        // boom at 40 uses sin 30.
        const char *labelL;
    } cases[] = {
        {9500, 75, 32 + 300 * std::sin(65 * 0.017444444444444446), 220 - 150 * std::sin(65 * 0.017444444444444446),
         "12,00 м (95,00 град)"},
        {-1500, 0, 32, 220, "12,00 м (-15,00 град)"},
        {1000, 10, 32, 220, "12,00 м (10,00 град)"},
        {4000, 40, 32 + 300 * std::sin(30 * 0.017444444444444446), 220 - 150 * std::sin(30 * 0.017444444444444446),
         "12,00 м (40,00 град)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.al);
        CraneState s;
        s.AL = c.al;
        s.L = 1200;
        // L stays at 1200 in every case, so the length label's metre part is the same and only its
        // angle part changes.
        view.ShowCraneState(s, ctx);
        EXPECT_DOUBLE_EQ(view.boomAngle(), c.boom);
        EXPECT_DOUBLE_EQ(number("Layout_BOOM", "rotation"), c.boom);
        // The rope's own turn cancels the boom's, so it hangs straight down.
        EXPECT_DOUBLE_EQ(number("Image_KANAT", "rotation"), -c.boom);
        EXPECT_NEAR(number("Image_KANAT", "height"), c.rope, 1e-9);
        EXPECT_NEAR(number("Layout_R", "width"), c.radius, 1e-9);
        EXPECT_NEAR(view.ropeHeight(), c.rope, 1e-9);
        EXPECT_NEAR(view.radiusWidth(), c.radius, 1e-9);
        EXPECT_EQ(text("Label_L"), QString::fromUtf8(c.labelL));
    }
}

// The rope's top and bottom are mapped to scene coordinates. Equal x with the bottom lower proves
// the rope is vertical whatever the boom angle.
TEST_F(CraneViewTest, RopeHangsVerticallyUnderTheBoomHead)
{
    auto *rope = qobject_cast<QGraphicsObject *>(control("Image_KANAT"));
    ASSERT_NE(rope, nullptr);
    for (int16_t al : {0, 3000, 6000, 8900}) {
        CraneState s;
        s.AL = al;
        view.ShowCraneState(s, ctx);
        const QPointF top = rope->mapToScene(QPointF(0, 0));
        const QPointF bottom = rope->mapToScene(QPointF(0, rope->property("height").toDouble()));
        EXPECT_NEAR(top.x(), bottom.x(), 1e-6) << al;
        EXPECT_GT(bottom.y(), top.y()) << al;
    }
}

// The side view over a table of boom angles and lengths: the hook hangs under the boom head,
// never inside the truck or the ground, and the radius line runs from the slew axis to the hook.
TEST_F(CraneViewTest, PictureGeometryFollowsAngleAndLength)
{
    // Read once before the loop, because the slew axis stays at the same scene position for every
    // pose.
    const double slewAxisScene = view.slewAxisX();
    // The angles reach from below the lowest drawn angle to above the highest, and the lengths
    // reach from below the shortest drawn boom to above the longest. Both clamped ends are
    // therefore covered.
    for (int16_t al : {-1500, -1000, -500, 0, 1000, 2000, 3000, 4500, 6000, 7500, 8900, 9500}) {
        for (int16_t l : {800, 1050, 1800, 2500, 3000, 4050}) {
            SCOPED_TRACE(testing::Message() << "AL " << al << " L " << l);
            CraneState s;
            s.AL = al;
            s.L = l;
            view.ShowCraneState(s, ctx);
            const QPointF head = view.boomHead();
            const QRectF hook = view.hookRect();
            EXPECT_NEAR(hook.center().x(), head.x(), 1.0); // straight under the head
            EXPECT_GT(hook.top(), head.y());                // below it
            // Clear of whatever stands under the hook (the cab, the deck) and of the ground.
            EXPECT_LE(hook.bottom(), view.truckTopUnder(hook.left(), hook.right()) + 0.5);
            // The radius line ends at the hook and at the slew axis.
            EXPECT_NEAR(view.radiusLineLength(), slewAxisScene - head.x(), 1.0);
        }
    }
}

// drawn() returns the radius line length and the boom's drawn "length" property for one pose.
TEST_F(CraneViewTest, LongerRadiusDrawsALongerLineAndTheBoomTelescopes)
{
    auto drawn = [&](int16_t al, int16_t l) {
        CraneState s;
        s.AL = al;
        s.L = l;
        view.ShowCraneState(s, ctx);
        return std::pair(view.radiusLineLength(), number("Layout_BOOM", "length"));
    };
    // Same boom, rising angle: the radius shrinks and so does the line.
    double previous = 1e9;
    for (int16_t al : {0, 1500, 3000, 4500, 6000, 7500}) {
        const double line = drawn(al, 1800).first;
        EXPECT_LT(line, previous) << al;
        previous = line;
    }
    // Same angle, longer boom: a longer radius, a longer line and a longer boom, between the
    // shortest and the longest boom the picture draws.
    double previousLine = 0, previousBoom = 0;
    for (int16_t l : {1000, 1500, 2000, 2500, 3000}) {
        const auto [line, boomLength] = drawn(4500, l);
        EXPECT_GT(line, previousLine) << l;
        EXPECT_GT(boomLength, previousBoom) << l;
        previousLine = line;
        previousBoom = boomLength;
    }
    // Boom lengths below 1000 draw the same as 1000, and lengths above 3000 draw the same as 3000.
    // The exact comparison proves that clamping happens.
    EXPECT_EQ(drawn(4500, 500).second, drawn(4500, 1000).second);   // shorter: drawn shortest
    EXPECT_EQ(drawn(4500, 4500).second, drawn(4500, 3000).second);  // longer: drawn longest
}

// Worked values: G 450 is 45,0 degrees, and the top-view boom turns to 360 - 45 = 315. M 150 puts
// the needle at 0 and M 0 puts it at -180. Q 1250, R 1875 and P 1234 read 12,50 т, 18,75 м and
// 123,40 кгс. GH 3 is padded to "P-03".
TEST_F(CraneViewTest, SlewNeedleAndTexts)
{
    CraneState s;
    s.G = 450;
    s.M = 150;
    s.GH = 3;
    s.N = 12;
    s.Q = 1250;
    s.R = 1875;
    s.P = 1234;
    view.ShowCraneState(s, ctx);
    EXPECT_DOUBLE_EQ(view.slewAngle(), 315);
    EXPECT_DOUBLE_EQ(number("Image_BOOM_Top", "rotation"), 315);
    EXPECT_DOUBLE_EQ(view.needleAngle(), 0);
    EXPECT_DOUBLE_EQ(number("Image_M", "rotation"), 0);
    EXPECT_EQ(text("Label_M"), QStringLiteral("150%"));
    EXPECT_EQ(text("Label_N_GH"), QStringLiteral("P-03  N: 12"));
    EXPECT_EQ(text("Label_G"), QStringLiteral("45,0 град"));
    EXPECT_EQ(text("Label_Q"), QStringLiteral("12,50 т"));
    EXPECT_EQ(text("Label_R"), QStringLiteral("18,75 м"));
    EXPECT_EQ(text("Label_P"), QStringLiteral("123,40 кгс"));

    s.M = 0;
    view.ShowCraneState(s, ctx);
    EXPECT_DOUBLE_EQ(view.needleAngle(), -180);
    EXPECT_EQ(text("Label_M"), QStringLiteral("0%"));
}

// Cases: a known error code with KOC_hi 0x08 shows "Exx - " plus the table line in red. Code 0
// with 0x08 shows the green norm banner. Code 0 without that bit shows the orange banner. For
// kAnalysisKindOg2C the "Exx - " prefix is dropped.
TEST_F(CraneViewTest, Banner)
{
    const struct
    {
        uint8_t err;
        uint8_t koc;
        int kind;
        const char *text;
        QColor color;
    } cases[] = {
        {7, 0x08, 3, "E07 - Сообщение 7", kColorRed},
        {0, 0x08, 3, "НОРМА", kColorGreen},
        {0, 0x00, 3, "НАСТРОЙКА", kColorOrange},
        {5, 0x08, kAnalysisKindOg2C, "Сообщение 5", kColorRed},
        {0, 0x08, kAnalysisKindOg2C, "НОРМА", kColorGreen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CraneState s;
        s.ERR = c.err;
        s.KOC_hi = c.koc;
        // The context is a fixture member, so the kind set here carries over to the later loops
        // until they set it again.
        ctx.analysisFileKind = c.kind;
        view.ShowCraneState(s, ctx);
        EXPECT_EQ(text("Label_ERR"), QString::fromUtf8(c.text));
        EXPECT_EQ(color("RoundRect_ERR"), c.color);
        EXPECT_EQ(view.bannerText(), QString::fromUtf8(c.text));
        EXPECT_EQ(view.bannerColor(), c.color);
    }

    // A code without a table line leaves the banner as it was, for every table kind.
    for (int kind : {0, 3, kAnalysisKindOg2C, 5}) {
        CraneState s;
        s.ERR = 3;
        ctx.analysisFileKind = 3;
        view.ShowCraneState(s, ctx);
        s.ERR = 42;
        ctx.analysisFileKind = kind;
        view.ShowCraneState(s, ctx);
        EXPECT_EQ(view.bannerText(), QStringLiteral("E03 - Сообщение 3")) << kind;
        EXPECT_EQ(view.bannerColor(), kColorRed);
    }
    // With no table at all, even code 1, which has a line, leaves the earlier banner in place.
    ctx.errorTable = nullptr;
    CraneState s;
    s.ERR = 1;
    view.ShowCraneState(s, ctx);
    EXPECT_EQ(view.bannerText(), QStringLiteral("E03 - Сообщение 3"));
}

// Worked bits: DV_hi 0x81 has bits 0 and 7 set, so D9 and D16 are green and the rest are silver.
// DV_lo 0x05 has bits 0 and 2 set, so R1 and R3 are green and the rest are red. VR_hi 0x80 lights
// only K8.
TEST_F(CraneViewTest, Lamps)
{
    CraneState s;
    s.DV_hi = 0x81;
    s.DV_lo = 0x05;
    s.VR_hi = 0x80;
    view.ShowCraneState(s, ctx);
    for (int k = 0; k < 8; ++k) {
        const QColor d = view.lampColor(QStringLiteral("Circle_D%1").arg(k + 9));
        EXPECT_EQ(d, (k == 0 || k == 7) ? kColorGreen : kColorSilver) << "D" << k + 9;
        const QColor r = view.lampColor(QStringLiteral("Circle_R%1").arg(k + 1));
        EXPECT_EQ(r, (k == 0 || k == 2) ? kColorGreen : kColorRed) << "R" << k + 1;
        const QColor rel = view.lampColor(QStringLiteral("Circle_K%1").arg(k + 1));
        EXPECT_EQ(rel, k == 7 ? kColorGreen : kColorRed) << "K" << k + 1;
    }
    // The same colours read through the child object's "color" property, which must agree with
    // lampColor.
    EXPECT_EQ(color("Circle_D16"), kColorGreen);
    EXPECT_EQ(color("Circle_D12"), kColorSilver);
}

TEST_F(CraneViewTest, StaleAndWaitingPicturesNeverLookCurrent)
{
    // Collects all 24 lamp colours in a fixed order, so whole snapshots can be compared. Index 7
    // of each prefix is the bank letter after "Circle_", and the D bank is numbered 9 to 16.
    auto lampColours = [&] {
        QList<QColor> colours;
        for (const char *prefix : {"Circle_R%1", "Circle_D%1", "Circle_K%1"})
            for (int k = 0; k < 8; ++k)
                colours << view.lampColor(QString::fromLatin1(prefix).arg(prefix[7] == 'D' ? k + 9 : k + 1));
        return colours;
    };
    auto allLamps = [&](auto pred) {
        const QList<QColor> colours = lampColours();
        return std::all_of(colours.begin(), colours.end(), pred);
    };
    // No sample yet: neutral lamps (no red "off"), a silver waiting banner, no values.
    EXPECT_TRUE(allLamps([](const QColor &c) { return c != kColorRed && c != kColorGreen; }));
    EXPECT_EQ(view.bannerText(), QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));
    EXPECT_EQ(view.bannerColor(), kColorSilver);
    // Values read as a dash until a sample arrives.
    EXPECT_EQ(text("Label_M"), QStringLiteral("—"));
    EXPECT_FALSE(view.greyedOut());

    CraneState s;
    s.KOC_hi = 0x08;
    s.M = 54;
    s.DV_lo = 0x01;
    view.ShowCraneState(s, ctx);
    const QList<QColor> sample = lampColours();
    ASSERT_EQ(view.bannerText(), QStringLiteral("НОРМА"));

    // Lost or switched off: everything greys out together with the banner text.
    for (const QString &banner : {QStringLiteral("НЕТ ДАННЫХ"), QStringLiteral("ОБМЕН ВЫКЛЮЧЕН")}) {
        // The banner text passed in replaces the sample's banner while the view is stale.
        view.setStale(true, banner);
        EXPECT_EQ(view.bannerText(), banner);
        EXPECT_EQ(view.bannerColor(), kColorGrey);
        EXPECT_TRUE(allLamps([](const QColor &c) { return c == kColorGrey; }));
        EXPECT_TRUE(view.greyedOut());
    }
    // Taken back: the sample's banner and lamps return.
    view.setStale(false);
    EXPECT_EQ(view.bannerText(), QStringLiteral("НОРМА"));
    EXPECT_EQ(lampColours(), sample);
    EXPECT_FALSE(view.greyedOut());
    // The next sample ends a stale picture by itself.
    view.setStale(true);
    view.ShowCraneState(s, ctx);
    EXPECT_FALSE(view.stale());
    EXPECT_EQ(lampColours(), sample);

    // Another source: the old crane's values, needle and lamps go.
    view.showWaiting();
    EXPECT_EQ(view.bannerText(), QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));
    EXPECT_EQ(text("Label_M"), QStringLiteral("—"));
    EXPECT_EQ(view.needleAngle(), -180);
    EXPECT_TRUE(allLamps([](const QColor &c) { return c != kColorRed && c != kColorGreen; }));
}

// The side view at the sizes it has in the window on 1024 x 768 and 1366 x 768 screens: whatever
// the boom does, the value texts cover neither each other nor the crane, and none is smaller
// than 16 scene units (9 pixels at the smallest scale the window allows there).
TEST_F(CraneViewTest, LabelsKeepClearOfEachOtherAndOfTheCrane)
{
    // Each size is set and events are processed first, so the view's layout and scale settle
    // before any pose is drawn.
    const QSize sizes[] = {{497, 643}, {830, 650}};
    const struct
    {
        int16_t AL, L;
    } poses[] = {{0, 1050}, {3000, 1050}, {6000, 2500}, {7500, 3400}, {8500, 3400}, {1500, 3400}, {7000, 1500}};
    for (const QSize &size : sizes) {
        view.resize(size);
        QCoreApplication::processEvents();
        for (const auto &pose : poses) {
            CraneState s;
            s.AL = pose.AL;
            s.L = pose.L;
            s.Q = 1234;
            s.P = 4901;
            s.R = 1372;
            s.KOC_hi = 0x08;
            view.ShowCraneState(s, ctx);
            SCOPED_TRACE(QStringLiteral("%1x%2, AL %3, L %4")
                             .arg(size.width()).arg(size.height()).arg(pose.AL).arg(pose.L).toStdString());
            auto rectOf = [&](const char *name) {
                auto *item = view.scene()->findChild<QGraphicsObject *>(QString::fromLatin1(name));
                return item ? item->sceneBoundingRect() : QRectF();
            };
            const QRectF l = rectOf("Label_L"), q = rectOf("Label_Q"), date = rectOf("Label_DataTime");
            // The plate is the union of two labels, so it is tested as one block.
            const QRectF plate = rectOf("Label_N_GH").united(rectOf("Label_P"));
            const QRectF hook = view.hookRect();
            const QList<std::pair<const char *, QRectF>> texts = {{"L", l}, {"Q", q}, {"date", date}, {"plate", plate}};
            for (int i = 0; i < texts.size(); ++i)
                for (int j = i + 1; j < texts.size(); ++j)
                    EXPECT_FALSE(texts[i].second.intersects(texts[j].second)) << texts[i].first << " / " << texts[j].first;
            EXPECT_FALSE(l.intersects(hook)) << "length label over the hook";
            EXPECT_FALSE(q.intersects(hook)) << "load label over the hook";
            auto *boom = view.scene()->findChild<QGraphicsObject *>(QStringLiteral("Layout_BOOM"));
            for (const auto &[name, r] : texts) {
                QPainterPath box;
                box.addRect(r);
                // The label box is mapped into the boom's coordinates, so the collision test uses
                // the boom's real shape rather than its bounding rectangle.
                EXPECT_FALSE(boom->collidesWithPath(boom->mapFromScene(box))) << name << " over the boom";
            }
            // The truck: under the plate and the labels nothing of the chassis.
            const double truckTop = view.truckTopUnder(q.left(), q.right());
            EXPECT_LT(q.bottom(), truckTop + 1) << "load label over the truck";
        }
    }
    // Runs once after the last size and pose. Only labels that have text are checked.
    for (QGraphicsItem *item : view.scene()->items()) {
        auto *label = dynamic_cast<CraneLabelItem *>(item);
        if (!label || label->text().isEmpty())
            continue;
        // The length of a unit vertical line after the label's scene transform gives the label's
        // vertical scale, so font size times scale is the text height in scene units.
        const double scale = label->sceneTransform().map(QLineF(0, 0, 0, 1)).length();
        EXPECT_GE(label->fontPixelSize() * scale, 16 - 1e-6) << label->objectName().toStdString() << " "
                                                               << label->text().toStdString();
    }
}

TEST_F(CraneViewTest, DateLabel)
{
    CraneState s;
    s.time = QStringLiteral("05.03.2024 08:09:10");
    // Outside live terminal mode the sample's own time string is shown unchanged.
    ctx.liveTerminalMode = false;
    view.ShowCraneState(s, ctx);
    EXPECT_EQ(text("Label_DataTime"), s.time);

    ctx.liveTerminalMode = true;
    // The window is widened by one second on each side. Because the format has no milliseconds,
    // the lower bound is also cut down to a whole second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    view.ShowCraneState(s, ctx);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QDateTime shown = QDateTime::fromString(text("Label_DataTime"), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    ASSERT_TRUE(shown.isValid()) << text("Label_DataTime").toStdString();
    EXPECT_GE(shown, before.addMSecs(-before.time().msec()));
    EXPECT_LE(shown, after);
}

// The view compares the L chart values of entries 22 and 23. A rise shows the extend arrow, a fall
// shows the retract arrow, and equal values show neither. At frame 25 a rise shows no arrow, but
// at frame 26 it does.
TEST_F(CraneViewTest, BoomArrowsFromTheChartWindow)
{
    ctx.chartWindow = &w;
    const struct
    {
        double before, now;
        int frame;
        bool left, right;
    } cases[] = {
        {20.0, 21.0, 100, true, false}, {21.0, 20.0, 100, false, true}, {20.0, 20.0, 100, false, false},
        {20.0, 21.0, 25, false, false}, {20.0, 21.0, 26, true, false},
    };
    for (const auto &c : cases) {
        w[22].values[ChartL] = c.before;
        w[23].values[ChartL] = c.now;
        ctx.currentFrame = c.frame;
        // An empty state is enough, because the arrows come only from the chart window and the
        // frame number.
        view.ShowCraneState(CraneState{}, ctx);
        EXPECT_EQ(view.extendArrowVisible(), c.left) << c.before << "->" << c.now << " @" << c.frame;
        EXPECT_EQ(view.retractArrowVisible(), c.right) << c.before << "->" << c.now << " @" << c.frame;
        EXPECT_EQ(control("Image_Arr_L")->property("visible").toBool(), c.left);
    }
}

TEST_F(CraneViewTest, CaptionsMapButtonAnimationAndSignals)
{
    // Each caption set relabels the D1 to D8 texts. Switching sets replaces the captions at once.
    view.setInputCaptions(CraneView::InputCaptions::Og2C);
    EXPECT_EQ(text("Label_D1"), QStringLiteral("D1 / Поворот влево"));
    EXPECT_EQ(text("Label_D8"), QStringLiteral("D8 / Подъем груза"));
    view.setInputCaptions(CraneView::InputCaptions::Lir);
    EXPECT_EQ(text("Label_D7"), QStringLiteral("D7 / Выдвижен. стрелы"));

    // The map glyph shows "RP64_5" while the map is shown and "Map64" while it is hidden.
    view.setMapShown(true);
    EXPECT_EQ(control("Glyph_Map")->property("picture").toString(), QStringLiteral("RP64_5"));
    view.setMapShown(false);
    EXPECT_EQ(view.mapPicture(), QStringLiteral("Map64"));

    view.setLoadAnimationVisible(true);
    EXPECT_TRUE(view.loadAnimationRunning());
    auto *busy = control("Layout_LoadAnim");
    const double r0 = busy->property("rotation").toDouble();
    // The busy picture must turn within three seconds, which shows its timer is running and not
    // just that it is visible.
    EXPECT_TRUE(test::waitFor([&] { return busy->property("rotation").toDouble() != r0; }, 3000));
    view.setLoadAnimationVisible(false);
    EXPECT_FALSE(view.loadAnimationRunning());
    EXPECT_FALSE(busy->property("visible").toBool());

    // Clicks reach the main window through the signals.
    auto *gv = view.findChild<QGraphicsView *>();
    ASSERT_NE(gv, nullptr);
    auto *button = qobject_cast<QGraphicsObject *>(control("Rectangle_Map"));
    auto *banner = qobject_cast<QGraphicsObject *>(control("RoundRect_ERR"));
    QSignalSpy mapSpy(&view, &CraneView::mapClicked);
    QSignalSpy bannerSpy(&view, &CraneView::bannerDoubleClicked);
    // The button is made visible before the click. Positions are taken from each item's centre,
    // mapped to scene and then to viewport coordinates.
    view.setMapButtonVisible(true);
    const QPoint buttonAt = gv->mapFromScene(button->mapToScene(button->boundingRect().center()));
    QTest::mouseClick(gv->viewport(), Qt::LeftButton, {}, buttonAt);
    EXPECT_EQ(mapSpy.count(), 1);
    const QPoint bannerAt = gv->mapFromScene(banner->mapToScene(banner->boundingRect().center()));
    // A real double click: press, release, then the double-click event.
    QTest::mouseClick(gv->viewport(), Qt::LeftButton, {}, bannerAt);
    EXPECT_EQ(bannerSpy.count(), 0);
    QTest::mouseDClick(gv->viewport(), Qt::LeftButton, {}, bannerAt);
    EXPECT_EQ(bannerSpy.count(), 1);
    // The banner clicks must not also reach the map button's signal.
    EXPECT_EQ(mapSpy.count(), 1);
}

// The first sample is drawn and events are processed before the counter is connected, so only
// changes caused by the second, identical sample are counted.
TEST_F(CraneViewTest, RepeatedSampleChangesNothing)
{
    CraneState s;
    s.AL = 6000;
    s.L = 2500;
    s.Q = 1250;
    s.M = 85;
    s.G = 450;
    s.KOC_hi = 0x08;
    view.ShowCraneState(s, ctx);
    QCoreApplication::processEvents();
    auto *gv = view.findChild<QGraphicsView *>();
    ASSERT_NE(gv, nullptr);
    // A second identical sample schedules no repaint of the scene.
    int changed = 0;
    // Each changed signal can carry several regions, so the counter adds up every region reported.
    QObject::connect(view.scene(), &QGraphicsScene::changed, [&](const QList<QRectF> &r) { changed += r.size(); });
    view.ShowCraneState(s, ctx);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed, 0);
}
