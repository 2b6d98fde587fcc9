/*
 * Draws a truck unit's state as one scene scaled to the widget: a status banner, a side view with
 * sky, ground, overhead wires, the truck body lowered or raised, three turning wheels and two
 * status glyphs, and a panel of caption and value labels. buildScene creates every item once;
 * ShowZktState maps a state through zktViewModel onto them, showWaiting blanks them, and setStale
 * lays grey veils over both panels. The banner keeps the last sample's text and colour, so leaving
 * a stale period restores them without a new sample. SVG renderers are loaded on demand and cached
 * by picture name.
 */
#include "zkt/ui/truckview.h"

#include "base/colors.h"
#include "crane/ui/craneitems.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

namespace vnt {

namespace {

// Scene layout in scene units (the scene is scaled to the widget, keeping its aspect), the same
// frame as the crane view.
constexpr QRectF kSceneRect(0, 0, 1000, 750);
// The side panel ends at y 502 and the value panel starts at 512, leaving a 10-unit gap.
constexpr QRectF kSidePanel(12, 72, 976, 430);
constexpr QRectF kValuePanel(12, 512, 976, 226);
constexpr double kGroundY = 470;

// Truck pictures share one 600 x 260 drawing; the ground is at y = 244.
constexpr double kTruckScale = 1.35;
// Puts the drawing's ground line on kGroundY: 470 - 244 * 1.35 = 140.6, and 140.6 + 244 * 1.35 =
// 470.
constexpr QPointF kTruckOrigin(60, kGroundY - 244 * kTruckScale);
constexpr double kWheelSize = 80;   // wheel picture
constexpr double kWheelRadius = 38; // tyre radius in the drawing
// Wheel centres along x, in drawing units before kTruckScale.
constexpr double kWheelX[3] = {110, 402, 478};

const QColor kPanelBorder(0xB8, 0xC2, 0xCC);
const QColor kPanelFill(0xF4, 0xF7, 0xFA);
const QColor kCaption(0x4A, 0x55, 0x60);
// Translucent white behind the glyph captions.
const QColor kPlate(255, 255, 255, 225);

// Sizes are rounded to whole pixels; the style hint lets Qt fall back to another sans-serif face
// if the named family is missing.
QFont uiFont(qreal pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixelSize));
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Z value -10 keeps panels under the sky (-9), ground (-8) and wires (-7).
void panel(QGraphicsScene *scene, const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    scene->addPath(path, QPen(kPanelBorder, 1.2), kPanelFill)->setZValue(-10);
}

// Refits the whole scene on every resize and on show, keeping its aspect, so layout works in fixed
// scene units.
class TruckGraphicsView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QGraphicsView::resizeEvent(e);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    }
    void showEvent(QShowEvent *e) override
    {
        QGraphicsView::showEvent(e);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    }
};

} // namespace

// buildScene runs last, after m_scene exists, since every item is added to it.
TruckView::TruckView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Layout_ZKT"));
    m_scene = new QGraphicsScene(this);
    m_scene->setObjectName(QStringLiteral("Scene_ZKT"));
    m_scene->setSceneRect(kSceneRect);
    // Without an index, frequent rotation and visibility changes need no index updates.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);

    m_view = new TruckGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("View_ZKT"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_view->setBackgroundBrush(QColor(0xE6, 0xEB, 0xF0));
    m_view->setMinimumSize(200, 150);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    buildScene();
}

TruckView::~TruckView() = default;

// Renderers are created once per name, even when the file fails to load, and are owned by the
// view.
QSvgRenderer *TruckView::renderer(const QString &name)
{
    auto it = m_renderers.find(name);
    if (it != m_renderers.end())
        return it.value();
    auto *r = new QSvgRenderer(QStringLiteral(":/images/%1.svg").arg(name), this);
    m_renderers.insert(name, r);
    return r;
}

void TruckView::buildScene()
{
    m_banner = new CraneRoundRectItem(QStringLiteral("RoundRect_ZKT_Status"), QRectF(0, 0, 976, 52), 14, nullptr,
                                      m_scene);
    m_scene->addItem(m_banner);
    m_banner->setPos(12, 10);
    m_banner->setAcceptedMouseButtons(Qt::LeftButton);
    connect(m_banner, &CraneRoundRectItem::doubleClicked, this, &TruckView::bannerDoubleClicked);
    m_bannerText = new CraneLabelItem(QStringLiteral("Label_ZKT_Status"), uiFont(24, true), Qt::AlignCenter, m_banner,
                                      m_scene);
    m_bannerText->setPos(488, 26);
    m_bannerText->setColor(Qt::white);
    m_bannerText->setAcceptedMouseButtons(Qt::NoButton);
    // Runs before any label exists. It goes through setStale, which creates both veils now; their
    // z value 50 keeps them above items added later.
    showWaiting(QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));

    // Side view: sky, ground, a power line overhead and the truck.
    panel(m_scene, kSidePanel);
    QLinearGradient sky(0, kSidePanel.top(), 0, kGroundY);
    sky.setColorAt(0, QColor(0xDD, 0xEB, 0xF7));
    sky.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    QPainterPath skyPath;
    skyPath.addRoundedRect(kSidePanel.adjusted(1, 1, -1, -1), 9, 9);
    m_scene->addPath(skyPath, Qt::NoPen, sky)->setZValue(-9);
    // The ground fills from kGroundY to 9 units above the panel bottom (height 502 - 470 - 9 =
    // 23), staying inside the rounded corners.
    m_scene->addRect(QRectF(kSidePanel.left() + 1, kGroundY, kSidePanel.width() - 2, kSidePanel.bottom() - kGroundY - 9),
                     Qt::NoPen, QColor(0xB9, 0xA7, 0x8A))
        ->setZValue(-8);
    m_scene->addLine(QLineF(kSidePanel.left() + 1, kGroundY, kSidePanel.right() - 1, kGroundY),
                     QPen(QColor(0x6E, 0x5B, 0x40), 2))
        ->setZValue(-8);
    // The overhead wires the unit watches for.
    const QPen wire(QColor(0x3A, 0x3F, 0x44), 1.6);
    // Each wire falls 6 units from left to right: y 104 + 9i at the left edge, 98 + 9i at the
    // right.
    for (int i = 0; i < 3; ++i)
        m_scene->addLine(QLineF(kSidePanel.left() + 1, 104 + i * 9, kSidePanel.right() - 1, 98 + i * 9), wire)
            ->setZValue(-7);

    // An empty rect item acts as the truck group: children are placed in drawing units and all
    // scaled by kTruckScale.
    auto *truck = new QGraphicsRectItem(QRectF());
    truck->setPen(Qt::NoPen);
    m_scene->addItem(truck);
    truck->setPos(kTruckOrigin);
    truck->setScale(kTruckScale);

    m_bodyDown = makeSvgItem(QStringLiteral("Image_kuz_down"), renderer(QStringLiteral("zkt_body_down")), truck, m_scene);
    m_bodyUp = makeSvgItem(QStringLiteral("Image_kuz_up"), renderer(QStringLiteral("zkt_body_up")), truck, m_scene);
    m_bodyUp->setPos(0, -130); // its picture has 130 units of headroom for the tipped body
    m_bodyUp->setVisible(false);
    auto *chassis = makeSvgItem(QString(), renderer(QStringLiteral("zkt_truck_chassis")), truck, nullptr);
    chassis->setZValue(1);

    static const char *const wheelNames[3] = {"Image_ZKT_kP", "Image_ZKT_kZ1", "Image_ZKT_kZ2"};
    static const char *const animNames[3] = {"FloatAnimation_ZKT_kP", "FloatAnimation_ZKT_kZ1",
                                             "FloatAnimation_ZKT_kZ2"};
    for (int i = 0; i < 3; ++i) {
        auto *w = makeSvgItem(QString::fromLatin1(wheelNames[i]), renderer(QStringLiteral("zkt_wheel")), truck, m_scene);
        w->setZValue(2);
        // 2 * 38 / 80 = 0.95, so the 80-unit wheel picture shows a 76-unit tyre.
        w->setScale(2 * kWheelRadius / kWheelSize);
        // Rotation turns about the picture centre, so the wheel spins in place.
        w->setTransformOriginPoint(kWheelSize / 2, kWheelSize / 2);
        // Place by the wheel centre; the item scales about its origin point.
        w->setPos(kWheelX[i] - kWheelSize / 2, 244 - kWheelRadius - kWheelSize / 2);
        // For the first wheel, pos is (70, 166); scaled about (40, 40), its centre stays at (110,
        // 206), 38 above the ground line at 244.
        m_wheels[i] = w;
        auto *a = new QPropertyAnimation(w, "rotation", this);
        a->setObjectName(QString::fromLatin1(animNames[i]));
        a->setStartValue(0.0);
        a->setEndValue(360.0);
        // Loops forever at one turn per second until ShowZktState sets the real turn time.
        a->setLoopCount(-1);
        a->setDuration(1000);
        m_wheelAnims[i] = a;
    }

    // Glyphs of the power line and the safety relay, top right of the side view.
    auto glyphBox = [this](const QString &name, const QString &caption, double x) {
        auto *g = new CraneGlyphItem(name, nullptr, m_scene);
        m_scene->addItem(g);
        g->setPos(x, kSidePanel.top() + 60);
        g->setZValue(5);
        auto *c = new CraneLabelItem(QString(), uiFont(15, true), Qt::AlignHCenter | Qt::AlignTop, nullptr, nullptr);
        m_scene->addItem(c);
        c->setPos(x + 32, kSidePanel.top() + 128);
        c->setColor(kCaption);
        c->setPlate(kPlate, Qt::transparent, 2);
        c->setText(caption);
        return g;
    };
    m_glyphLep = glyphBox(QStringLiteral("Glyph_LEP"), QStringLiteral("ЛЭП"), kSidePanel.right() - 180);
    m_glyphSf = glyphBox(QStringLiteral("Glyph_SF"), QStringLiteral("Защита"), kSidePanel.right() - 90);
    setGlyph(m_glyphLep, ZktImgLepOff);
    setGlyph(m_glyphSf, ZktImgSfOff);

    // Value panel: caption and value pairs in two columns.
    panel(m_scene, kValuePanel);
    // The caption has no object name and its value sits 190 to the right with one, so labelText
    // finds values and never captions.
    auto valueLabel = [this](const QString &name, const QString &caption, double x, double y, bool big) {
        auto *c = new CraneLabelItem(QString(), uiFont(17), Qt::AlignLeft | Qt::AlignVCenter, nullptr, nullptr);
        m_scene->addItem(c);
        c->setPos(x, y);
        c->setColor(kCaption);
        c->setText(caption);
        auto *v = new CraneLabelItem(name, uiFont(big ? 26 : 20, true), Qt::AlignLeft | Qt::AlignVCenter, nullptr,
                                     m_scene);
        m_scene->addItem(v);
        v->setPos(x + 190, y);
        return v;
    };
    // Rows are 56 units apart, in two columns at x 40 and 560.
    const double top = kValuePanel.top() + 34;
    m_labelTime = valueLabel(QStringLiteral("Label_DataTimeZKT"), QStringLiteral("Время"), 40, top, false);
    m_labelLep = valueLabel(QStringLiteral("Label_LEP"), QStringLiteral("Уровень ЛЭП"), 40, top + 56, true);
    m_labelPorog = valueLabel(QStringLiteral("Label_POROG"), QStringLiteral("ПОРОГ"), 40, top + 112, true);
    m_labelSpeed = valueLabel(QStringLiteral("Label_ZKT_speed"), QStringLiteral("Скорость"), 40, top + 168, false);
    m_labelD1 = valueLabel(QStringLiteral("Label_ZKT_D1"), QStringLiteral("D1 (кузов)"), 560, top, true);
    m_labelK1 = valueLabel(QStringLiteral("Label_ZKT_K1"), QStringLiteral("K1 (защита)"), 560, top + 56, true);
    m_labelK2 = valueLabel(QStringLiteral("Label_ZKT_K2"), QStringLiteral("K2 (ЛЭП)"), 560, top + 112, true);
    m_labelLep->setColor(QColor(0x1E, 0x5A, 0xA8));
    m_labelPorog->setColor(QColor(0x9A, 0x4A, 0x00));

    // The settings button of the unit.
    auto *settings = new CraneRoundRectItem(QStringLiteral("Image_ZKT_Seting"), QRectF(0, 0, 56, 56), 8, nullptr,
                                            m_scene);
    m_scene->addItem(settings);
    settings->setPos(kValuePanel.right() - 72, kValuePanel.bottom() - 72);
    settings->setColor(Qt::white);
    settings->setBorder(kPanelBorder, 1.5);
    // A click on the button emits settingsClicked.
    settings->setClickable(true);
    settings->setToolTip(QStringLiteral("Настройка доступа"));
    connect(settings, &CraneRoundRectItem::clicked, this, &TruckView::settingsClicked);
    auto *gear = new CraneGlyphItem(QString(), settings, nullptr);
    gear->setPos(6, 6);
    gear->setPicture(QStringLiteral("zkt_settings"), renderer(QStringLiteral("zkt_settings")), QSizeF(44, 44));
}

// The image number selects the picture name, which also keys the cached renderer.
void TruckView::setGlyph(CraneGlyphItem *glyph, int image)
{
    const QString name = zktImageName(image);
    glyph->setPicture(name, renderer(name), QSizeF(64, 64));
}

// Keeps the waiting text and a silver colour as the banner to restore after staleness. The time
// label is emptied while the other values show a dash.
void TruckView::showWaiting(const QString &text)
{
    m_sampleBannerText = text;
    m_sampleBannerColor = kColorSilver;
    // Nothing of an earlier source stays: no values, body down, wheels still.
    const QString none = QStringLiteral("—");
    for (CraneLabelItem *label : {m_labelLep, m_labelPorog, m_labelD1, m_labelK1, m_labelK2, m_labelSpeed}) {
        if (label) // the banner is built first and waits before the rest exists
            label->setText(none);
    }
    if (m_labelTime)
        m_labelTime->setText(QString());
    // Both body items are checked, because buildScene calls this before they exist.
    if (m_bodyUp && m_bodyDown) {
        m_bodyUp->setVisible(false);
        m_bodyDown->setVisible(true);
    }
    stopWheels();
    setStale(false);
}

// The banner shows text while stale and the saved sample banner otherwise. The veils are built on
// the first call only.
void TruckView::setStale(bool stale, const QString &text)
{
    m_stale = stale;
    m_bannerText->setText(stale ? text : m_sampleBannerText);
    m_banner->setColor(stale ? kColorGrey : m_sampleBannerColor);
    if (m_veils.isEmpty()) {
        for (const QRectF &r : {kSidePanel, kValuePanel}) {
            QPainterPath path;
            path.addRoundedRect(r, 10, 10);
            QGraphicsPathItem *veil = m_scene->addPath(path, Qt::NoPen, QColor(0xB4, 0xB8, 0xBC, 150));
            veil->setZValue(50);
            veil->setAcceptedMouseButtons(Qt::NoButton);
            m_veils.append(veil);
        }
    }
    for (QGraphicsItem *veil : std::as_const(m_veils))
        veil->setVisible(stale);
    if (stale)
        stopWheels();
}

// Both veils are always shown together, so the first one stands for both.
bool TruckView::greyedOut() const
{
    return !m_veils.isEmpty() && m_veils.first()->isVisible();
}

// Needs buildScene's items, which the constructor always creates. setStale(false) runs before the
// wheels start, so its stop cannot undo them.
void TruckView::ShowZktState(const ZktState &state)
{
    const ZktViewModel m = zktViewModel(state);
    m_bodyUp->setVisible(m.bodyRaised);
    m_bodyDown->setVisible(!m.bodyRaised);
    setGlyph(m_glyphLep, m.lepImage);
    setGlyph(m_glyphSf, m.sfImage);
    m_labelTime->setText(m.time);
    m_labelLep->setText(m.level);
    m_labelPorog->setText(m.threshold);
    m_labelD1->setText(m.d1);
    m_labelK1->setText(m.k1);
    m_labelK2->setText(m.k2);
    m_labelSpeed->setText(m.speed);
    m_sampleBannerText = m.banner;
    m_sampleBannerColor = m.bannerColor;
    setStale(false);
    if (m.wheelTurnSeconds <= 0) {
        stopWheels();
        return;
    }
    // Seconds to milliseconds, at least 1: 0.75 gives 750 ms, and 0.0004 rounds to 0 and becomes
    // 1.
    const int ms = qMax(1, int(std::lround(m.wheelTurnSeconds * 1000)));
    for (QPropertyAnimation *a : m_wheelAnims) {
        if (a->duration() != ms)
            a->setDuration(ms);
    }
    // Only stopped animations are started, so a running turn is not restarted from 0 on each
    // sample.
    for (QPropertyAnimation *a : m_wheelAnims) {
        if (a->state() != QAbstractAnimation::Running)
            a->start();
    }
}

void TruckView::stopWheels()
{
    // The null check covers showWaiting's call during buildScene, before the animations exist.
    for (QPropertyAnimation *a : m_wheelAnims) {
        if (a && a->state() != QAbstractAnimation::Stopped)
            a->stop();
    }
}

QString TruckView::bannerText() const { return m_bannerText->text(); }
QColor TruckView::bannerColor() const { return m_banner->color(); }

QString TruckView::labelText(const QString &name) const
{
    // Searches the scene's children by object name; an unknown name gives an empty string.
    auto *label = m_scene->findChild<CraneLabelItem *>(name);
    return label ? label->text() : QString();
}

bool TruckView::bodyRaised() const { return m_bodyUp->isVisible() && !m_bodyDown->isVisible(); }
QString TruckView::lepPicture() const { return m_glyphLep->picture(); }
QString TruckView::sfPicture() const { return m_glyphSf->picture(); }

// True only when all three animations run.
bool TruckView::wheelsRunning() const
{
    for (QPropertyAnimation *a : m_wheelAnims) {
        if (a->state() != QAbstractAnimation::Running)
            return false;
    }
    return true;
}

// Reads the first wheel, since ShowZktState gives all three the same duration.
int TruckView::wheelTurnMs() const { return m_wheelAnims[0]->duration(); }

} // namespace vnt
