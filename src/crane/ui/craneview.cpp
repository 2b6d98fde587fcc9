#include "crane/ui/craneview.h"

#include "crane/cranepicture.h"
#include "crane/tables.h"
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

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// Scene layout, in scene units. The scene is fitted to the widget keeping its aspect; the layout
// is chosen by the widget's shape: "wide" puts the top view, the dial and the lamps to the right
// of the side view, "tall" puts them under it. Whatever height or width the widget has beyond the
// layout's own goes to the side view, so no empty bands are left around the picture.
constexpr QSizeF kTopPanelSize(190, 210);
constexpr QSizeF kDialPanelSize(190, 210);
constexpr QSizeF kLampPanelSize(408, 448);
constexpr double kLampCol1 = 22, kLampCol2 = 270, kLampCol3 = 350; // lamp columns in their panel
constexpr double kMargin = 12;
// The smallest text of the picture, in scene units: at the smallest view scale the window allows
// on a 1024 x 768 screen (9/16) it is still 9 pixels high.
constexpr int kMinFont = 16;
constexpr double kGap = 8;
constexpr double kBannerHeight = 52;
constexpr double kBodyTop = kMargin + kBannerHeight + 10;
constexpr QSizeF kWideSize(1000, 750);
constexpr QSizeF kTallSize(600, 1000);
constexpr double kTallSideHeight = kTallSize.height() - kBodyTop - kGap - kLampPanelSize.height() - kMargin;
constexpr double kGroundBand = 38; // ground under the ground line, inside the side panel

// Side view drawing units (the chassis picture: ground at y = 120, boom foot at (250, 20)).
constexpr double kSideScale = 0.95; // the largest; a small side view draws the crane smaller
// What the side view must hold, in drawing units: from the longest boom's hook at 0° (left) to
// the truck's end, and from the longest boom's head at 75° to the ground.
constexpr double kSideNeedWidth = 600;
constexpr double kSideNeedHeight = 560;
constexpr double kChassisWidth = 320;
constexpr QPointF kCylinderBase(224, 60);   // lift cylinder foot on the superstructure
constexpr QPointF kCylinderOnBoom(-79, 7);  // lift cylinder eye under the boom (boom units)
constexpr double kBoomLabelDistance = 120; // from the foot along the boom

// Top view: slew centre of the chassis picture and of the turning superstructure (75 % of width).
constexpr double kTopScale = 0.45;
constexpr QPointF kTopCentre(116, 96); // in the top view panel
constexpr QPointF kTopChassisCentre(240, 60);
constexpr QPointF kTopUpperCentre(150, 20);

// Dial: centre of the face; the needle turns about its bottom centre.
constexpr double kDialScale = 0.8;
constexpr QPointF kDialCentre(95, 93); // in the dial panel
constexpr QPointF kDialFaceCentre(110, 110);
constexpr QPointF kNeedlePivot(5, 90);

const QColor kPanelBorder(0xB8, 0xC2, 0xCC);
const QColor kPanelFill(0xF4, 0xF7, 0xFA);
const QColor kPlate(255, 255, 255, 225);
const QColor kLampNeutral(0xDC, 0xE0, 0xE4); // no sample yet: neither on nor off

QFont uiFont(qreal pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixelSize));
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// A panel: a root item at the panel's top left corner whose children use panel coordinates, with
// a rounded, bordered background of the given size.
struct Panel
{
    QGraphicsRectItem *root = nullptr;
    QGraphicsPathItem *shape = nullptr;

    void resize(const QSizeF &size)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
        shape->setPath(path);
        root->setRect(QRectF(QPointF(0, 0), size));
    }
};

Panel makePanel(QGraphicsScene *scene, const QSizeF &size)
{
    Panel p;
    p.root = new QGraphicsRectItem();
    p.root->setPen(Qt::NoPen);
    p.root->setBrush(Qt::NoBrush);
    scene->addItem(p.root);
    p.shape = new QGraphicsPathItem(p.root);
    p.shape->setPen(QPen(kPanelBorder, 1.2));
    p.shape->setBrush(kPanelFill);
    p.shape->setZValue(-10);
    p.resize(size);
    return p;
}

// The graphics view of the crane picture; the CraneView fits the scene to it.
class CraneGraphicsView : public QGraphicsView
{
public:
    CraneGraphicsView(QGraphicsScene *scene, CraneView *owner) : QGraphicsView(scene), m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QGraphicsView::resizeEvent(e);
        m_owner->relayout();
    }

private:
    CraneView *m_owner;
};

} // namespace

CraneView::CraneView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Layout_CRANE"));
    m_scene = new QGraphicsScene(this);
    m_scene->setObjectName(QStringLiteral("Scene_CRANE"));
    m_scene->setSceneRect(QRectF(QPointF(0, 0), kWideSize));
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex); // few items, many of them move

    m_view = new CraneGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("View_CRANE"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_view->setBackgroundBrush(QColor(0xE6, 0xEB, 0xF0));
    m_view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    m_view->setMinimumSize(200, 150);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    buildScene();
    relayout();
}

CraneView::~CraneView() = default;

QSvgRenderer *CraneView::renderer(const QString &name)
{
    auto it = m_renderers.find(name);
    if (it != m_renderers.end())
        return it.value();
    auto *r = new QSvgRenderer(QStringLiteral(":/images/%1.svg").arg(name), this);
    m_renderers.insert(name, r);
    return r;
}

void CraneView::buildScene()
{
    // Status banner across the top.
    m_banner = new CraneRoundRectItem(QStringLiteral("RoundRect_ERR"), QRectF(0, 0, kWideSize.width() - 2 * kMargin, kBannerHeight),
                                      14, nullptr, m_scene);
    m_scene->addItem(m_banner);
    m_banner->setPos(kMargin, 10);
    m_banner->setColor(kColorSilver);
    m_banner->setAcceptedMouseButtons(Qt::LeftButton);
    connect(m_banner, &CraneRoundRectItem::doubleClicked, this, &CraneView::bannerDoubleClicked);
    m_labelErr = new CraneLabelItem(QStringLiteral("Label_ERR"), uiFont(24, true), Qt::AlignCenter, m_banner, m_scene);
    m_labelErr->setPos((kWideSize.width() - 2 * kMargin) / 2, kBannerHeight / 2);
    m_labelErr->setColor(Qt::white);
    m_labelErr->setText(QStringLiteral("ОЖИДАНИЕ ДАННЫХ")); // until the first sample is drawn
    m_sampleBannerText = m_labelErr->text();
    m_sampleBannerColor = kColorSilver;
    m_labelErr->setAcceptedMouseButtons(Qt::NoButton);

    buildSideView();
    buildTopView();
    buildDial();
    buildLamps();

    // The grey veils of a stale picture, one over each panel (sized in relayout()).
    for (QGraphicsItem *parent : {static_cast<QGraphicsItem *>(m_sideRoot), static_cast<QGraphicsItem *>(m_topRoot),
                                  static_cast<QGraphicsItem *>(m_dialRoot), static_cast<QGraphicsItem *>(m_lampRoot)}) {
        auto *veil = new QGraphicsPathItem(parent);
        veil->setPen(Qt::NoPen);
        veil->setBrush(QColor(0xB4, 0xB8, 0xBC, 150));
        veil->setZValue(50);
        veil->setVisible(false);
        veil->setAcceptedMouseButtons(Qt::NoButton);
        m_veils.append(veil);
    }
    showWaiting();
}

void CraneView::buildSideView()
{
    m_sideRoot = new QGraphicsRectItem();
    m_sideRoot->setPen(Qt::NoPen);
    m_scene->addItem(m_sideRoot);
    m_sideRoot->setZValue(-1);
    m_sideSky = new QGraphicsPathItem(m_sideRoot);
    m_sideSky->setPen(QPen(kPanelBorder, 1.2));
    m_sideSky->setZValue(-9);
    m_sideGround = new QGraphicsRectItem(m_sideRoot);
    m_sideGround->setPen(Qt::NoPen);
    m_sideGround->setBrush(QColor(0xB9, 0xA7, 0x8A));
    m_sideGround->setZValue(-8);
    m_sideGroundLine = new QGraphicsLineItem(m_sideRoot);
    m_sideGroundLine->setPen(QPen(QColor(0x6E, 0x5B, 0x40), 2));
    m_sideGroundLine->setZValue(-8);

    // Everything of the crane lives in one group scaled from drawing units.
    auto *group = new QGraphicsRectItem(QRectF(), m_sideRoot);
    group->setPen(Qt::NoPen);
    m_sideGroup = group;
    const qreal inv = 1.0 / kSideScale; // labels inside the group keep scene-sized fonts

    auto *chassis = makeSvgItem(QString(), renderer(QStringLiteral("crane_side_chassis")), group, nullptr);
    chassis->setZValue(0);
    m_chassis = chassis;

    m_cylinder = new CraneCylinderItem(group);
    m_cylinder->setZValue(1);

    m_boom = new CraneBoomItem(QStringLiteral("Layout_BOOM"), CranePicture::kShortestBoomDrawn, group, m_scene);
    m_boom->setZValue(2);
    m_boom->setPos(CranePicture::kFoot); // turns about its foot

    // Rope from the boom head; turned back by the boom angle so it hangs straight down.
    m_rope = new CraneRopeItem(QStringLiteral("Image_KANAT"), m_boom, m_scene);
    // In front of the boom: at steep angles the rope runs along it and the hook stays visible.
    m_hook = makeSvgItem(QStringLiteral("Image_Hook"), renderer(QStringLiteral("crane_hook")), m_rope, m_scene);
    // The load under the hook.
    m_labelQ = new CraneLabelItem(QStringLiteral("Label_Q"), uiFont(17, true), Qt::AlignHCenter | Qt::AlignTop,
                                  m_hook, m_scene);
    m_labelQ->setScale(inv);
    m_labelQ->setPos(CranePicture::kHookWidth / 2, CranePicture::kHookHeight + 1);
    m_labelQ->setPlate(kPlate, QColor(0x9A, 0x73, 0x00), 4);

    // The radius line runs along the ground from the hook to the slew axis.
    m_radius = new CraneRadiusItem(QStringLiteral("Layout_R"), group, m_scene);
    m_radius->setZValue(3);
    m_labelR = new CraneLabelItem(QStringLiteral("Label_R"), uiFont(kMinFont), Qt::AlignHCenter | Qt::AlignTop, m_radius,
                                  m_scene);
    m_labelR->setScale(inv);
    m_labelR->setColor(QColor(0x1E, 0x5A, 0xA8));
    m_labelR->setPlate(kPlate, Qt::transparent, 2);

    // Boom length trend arrows (never both shown), on the upper side of the boom near its head,
    // clear of Label_L.
    m_arrowL = makeSvgItem(QStringLiteral("Image_Arr_L"), renderer(QStringLiteral("crane_arrow_l")), m_boom, m_scene);
    m_arrowR = makeSvgItem(QStringLiteral("Image_Arr_R"), renderer(QStringLiteral("crane_arrow_r")), m_boom, m_scene);
    m_arrowL->setVisible(false);
    m_arrowR->setVisible(false);

    m_labelL = new CraneLabelItem(QStringLiteral("Label_L"), uiFont(16, true), Qt::AlignCenter, group, m_scene);
    m_labelL->setScale(inv);
    m_labelL->setZValue(6);
    m_labelL->setPlate(kPlate, QColor(0x9A, 0x73, 0x00), 4);

    // Load chart / N and the pressure on a dark plate in the top left corner, under the date:
    // on the truck deck they covered the cab and were too small to read on a small screen.
    m_plate = new QGraphicsRectItem(QRectF(0, 0, 150, 2 * kMinFont + 14), m_sideRoot);
    m_plate->setPen(QPen(QColor(0x20, 0x24, 0x2A), 0.8));
    m_plate->setBrush(QColor(0x2E, 0x33, 0x38));
    m_plate->setZValue(8);
    m_plate->setToolTip(QStringLiteral("Номер грузовой характеристики, N и давление"));
    m_labelNGH = new CraneLabelItem(QStringLiteral("Label_N_GH"), uiFont(kMinFont, true), Qt::AlignLeft | Qt::AlignTop,
                                    m_plate, m_scene);
    m_labelNGH->setPos(6, 4);
    m_labelNGH->setColor(QColor(0xFF, 0xD4, 0x5E));
    m_labelP = new CraneLabelItem(QStringLiteral("Label_P"), uiFont(kMinFont, true), Qt::AlignLeft | Qt::AlignTop,
                                  m_plate, m_scene);
    m_labelP->setPos(6, kMinFont + 9);
    m_labelP->setColor(Qt::white);

    m_labelDate = new CraneLabelItem(QStringLiteral("Label_DataTime"), uiFont(17), Qt::AlignLeft | Qt::AlignTop,
                                     m_sideRoot, m_scene);
    m_labelDate->setPos(14, 12);
    m_labelDate->setZValue(8);

    // Map button in the top right corner of the side view (hidden until a source has positions).
    m_mapButton = new CraneRoundRectItem(QStringLiteral("Rectangle_Map"), QRectF(0, 0, 50, 50), 8, m_sideRoot, m_scene);
    m_mapButton->setColor(Qt::white);
    m_mapButton->setBorder(kPanelBorder, 1.5);
    m_mapButton->setClickable(true);
    m_mapButton->setZValue(8);
    m_mapButton->setToolTip(QStringLiteral("Карта / графики"));
    connect(m_mapButton, &CraneRoundRectItem::clicked, this, &CraneView::mapClicked);
    m_mapGlyph = new CraneGlyphItem(QStringLiteral("Glyph_Map"), m_mapButton, m_scene);
    m_mapGlyph->setPos(5, 5);
    setMapShown(false);
    m_mapButton->setVisible(false);

    // Busy picture for the report downloads: hidden and still at start.
    m_busy = makeSvgItem(QStringLiteral("Layout_LoadAnim"), renderer(QStringLiteral("crane_busy")), m_sideRoot, m_scene);
    m_busy->setTransformOriginPoint(32, 32);
    m_busy->setScale(1.4);
    m_busy->setZValue(9);
    m_busy->setVisible(false);
    m_busyAnim = new QPropertyAnimation(m_busy, "rotation", this);
    m_busyAnim->setStartValue(0.0);
    m_busyAnim->setEndValue(360.0);
    m_busyAnim->setDuration(1200);
    m_busyAnim->setLoopCount(-1);

    // Initial pose: boom at rest.
    m_rope->setHeight(32);
    m_radius->setWidth(220);
    placeSidePicture();
}

void CraneView::resizeSideView(const QSizeF &size)
{
    const QRectF r(QPointF(0, 0), size);
    const double groundY = size.height() - kGroundBand;
    QLinearGradient sky(0, 0, 0, groundY);
    sky.setColorAt(0, QColor(0xDD, 0xEB, 0xF7));
    sky.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    QPainterPath skyPath;
    skyPath.addRoundedRect(r, 10, 10);
    m_sideSky->setPath(skyPath);
    m_sideSky->setBrush(sky);
    m_sideRoot->setRect(r);
    m_sideGround->setRect(QRectF(1, groundY, size.width() - 2, kGroundBand - 9));
    m_sideGroundLine->setLine(QLineF(1, groundY, size.width() - 1, groundY));
    // The crane as large as the view lets the longest boom fit at every angle.
    const double scale = std::clamp(std::min((size.width() - 16) / kSideNeedWidth,
                                             (groundY - 44) / kSideNeedHeight),
                                    0.3, kSideScale);
    if (scale != m_sideScale) {
        m_sideScale = scale;
        m_sideGroup->setScale(scale);
        for (CraneLabelItem *label : {m_labelQ, m_labelR, m_labelL})
            label->setScale(1.0 / scale);
    }
    // The truck stands at the right; the boom reaches out to the left over the free ground.
    m_sideGroup->setPos(size.width() - 8 - kChassisWidth * scale, groundY - CranePicture::kGroundY * scale);
    m_mapButton->setPos(size.width() - 62, 10);
    m_busy->setPos(size.width() / 2 - 32, 150);
    m_sideSize = size;
    placeSideLabels();
}

void CraneView::buildTopView()
{
    m_topRoot = makePanel(m_scene, kTopPanelSize).root;
    auto *chassis = makeSvgItem(QString(), renderer(QStringLiteral("crane_top_chassis")), m_topRoot, nullptr);
    chassis->setScale(kTopScale);
    chassis->setPos(kTopCentre - kTopChassisCentre * kTopScale);

    m_topUpper = makeSvgItem(QStringLiteral("Image_BOOM_Top"), renderer(QStringLiteral("crane_top_upper")), m_topRoot,
                             m_scene);
    m_topUpper->setTransformOriginPoint(kTopUpperCentre); // 75 % of the width: the slew centre
    m_topUpper->setScale(kTopScale);
    m_topUpper->setPos(kTopCentre - kTopUpperCentre);
    m_topUpper->setRotation(360);

    m_labelG = new CraneLabelItem(QStringLiteral("Label_G"), uiFont(18, true), Qt::AlignHCenter | Qt::AlignBottom,
                                  m_topRoot, m_scene);
    m_labelG->setPos(kTopPanelSize.width() / 2, kTopPanelSize.height() - 8);
}

void CraneView::buildDial()
{
    m_dialRoot = makePanel(m_scene, kDialPanelSize).root;
    auto *face = makeSvgItem(QString(), renderer(QStringLiteral("crane_dial")), m_dialRoot, nullptr);
    face->setTransformOriginPoint(kDialFaceCentre);
    face->setScale(kDialScale);
    face->setPos(kDialCentre - kDialFaceCentre);

    m_needle = makeSvgItem(QStringLiteral("Image_M"), renderer(QStringLiteral("crane_needle")), m_dialRoot, m_scene);
    m_needle->setTransformOriginPoint(kNeedlePivot); // bottom centre
    m_needle->setScale(kDialScale);
    m_needle->setPos(kDialCentre - kNeedlePivot);
    m_needle->setRotation(-180);
    m_needle->setZValue(2);
    auto *hub = new QGraphicsEllipseItem(QRectF(kDialCentre - QPointF(8, 8), QSizeF(16, 16)), m_dialRoot);
    hub->setPen(QPen(QColor(0x20, 0x24, 0x2A), 1));
    hub->setBrush(QColor(0x4A, 0x50, 0x57));
    hub->setZValue(3);

    m_labelM = new CraneLabelItem(QStringLiteral("Label_M"), uiFont(23, true), Qt::AlignHCenter | Qt::AlignVCenter,
                                  m_dialRoot, m_scene);
    m_labelM->setPos(kDialCentre.x() + 40, kDialCentre.y() + 30);
}

QStringList CraneView::inputCaptions(InputCaptions captions)
{
    if (captions == InputCaptions::Og2C)
        return {QStringLiteral("D1 / Поворот влево"),    QStringLiteral("D2 / Выдвижение стрелы"),
                QStringLiteral("D3 / Поворот вправо"),   QStringLiteral("D4 / Втягивание стрелы"),
                QStringLiteral("D5 / Подъем стрелы"),    QStringLiteral("D6 / Опускание груза"),
                QStringLiteral("D7 / Опускание стрелы"), QStringLiteral("D8 / Подъем груза")};
    return {QStringLiteral("D1 / Подъем крюка"),     QStringLiteral("D2 / Опускание крюка"),
            QStringLiteral("D3 / Поворот влево"),    QStringLiteral("D4 / Поворот вправо"),
            QStringLiteral("D5 / Опускание стрелы"), QStringLiteral("D6 / Подъем стрелы"),
            QStringLiteral("D7 / Выдвижен. стрелы"), QStringLiteral("D8 / Втягивание стрелы")};
}

void CraneView::buildLamps()
{
    const Panel lampPanel = makePanel(m_scene, kLampPanelSize);
    m_lampRoot = lampPanel.root;
    m_lampShape = lampPanel.shape;
    const qreal titleY = 12;
    const qreal col1 = kLampCol1;
    const qreal col2 = kLampCol2;
    const qreal col3 = kLampCol3;
    const QFont titleFont = uiFont(kMinFont, true);
    const QFont captionFont = uiFont(16);

    const struct
    {
        const char *name;
        const char *text;
        qreal x;
    } titles[] = {{"Label_TitleInputs1", "Входы/Рукоятки:", col1 - 12},
                  {"Label_TitleInputs2", "Входы:", col2 - 12},
                  {"Label_TitleRelays", "Реле:", col3 - 12}};
    for (const auto &t : titles) {
        auto *title = new CraneLabelItem(QString::fromLatin1(t.name), titleFont, Qt::AlignLeft | Qt::AlignTop,
                                         m_lampRoot, m_scene);
        title->setText(QString::fromUtf8(t.text));
        title->setPos(t.x, titleY);
    }
    auto *rule = new QGraphicsLineItem(QLineF(12, titleY + 30, kLampPanelSize.width() - 12, titleY + 30), m_lampRoot);
    rule->setPen(QPen(kPanelBorder, 1));
    rule->setZValue(-5);

    const QStringList captions = inputCaptions(InputCaptions::Lir);
    const qreal radius = 11;
    const QString onOff = QStringLiteral("%1\nзеленый — включено, %2 — выключено");
    for (int k = 0; k < 8; ++k) {
        m_lampsR[k] = new CraneLampItem(QStringLiteral("Circle_R%1").arg(k + 1), radius, m_lampRoot, m_scene);
        m_lampsD[k] = new CraneLampItem(QStringLiteral("Circle_D%1").arg(k + 9), radius, m_lampRoot, m_scene);
        m_lampsK[k] = new CraneLampItem(QStringLiteral("Circle_K%1").arg(k + 1), radius, m_lampRoot, m_scene);
        m_lampsR[k]->setColor(kColorRed);
        m_lampsD[k]->setColor(kColorSilver);
        m_lampsK[k]->setColor(kColorRed);
        m_lampsD[k]->setToolTip(onOff.arg(QStringLiteral("Вход D%1").arg(k + 9), QStringLiteral("серый")));
        m_lampsK[k]->setToolTip(onOff.arg(QStringLiteral("Реле K%1").arg(k + 1), QStringLiteral("красный")));

        m_inputLabels[k] = new CraneLabelItem(QStringLiteral("Label_D%1").arg(k + 1), captionFont,
                                              Qt::AlignLeft | Qt::AlignVCenter, m_lampRoot, m_scene);
        m_inputLabels[k]->setText(captions.at(k));
        m_lampsR[k]->setToolTip(onOff.arg(captions.at(k), QStringLiteral("красный")));

        auto *d = new CraneLabelItem(QStringLiteral("Caption_D%1").arg(k + 9), captionFont,
                                     Qt::AlignLeft | Qt::AlignVCenter, m_lampRoot, m_scene);
        d->setText(QStringLiteral("D%1").arg(k + 9));
        auto *r = new CraneLabelItem(QStringLiteral("Caption_K%1").arg(k + 1), captionFont,
                                     Qt::AlignLeft | Qt::AlignVCenter, m_lampRoot, m_scene);
        r->setText(QStringLiteral("K%1").arg(k + 1));
        m_lampCaptions[k][0] = d;
        m_lampCaptions[k][1] = r;
    }

    // What the colours mean.
    const struct
    {
        QColor color;
        const char *text;
    } legend[] = {{kColorGreen, "включено"}, {kColorRed, "выключено"}, {kColorSilver, "выкл. D9–D16"}};
    qreal x = 16;
    const QFont legendFont = uiFont(kMinFont);
    for (const auto &l : legend) {
        auto *lamp = new CraneLampItem(QString(), 7, m_lampRoot, nullptr);
        lamp->setColor(l.color);
        auto *text = new CraneLabelItem(QString(), legendFont, Qt::AlignLeft | Qt::AlignVCenter, m_lampRoot, nullptr);
        text->setText(QString::fromUtf8(l.text));
        text->setColor(QColor(0x50, 0x55, 0x5E));
        m_legend.append({lamp, text, x});
        x += 7 + 6 + text->textSize().width() + 16;
    }
    m_legendRule = new QGraphicsLineItem(m_lampRoot);
    m_legendRule->setPen(QPen(kPanelBorder, 1));
    resizeLamps(kLampPanelSize.height());
}

void CraneView::resizeLamps(double height)
{
    // Rows share the panel's height between the titles and the legend.
    const qreal firstRow = 62;
    const qreal legendY = height - 16;
    const qreal rowStep = std::max<qreal>(30, (legendY - 34 - firstRow) / 7);
    const qreal col1 = kLampCol1, col2 = kLampCol2, col3 = kLampCol3, radius = 11;
    for (int k = 0; k < 8; ++k) {
        const qreal y = firstRow + k * rowStep;
        m_lampsR[k]->setPos(col1, y);
        m_lampsD[k]->setPos(col2, y);
        m_lampsK[k]->setPos(col3, y);
        m_inputLabels[k]->setPos(col1 + radius + 8, y);
        m_lampCaptions[k][0]->setPos(col2 + radius + 8, y);
        m_lampCaptions[k][1]->setPos(col3 + radius + 8, y);
    }
    for (const LegendEntry &l : std::as_const(m_legend)) {
        l.lamp->setPos(l.x + 7, legendY);
        l.text->setPos(l.x + 7 + 12, legendY);
    }
    m_legendRule->setLine(QLineF(12, legendY - 16, kLampPanelSize.width() - 12, legendY - 16));
    m_lampPanelHeight = height;
}

void CraneView::setInputCaptions(InputCaptions captions)
{
    const QStringList texts = inputCaptions(captions);
    for (int k = 0; k < 8; ++k) {
        m_inputLabels[k]->setText(texts.at(k));
        m_lampsR[k]->setToolTip(QStringLiteral("%1\nзеленый — включено, красный — выключено").arg(texts.at(k)));
    }
}

void CraneView::placeSidePicture()
{
    const CranePicture pic = cranePicture(m_boom->rotation(), m_lengthM, m_rope->height());
    m_boom->setLength(pic.boomLength);
    m_rope->setPos(m_boom->head());
    m_rope->setDrawnLength(pic.rope);
    m_hook->setPos(-CranePicture::kHookWidth / 2, pic.rope);
    m_arrowL->setPos(m_boom->head() + QPointF(12, -22));
    m_arrowR->setPos(m_boom->head() + QPointF(12, -22));
    m_cylinder->setEnds(kCylinderBase, m_boom->mapToParent(kCylinderOnBoom));
    // The radius line: from the hook (its left end) to the slew axis.
    m_radius->setPos(pic.radius.p2());
    m_radius->setDrawnLength(pic.radius.p1().x() - pic.radius.p2().x());
    m_labelR->setPos(m_radius->drawnLength() / 2, 3);
}

QRectF CraneView::hookRect() const
{
    return m_hook->sceneBoundingRect();
}

QPointF CraneView::boomHead() const
{
    return m_boom->mapToScene(m_boom->head());
}

double CraneView::radiusLineLength() const
{
    return m_radius->drawnLength() * m_sideScale;
}

double CraneView::truckTopUnder(double x1, double x2) const
{
    const double a = m_sideGroup->mapFromScene(QPointF(x1, 0)).x();
    const double b = m_sideGroup->mapFromScene(QPointF(x2, 0)).x();
    return m_sideGroup->mapToScene(QPointF(a, truckTop(std::min(a, b), std::max(a, b)))).y();
}

double CraneView::slewAxisX() const
{
    return m_sideGroup->mapToScene(QPointF(CranePicture::kSlewAxisX, 0)).x();
}

bool CraneView::labelClear(const CraneLabelItem *label, bool avoidHook) const
{
    // Inside the side view above the ground, and clear of the crane and of the other texts.
    const QRectF r = label->sceneBoundingRect();
    const QRectF side = m_sideRoot->sceneBoundingRect();
    const double groundY = m_sideRoot->mapToScene(QPointF(0, m_sideSize.height() - kGroundBand)).y();
    if (r.left() < side.left() + 2 || r.right() > side.right() - 2 || r.top() < side.top() + 2 || r.bottom() > groundY)
        return false;
    QPainterPath box;
    box.addRect(r);
    for (const QGraphicsItem *part : {static_cast<const QGraphicsItem *>(m_boom),
                                      static_cast<const QGraphicsItem *>(m_cylinder)}) {
        if (part->collidesWithPath(part->mapFromScene(box), Qt::IntersectsItemShape))
            return false;
    }
    QList<QRectF> rects = {m_chassis->sceneBoundingRect(), m_plate->sceneBoundingRect(),
                           m_labelDate->sceneBoundingRect()};
    if (m_mapButton->isVisible())
        rects << m_mapButton->sceneBoundingRect();
    if (avoidHook) {
        rects << m_hook->sceneBoundingRect() << m_rope->sceneBoundingRect() << m_labelQ->sceneBoundingRect();
    }
    for (const QRectF &o : std::as_const(rects)) {
        if (o.intersects(r))
            return false;
    }
    return true;
}

void CraneView::placeSideLabels()
{
    if (m_sideScale <= 0)
        return;
    // The plate of the load chart, N and the pressure: under the date, as wide as its texts.
    const double plateW = std::max(m_labelNGH->textSize().width(), m_labelP->textSize().width()) + 14;
    m_plate->setRect(QRectF(0, 0, std::max(60.0, plateW), 2 * kMinFont + 16));
    m_plate->setPos(14, 12 + m_labelDate->textSize().height() + 6);

    // The load beside the hook: under it, else on the side away from the truck, else the other.
    struct QSpot
    {
        QPointF pos;
        Qt::Alignment anchor;
    };
    const double gap = 7 / m_sideScale; // clear of the hook's outline, in the hook's units
    const QSpot qSpots[] = {
        {QPointF(CranePicture::kHookWidth / 2, CranePicture::kHookHeight + gap), Qt::AlignHCenter | Qt::AlignTop},
        {QPointF(-gap, CranePicture::kHookHeight / 2), Qt::AlignRight | Qt::AlignVCenter},
        {QPointF(CranePicture::kHookWidth + gap, CranePicture::kHookHeight / 2), Qt::AlignLeft | Qt::AlignVCenter},
    };
    bool placed = false;
    for (const QSpot &spot : qSpots) {
        m_labelQ->setAnchor(spot.anchor);
        m_labelQ->setPos(spot.pos);
        if (labelClear(m_labelQ, false)) {
            placed = true;
            break;
        }
    }
    if (!placed) {
        m_labelQ->setAnchor(qSpots[1].anchor);
        m_labelQ->setPos(qSpots[1].pos);
    }
    placeBoomLabel(m_boom->rotation());
}

void CraneView::placeBoomLabel(double angleDeg)
{
    // The length label beside the boom, on whichever side and at whichever point along it
    // leaves it clear of the boom, the rope, the hook, the load and the other texts.
    m_lastLabelAngle = angleDeg;
    if (m_sideScale <= 0)
        return;
    const double rad = angleDeg * M_PI / 180.0;
    const QPointF along(-std::cos(rad), -std::sin(rad));
    const QPointF normal(std::sin(rad), -std::cos(rad));
    const QSizeF size = m_labelL->textSize() / m_sideScale;
    const double length = m_boom->length();
    const QPointF first = CranePicture::kFoot + along * std::min(kBoomLabelDistance, length * 0.6);
    for (const double lift : {0.0, 1.0, 2.0}) { // further out: a short boom lying on the truck
        for (const double share : {0.0, 0.5, 0.35, 0.7, 0.2, 0.85}) {
            const QPointF mid = share == 0.0 ? first : CranePicture::kFoot + along * (length * share);
            for (const double side : {1.0, -1.0}) {
                const QPointF n = normal * side;
                const double half =
                    std::fabs(n.x()) * (size.width() / 2 + 4) + std::fabs(n.y()) * (size.height() / 2 + 2);
                m_labelL->setPos(mid + n * (9 + 5 + half + lift * (size.height() + 8)));
                if (labelClear(m_labelL, true))
                    return;
            }
        }
    }
    // A steep boom in a small view: left of the rope, from the head down.
    const QRectF hook = m_hook->sceneBoundingRect().united(m_labelQ->sceneBoundingRect());
    const QPointF headScene = m_boom->mapToScene(m_boom->head());
    const QSizeF box0 = m_labelL->textSize() + QSizeF(12, 8);
    for (int k = 0; k < 8; ++k) {
        const QPointF centre(std::min(headScene.x(), hook.left()) - 8 - box0.width() / 2,
                             headScene.y() + box0.height() * (0.5 + 1.2 * k));
        m_labelL->setPos(m_labelL->parentItem()->mapFromScene(centre));
        if (labelClear(m_labelL, true))
            return;
    }
    // Nowhere clear (a tiny view): the first place, kept inside the side view.
    const double half = std::fabs(normal.x()) * (size.width() / 2 + 4) + std::fabs(normal.y()) * (size.height() / 2 + 2);
    QPointF centre = m_sideGroup->mapToParent(first + normal * (9 + 5 + half));
    const QSizeF box = m_labelL->textSize() + QSizeF(12, 8);
    const QRectF room = QRectF(QPointF(0, 0), m_sideSize)
                            .adjusted(box.width() / 2 + 4, box.height() / 2 + 4, -box.width() / 2 - 4,
                                      -box.height() / 2 - 4);
    if (room.isValid())
        centre = QPointF(std::clamp(centre.x(), room.left(), room.right()),
                         std::clamp(centre.y(), room.top(), room.bottom()));
    m_labelL->setPos(m_sideGroup->mapFromParent(centre));
}

void CraneView::ShowCraneState(const CraneState &state, const CraneViewContext &ctx)
{
    // 1. Boom angle (clamped) and the rope turned back so it hangs straight down; the boom
    //    telescopes with its length.
    const double a = boomDrawAngle(state.AL);
    const RopeGeometry g = ropeGeometry(state.AL);
    const double lengthM = state.L / 100.0;
    if (m_boom->rotation() != a || m_lengthM != lengthM || m_rope->height() != g.ropeHeight
        || m_radius->width() != g.radiusWidth) {
        m_boom->setRotation(a);
        m_rope->setRotation(-a);
        m_lengthM = lengthM;
        // 2. Rope length and radius line width of the rule; the picture draws them to scale.
        m_rope->setHeight(g.ropeHeight);
        m_radius->setWidth(g.radiusWidth);
        placeSidePicture();
        m_poseChanged = true; // the hook moved: the load label looks for room again
    }

    // 3. Slew, 4. moment needle.
    const double slew = slewDrawAngle(state.G);
    if (m_topUpper->rotation() != slew)
        m_topUpper->setRotation(slew);
    const double needle = needleDrawAngle(state.M);
    if (m_needle->rotation() != needle)
        m_needle->setRotation(needle);

    // 5. Boom length trend arrows.
    const BoomArrows arrows = boomArrows(ctx.chartWindow, ctx.currentFrame);
    m_arrowL->setVisible(arrows.extending);
    m_arrowR->setVisible(arrows.retracting);

    // 6. Texts (setters skip unchanged ones).
    const CraneTexts t = craneTexts(state);
    m_labelG->setText(t.G);
    m_labelM->setText(t.M);
    const QSizeF oldL = m_labelL->textSize();
    const QSizeF oldQ = m_labelQ->textSize();
    const QSizeF oldPlate = m_labelNGH->textSize().expandedTo(m_labelP->textSize());
    m_labelL->setText(t.L);
    m_labelQ->setText(t.Q);
    m_labelR->setText(t.R);
    m_labelP->setText(t.P);
    m_labelNGH->setText(t.N_GH);
    if (m_labelQ->textSize() != oldQ || m_labelNGH->textSize().expandedTo(m_labelP->textSize()) != oldPlate
        || m_poseChanged)
        placeSideLabels();
    else if (m_labelL->textSize() != oldL || m_lastLabelAngle != a)
        placeBoomLabel(a);
    m_poseChanged = false;

    // 7. Date and time.
    m_labelDate->setText(dateTimeText(state, ctx.liveTerminalMode));

    // 8. Lamps.
    for (int k = 0; k < 8; ++k) {
        const uint8_t bit = uint8_t(1u << k);
        m_lampSample[0][k] = (state.DV_lo & bit) ? kColorGreen : kColorRed;
        m_lampSample[1][k] = (state.DV_hi & bit) ? kColorGreen : kColorSilver;
        m_lampSample[2][k] = (state.VR_hi & bit) ? kColorGreen : kColorRed;
    }

    // 9. Banner; an error code without a table line leaves it as it was.
    if (const auto banner = bannerFor(state.ERR, state.KOC_hi, ctx.errorTable, ctx.analysisFileKind)) {
        m_sampleBannerText = banner->text;
        m_sampleBannerColor = banner->color;
    }
    setStale(false);
}

void CraneView::setStale(bool stale, const QString &text)
{
    m_noData = stale;
    m_labelErr->setText(stale ? text : m_sampleBannerText);
    m_banner->setColor(stale ? kColorGrey : m_sampleBannerColor);
    for (int k = 0; k < 8; ++k) {
        m_lampsR[k]->setColor(stale ? kColorGrey : m_lampSample[0][k]);
        m_lampsD[k]->setColor(stale ? kColorGrey : m_lampSample[1][k]);
        m_lampsK[k]->setColor(stale ? kColorGrey : m_lampSample[2][k]);
    }
    for (QGraphicsItem *veil : std::as_const(m_veils))
        veil->setVisible(stale);
}

void CraneView::showWaiting()
{
    m_sampleBannerText = QStringLiteral("ОЖИДАНИЕ ДАННЫХ");
    m_sampleBannerColor = kColorSilver;
    for (auto &row : m_lampSample)
        std::fill(std::begin(row), std::end(row), kLampNeutral);
    m_needle->setRotation(needleDrawAngle(0));
    m_topUpper->setRotation(360);
    setBoomArrowsVisible(false);
    const QString none = QStringLiteral("—");
    m_labelM->setText(none);
    m_labelG->setText(none + QStringLiteral(" град"));
    m_labelQ->setText(none + QStringLiteral(" т"));
    m_labelR->setText(none + QStringLiteral(" м"));
    m_labelP->setText(none + QStringLiteral(" кгс"));
    m_labelNGH->setText(QStringLiteral("P-—  N: —"));
    m_labelL->setText(none + QStringLiteral(" м (") + none + QStringLiteral(" град)"));
    m_labelDate->setText(QString());
    placeSideLabels();
    setStale(false);
}

bool CraneView::greyedOut() const
{
    return !m_veils.isEmpty() && m_veils.first()->isVisible();
}

void CraneView::setMapButtonVisible(bool visible)
{
    m_mapButton->setVisible(visible);
}

void CraneView::setMapShown(bool mapShown)
{
    if (mapShown)
        m_mapGlyph->setPicture(QStringLiteral("RP64_5"), renderer(QStringLiteral("ui_rp64_5")), QSizeF(40, 40));
    else
        m_mapGlyph->setPicture(QStringLiteral("Map64"), renderer(QStringLiteral("ui_map64")), QSizeF(40, 40));
}

void CraneView::setBoomArrowsVisible(bool visible)
{
    m_arrowL->setVisible(visible);
    m_arrowR->setVisible(visible);
}

void CraneView::setLoadAnimationVisible(bool running)
{
    if (running) {
        m_busy->setVisible(true);
        if (m_busyAnim->state() != QAbstractAnimation::Running)
            m_busyAnim->start();
    } else {
        m_busyAnim->stop();
        m_busy->setVisible(false);
    }
}

double CraneView::boomAngle() const { return m_boom->rotation(); }
double CraneView::ropeHeight() const { return m_rope->height(); }
double CraneView::radiusWidth() const { return m_radius->width(); }
double CraneView::slewAngle() const { return m_topUpper->rotation(); }
double CraneView::needleAngle() const { return m_needle->rotation(); }
QString CraneView::bannerText() const { return m_labelErr->text(); }
QColor CraneView::bannerColor() const { return m_banner->color(); }
bool CraneView::extendArrowVisible() const { return m_arrowL->isVisible(); }
bool CraneView::retractArrowVisible() const { return m_arrowR->isVisible(); }
bool CraneView::mapButtonVisible() const { return m_mapButton->isVisible(); }
QString CraneView::mapPicture() const { return m_mapGlyph->picture(); }
bool CraneView::loadAnimationRunning() const
{
    return m_busy->isVisible() && m_busyAnim->state() == QAbstractAnimation::Running;
}

QColor CraneView::lampColor(const QString &name) const
{
    const auto *lamp = m_scene->findChild<CraneLampItem *>(name, Qt::FindDirectChildrenOnly);
    return lamp ? lamp->color() : QColor();
}

QString CraneView::labelText(const QString &name) const
{
    const auto *label = m_scene->findChild<CraneLabelItem *>(name, Qt::FindDirectChildrenOnly);
    return label ? label->text() : QString();
}

CraneView::Layout CraneView::layoutFor(const QSizeF &widget)
{
    if (widget.width() <= 0 || widget.height() <= 0)
        return Layout::Wide;
    // The layout that draws the picture larger (the larger scale) wins.
    const double wide = std::min(widget.width() / kWideSize.width(), widget.height() / kWideSize.height());
    const double tall = std::min(widget.width() / kTallSize.width(), widget.height() / kTallSize.height());
    return tall > wide ? Layout::Tall : Layout::Wide;
}

void CraneView::relayout()
{
    const QSizeF widget = m_view->viewport()->size();
    const Layout layout = layoutFor(widget);
    const QSizeF base = layout == Layout::Tall ? kTallSize : kWideSize;
    // The scene takes the widget's shape: the extra goes to the side view (at most half as much
    // again as the layout's own size, so a very odd shape keeps a sound picture).
    QSizeF scene = base;
    if (widget.width() > 0 && widget.height() > 0) {
        const double aspect = widget.height() / widget.width();
        if (aspect > base.height() / base.width())
            scene.setHeight(std::min(base.width() * aspect, base.height() * 1.5));
        else
            scene.setWidth(std::min(base.height() / aspect, base.width() * 1.5));
    }
    const double extraW = scene.width() - base.width();
    const double extraH = scene.height() - base.height();
    m_layout = layout;

    m_banner->setRect(QRectF(0, 0, scene.width() - 2 * kMargin, kBannerHeight));
    m_labelErr->setPos((scene.width() - 2 * kMargin) / 2, kBannerHeight / 2);
    if (layout == Layout::Wide) {
        const double sideW = kWideSize.width() - 2 * kMargin - kGap - kLampPanelSize.width() + extraW;
        const double sideH = kWideSize.height() - kBodyTop - kMargin + extraH;
        m_sideRoot->setPos(kMargin, kBodyTop);
        resizeSideView(QSizeF(sideW, sideH));
        const double right = kMargin + sideW + kGap;
        m_topRoot->setPos(right, kBodyTop);
        m_dialRoot->setPos(right + kTopPanelSize.width() + kGap, kBodyTop);
        const double lampTop = kBodyTop + kTopPanelSize.height() + kGap;
        m_lampRoot->setPos(right, lampTop);
        setLampPanelHeight(sideH - (lampTop - kBodyTop));
    } else {
        const double sideW = scene.width() - 2 * kMargin;
        const double sideH = kTallSideHeight + extraH;
        m_sideRoot->setPos(kMargin, kBodyTop);
        resizeSideView(QSizeF(sideW, sideH));
        // Top view and dial stacked at the left, lamps beside them, the row centred.
        const double rowTop = kBodyTop + sideH + kGap;
        const double rowW = kTopPanelSize.width() + kGap + kLampPanelSize.width();
        const double left = kMargin + std::max(0.0, (sideW - rowW) / 2);
        m_topRoot->setPos(left, rowTop);
        m_dialRoot->setPos(left, rowTop + kTopPanelSize.height() + kGap);
        m_lampRoot->setPos(left + kTopPanelSize.width() + kGap, rowTop);
        setLampPanelHeight(kLampPanelSize.height());
    }
    m_scene->setSceneRect(QRectF(QPointF(0, 0), scene));
    m_view->fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
    if (m_veils.size() == 4) {
        const QRectF rects[4] = {m_sideRoot->rect(), m_topRoot->rect(), m_dialRoot->rect(),
                                 QRectF(0, 0, kLampPanelSize.width(), m_lampPanelHeight)};
        for (int i = 0; i < 4; ++i) {
            QPainterPath path;
            path.addRoundedRect(rects[i], 10, 10);
            static_cast<QGraphicsPathItem *>(m_veils[i])->setPath(path);
        }
    }
}

void CraneView::setLampPanelHeight(double height)
{
    height = std::max(kLampPanelSize.height(), height);
    if (height == m_lampPanelHeight)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kLampPanelSize.width(), height), 10, 10);
    m_lampShape->setPath(path);
    resizeLamps(height);
}

double CraneView::viewScale() const
{
    return m_view->transform().m11();
}

void CraneView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void CraneView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    relayout();
}

} // namespace vnt
