#include "crane/ui/craneview.h"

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

// Scene layout, in scene units (the scene is scaled to the widget, keeping its aspect).
constexpr QRectF kSceneRect(0, 0, 1000, 750);
constexpr QRectF kSidePanel(12, 72, 578, 666);
constexpr QRectF kTopPanel(600, 72, 190, 210);
constexpr QRectF kDialPanel(798, 72, 190, 210);
constexpr QRectF kLampPanel(600, 290, 388, 448);
constexpr double kGroundY = 700;

// Side view drawing units (the chassis picture: ground at y = 120, boom foot at (250, 20)).
constexpr double kSideScale = 1.5;
constexpr QPointF kSideOrigin(100, kGroundY - 120 * kSideScale);
constexpr QPointF kBoomFoot(250, 20);
constexpr double kBoomPictureWidth = 252;
constexpr double kBoomPictureHeight = 18;
constexpr QPointF kBoomPivot(kBoomPictureWidth * 0.95, kBoomPictureHeight / 2); // 95 % of the width
constexpr QPointF kBoomHead(8, 9);          // sheave centre, where the rope leaves the boom
constexpr QPointF kCylinderBase(224, 60);   // lift cylinder foot on the superstructure
constexpr QPointF kCylinderOnBoom(160, 16); // lift cylinder eye under the boom (boom picture units)
constexpr double kRopeDrawScale = 0.72;     // rope units drawn per drawing unit
constexpr double kRadiusLineY = 125;        // the radius line runs along the ground, under the hook
constexpr double kHookWidth = 24;
constexpr double kHookHeight = 34;
constexpr double kBoomLabelDistance = 120; // from the foot along the boom

// Top view: slew centre of the chassis picture and of the turning superstructure (75 % of width).
constexpr double kTopScale = 0.45;
constexpr QPointF kTopCentre(716, 168);
constexpr QPointF kTopChassisCentre(240, 60);
constexpr QPointF kTopUpperCentre(150, 20);

// Dial: centre of the face; the needle turns about its bottom centre.
constexpr double kDialScale = 0.8;
constexpr QPointF kDialCentre(893, 165);
constexpr QPointF kDialFaceCentre(110, 110);
constexpr QPointF kNeedlePivot(5, 90);

const QColor kInk(0x1C, 0x1F, 0x22);
const QColor kPanelBorder(0xB8, 0xC2, 0xCC);
const QColor kPanelFill(0xF4, 0xF7, 0xFA);
const QColor kPlate(255, 255, 255, 225);

QFont uiFont(qreal pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixelSize));
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QGraphicsRectItem *panel(QGraphicsScene *scene, const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    auto *item = new QGraphicsRectItem(r);
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::NoBrush);
    scene->addItem(item);
    auto *shape = scene->addPath(path, QPen(kPanelBorder, 1.2), kPanelFill);
    shape->setParentItem(item);
    return item;
}

// The graphics view that keeps the whole scene fitted to its size.
class CraneGraphicsView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QGraphicsView::resizeEvent(e);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    }
};

} // namespace

CraneView::CraneView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Layout_CRANE"));
    m_scene = new QGraphicsScene(this);
    m_scene->setObjectName(QStringLiteral("Scene_CRANE"));
    m_scene->setSceneRect(kSceneRect);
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
    fitScene();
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
    m_banner = new CraneRoundRectItem(QStringLiteral("RoundRect_ERR"), QRectF(0, 0, 976, 52), 14, nullptr, m_scene);
    m_scene->addItem(m_banner);
    m_banner->setPos(12, 10);
    m_banner->setColor(kColorSilver);
    m_banner->setAcceptedMouseButtons(Qt::LeftButton);
    connect(m_banner, &CraneRoundRectItem::doubleClicked, this, &CraneView::bannerDoubleClicked);
    m_labelErr = new CraneLabelItem(QStringLiteral("Label_ERR"), uiFont(24, true), Qt::AlignCenter, m_banner, m_scene);
    m_labelErr->setPos(488, 26);
    m_labelErr->setColor(Qt::white);
    m_labelErr->setText(QStringLiteral("ОЖИДАНИЕ ДАННЫХ")); // until the first sample is drawn
    m_sampleBannerText = m_labelErr->text();
    m_sampleBannerColor = kColorSilver;
    m_labelErr->setAcceptedMouseButtons(Qt::NoButton);

    buildSideView();
    buildTopView();
    buildDial();
    buildLamps();
}

void CraneView::buildSideView()
{
    panel(m_scene, kSidePanel)->setZValue(-10);

    // Sky and ground inside the panel.
    QLinearGradient sky(0, kSidePanel.top(), 0, kGroundY);
    sky.setColorAt(0, QColor(0xDD, 0xEB, 0xF7));
    sky.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    QPainterPath skyPath;
    skyPath.addRoundedRect(kSidePanel.adjusted(1, 1, -1, -1), 9, 9);
    auto *skyItem = m_scene->addPath(skyPath, Qt::NoPen, sky);
    skyItem->setZValue(-9);
    auto *ground = m_scene->addRect(QRectF(kSidePanel.left() + 1, kGroundY, kSidePanel.width() - 2,
                                           kSidePanel.bottom() - kGroundY - 9),
                                    Qt::NoPen, QColor(0xB9, 0xA7, 0x8A));
    ground->setZValue(-8);
    auto *groundLine = m_scene->addLine(QLineF(kSidePanel.left() + 1, kGroundY, kSidePanel.right() - 1, kGroundY),
                                        QPen(QColor(0x6E, 0x5B, 0x40), 2));
    groundLine->setZValue(-8);

    // Everything of the crane lives in one group scaled from drawing units.
    auto *group = new QGraphicsRectItem(QRectF());
    group->setPen(Qt::NoPen);
    m_scene->addItem(group);
    group->setPos(kSideOrigin);
    group->setScale(kSideScale);
    m_sideGroup = group;
    const qreal inv = 1.0 / kSideScale; // labels inside the group keep scene-sized fonts

    auto *chassis = makeSvgItem(QString(), renderer(QStringLiteral("crane_side_chassis")), group, nullptr);
    chassis->setZValue(0);

    m_cylinder = new CraneCylinderItem(group);
    m_cylinder->setZValue(1);

    m_boom = makeSvgItem(QStringLiteral("Layout_BOOM"), renderer(QStringLiteral("crane_boom")), group, m_scene);
    m_boom->setZValue(2);
    m_boom->setPos(kBoomFoot - kBoomPivot);
    m_boom->setTransformOriginPoint(kBoomPivot);

    // Rope from the boom head; turned back by the boom angle so it hangs straight down.
    m_rope = new CraneRopeItem(QStringLiteral("Image_KANAT"), m_boom, m_scene);
    m_rope->setFlag(QGraphicsItem::ItemStacksBehindParent);
    m_rope->setPos(kBoomHead);
    m_rope->setDrawScale(kRopeDrawScale);
    m_hook = makeSvgItem(QStringLiteral("Image_Hook"), renderer(QStringLiteral("crane_hook")), m_rope, m_scene);
    m_labelQ = new CraneLabelItem(QStringLiteral("Label_Q"), uiFont(17, true), Qt::AlignRight | Qt::AlignVCenter,
                                  m_hook, m_scene);
    m_labelQ->setScale(inv);
    m_labelQ->setPos(-2, 17);
    m_labelQ->setPlate(kPlate, QColor(0x9A, 0x73, 0x00), 4);

    auto *layoutR = new QGraphicsRectItem(QRectF());
    layoutR->setPen(Qt::NoPen);
    layoutR->setParentItem(m_rope);
    m_radius = new CraneRadiusItem(QStringLiteral("Layout_R"), layoutR, m_scene);
    m_labelR = new CraneLabelItem(QStringLiteral("Label_R"), uiFont(15), Qt::AlignHCenter | Qt::AlignTop, m_radius,
                                  m_scene);
    m_labelR->setScale(inv);
    m_labelR->setColor(QColor(0x1E, 0x5A, 0xA8));
    m_labelR->setPlate(kPlate, Qt::transparent, 2);

    // Boom length trend arrows (never both shown), on the upper side of the boom near its head,
    // clear of Label_L.
    m_arrowL = makeSvgItem(QStringLiteral("Image_Arr_L"), renderer(QStringLiteral("crane_arrow_l")), m_boom, m_scene);
    m_arrowL->setPos(18, -15);
    m_arrowR = makeSvgItem(QStringLiteral("Image_Arr_R"), renderer(QStringLiteral("crane_arrow_r")), m_boom, m_scene);
    m_arrowR->setPos(18, -15);
    m_arrowL->setVisible(false);
    m_arrowR->setVisible(false);

    m_labelL = new CraneLabelItem(QStringLiteral("Label_L"), uiFont(16, true), Qt::AlignCenter, group, m_scene);
    m_labelL->setScale(inv);
    m_labelL->setZValue(6);
    m_labelL->setPlate(kPlate, QColor(0x9A, 0x73, 0x00), 4);

    // Load chart / N and the pressure on a plate on the truck deck.
    auto *plate = new QGraphicsRectItem(QRectF(86, 58, 98, 26), group);
    plate->setPen(QPen(QColor(0x20, 0x24, 0x2A), 0.8));
    plate->setBrush(QColor(0x2E, 0x33, 0x38));
    plate->setZValue(0.5);
    m_labelNGH = new CraneLabelItem(QStringLiteral("Label_N_GH"), uiFont(14, true), Qt::AlignLeft | Qt::AlignVCenter,
                                    group, m_scene);
    m_labelNGH->setScale(inv);
    m_labelNGH->setPos(92, 64.5);
    m_labelNGH->setColor(QColor(0xFF, 0xD4, 0x5E));
    m_labelNGH->setZValue(0.6);
    m_labelP = new CraneLabelItem(QStringLiteral("Label_P"), uiFont(14, true), Qt::AlignLeft | Qt::AlignVCenter,
                                  group, m_scene);
    m_labelP->setScale(inv);
    m_labelP->setPos(92, 77);
    m_labelP->setColor(Qt::white);
    m_labelP->setZValue(0.6);

    m_labelDate = new CraneLabelItem(QStringLiteral("Label_DataTime"), uiFont(17), Qt::AlignLeft | Qt::AlignTop,
                                     nullptr, m_scene);
    m_scene->addItem(m_labelDate);
    m_labelDate->setPos(kSidePanel.left() + 14, kSidePanel.top() + 12);
    m_labelDate->setZValue(8);

    // Map button in the top right corner of the side view (hidden until a source has positions).
    m_mapButton = new CraneRoundRectItem(QStringLiteral("Rectangle_Map"), QRectF(0, 0, 50, 50), 8, nullptr, m_scene);
    m_scene->addItem(m_mapButton);
    m_mapButton->setPos(kSidePanel.right() - 62, kSidePanel.top() + 10);
    m_mapButton->setColor(Qt::white);
    m_mapButton->setBorder(kPanelBorder, 1.5);
    m_mapButton->setClickable(true);
    m_mapButton->setZValue(8);
    connect(m_mapButton, &CraneRoundRectItem::clicked, this, &CraneView::mapClicked);
    m_mapGlyph = new CraneGlyphItem(QStringLiteral("Glyph_Map"), m_mapButton, m_scene);
    m_mapGlyph->setPos(5, 5);
    setMapShown(false);
    m_mapButton->setVisible(false);

    // Busy picture for the report downloads: hidden and still at start.
    m_busy = makeSvgItem(QStringLiteral("Layout_LoadAnim"), renderer(QStringLiteral("crane_busy")), nullptr, m_scene);
    m_scene->addItem(m_busy);
    m_busy->setTransformOriginPoint(32, 32);
    m_busy->setScale(1.4);
    m_busy->setPos(kSidePanel.center().x() - 32, kSidePanel.top() + 150);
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
    m_cylinder->setEnds(kCylinderBase, m_boom->mapToParent(kCylinderOnBoom));
    placeHookParts();
    placeBoomLabel(0);
}

void CraneView::buildTopView()
{
    panel(m_scene, kTopPanel)->setZValue(-10);
    auto *chassis = makeSvgItem(QString(), renderer(QStringLiteral("crane_top_chassis")), nullptr, nullptr);
    m_scene->addItem(chassis);
    chassis->setScale(kTopScale);
    chassis->setPos(kTopCentre - kTopChassisCentre * kTopScale);

    m_topUpper = makeSvgItem(QStringLiteral("Image_BOOM_Top"), renderer(QStringLiteral("crane_top_upper")), nullptr,
                             m_scene);
    m_scene->addItem(m_topUpper);
    m_topUpper->setTransformOriginPoint(kTopUpperCentre); // 75 % of the width: the slew centre
    m_topUpper->setScale(kTopScale);
    m_topUpper->setPos(kTopCentre - kTopUpperCentre);
    m_topUpper->setRotation(360);

    m_labelG = new CraneLabelItem(QStringLiteral("Label_G"), uiFont(18, true), Qt::AlignHCenter | Qt::AlignBottom,
                                  nullptr, m_scene);
    m_scene->addItem(m_labelG);
    m_labelG->setPos(kTopPanel.center().x(), kTopPanel.bottom() - 8);
}

void CraneView::buildDial()
{
    panel(m_scene, kDialPanel)->setZValue(-10);
    auto *face = makeSvgItem(QString(), renderer(QStringLiteral("crane_dial")), nullptr, nullptr);
    m_scene->addItem(face);
    face->setTransformOriginPoint(kDialFaceCentre);
    face->setScale(kDialScale);
    face->setPos(kDialCentre - kDialFaceCentre);

    m_needle = makeSvgItem(QStringLiteral("Image_M"), renderer(QStringLiteral("crane_needle")), nullptr, m_scene);
    m_scene->addItem(m_needle);
    m_needle->setTransformOriginPoint(kNeedlePivot); // bottom centre
    m_needle->setScale(kDialScale);
    m_needle->setPos(kDialCentre - kNeedlePivot);
    m_needle->setRotation(-180);
    m_needle->setZValue(2);
    auto *hub = m_scene->addEllipse(QRectF(kDialCentre - QPointF(8, 8), QSizeF(16, 16)),
                                    QPen(QColor(0x20, 0x24, 0x2A), 1), QColor(0x4A, 0x50, 0x57));
    hub->setZValue(3);

    m_labelM = new CraneLabelItem(QStringLiteral("Label_M"), uiFont(23, true), Qt::AlignHCenter | Qt::AlignVCenter,
                                  nullptr, m_scene);
    m_scene->addItem(m_labelM);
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
    panel(m_scene, kLampPanel)->setZValue(-10);
    const qreal left = kLampPanel.left();
    const qreal titleY = kLampPanel.top() + 12;
    const qreal firstRow = kLampPanel.top() + 66;
    const qreal rowStep = 50;
    const qreal col1 = left + 26;
    const qreal col2 = left + 254;
    const qreal col3 = left + 326;
    const QFont titleFont = uiFont(15, true);
    const QFont captionFont = uiFont(14);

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
                                         nullptr, m_scene);
        m_scene->addItem(title);
        title->setText(QString::fromUtf8(t.text));
        title->setPos(t.x, titleY);
    }
    auto *rule = m_scene->addLine(QLineF(left + 12, titleY + 30, kLampPanel.right() - 12, titleY + 30),
                                  QPen(kPanelBorder, 1));
    rule->setZValue(-5);

    const QStringList captions = inputCaptions(InputCaptions::Lir);
    const qreal radius = 11;
    for (int k = 0; k < 8; ++k) {
        const qreal y = firstRow + k * rowStep;
        m_lampsR[k] = new CraneLampItem(QStringLiteral("Circle_R%1").arg(k + 1), radius, nullptr, m_scene);
        m_lampsD[k] = new CraneLampItem(QStringLiteral("Circle_D%1").arg(k + 9), radius, nullptr, m_scene);
        m_lampsK[k] = new CraneLampItem(QStringLiteral("Circle_K%1").arg(k + 1), radius, nullptr, m_scene);
        m_lampsR[k]->setColor(kColorRed);
        m_lampsD[k]->setColor(kColorSilver);
        m_lampsK[k]->setColor(kColorRed);
        m_scene->addItem(m_lampsR[k]);
        m_scene->addItem(m_lampsD[k]);
        m_scene->addItem(m_lampsK[k]);
        m_lampsR[k]->setPos(col1, y);
        m_lampsD[k]->setPos(col2, y);
        m_lampsK[k]->setPos(col3, y);

        m_inputLabels[k] = new CraneLabelItem(QStringLiteral("Label_D%1").arg(k + 1), captionFont,
                                              Qt::AlignLeft | Qt::AlignVCenter, nullptr, m_scene);
        m_scene->addItem(m_inputLabels[k]);
        m_inputLabels[k]->setText(captions.at(k));
        m_inputLabels[k]->setPos(col1 + radius + 8, y);

        auto *d = new CraneLabelItem(QStringLiteral("Caption_D%1").arg(k + 9), captionFont,
                                     Qt::AlignLeft | Qt::AlignVCenter, nullptr, m_scene);
        m_scene->addItem(d);
        d->setText(QStringLiteral("D%1").arg(k + 9));
        d->setPos(col2 + radius + 8, y);
        auto *r = new CraneLabelItem(QStringLiteral("Caption_K%1").arg(k + 1), captionFont,
                                     Qt::AlignLeft | Qt::AlignVCenter, nullptr, m_scene);
        m_scene->addItem(r);
        r->setText(QStringLiteral("K%1").arg(k + 1));
        r->setPos(col3 + radius + 8, y);
    }
}

void CraneView::setInputCaptions(InputCaptions captions)
{
    const QStringList texts = inputCaptions(captions);
    for (int k = 0; k < 8; ++k)
        m_inputLabels[k]->setText(texts.at(k));
}

void CraneView::placeHookParts()
{
    m_hook->setPos(-kHookWidth / 2, m_rope->drawnLength());
    // The rope hangs straight down, so its own x axis is parallel to the ground.
    m_radius->setPos(0, m_rope->mapFromItem(m_sideGroup, QPointF(0, kRadiusLineY)).y());
    m_labelR->setPos(m_radius->width() / 2, 2);
}

void CraneView::placeBoomLabel(double angleDeg)
{
    // Centre the horizontal label beside the middle of the boom, far enough out that the label
    // box clears the boom whatever the angle: above the boom while it is fairly flat, on its
    // tip side once it is steep (there is no room between a steep boom and the lamp panel).
    m_lastLabelAngle = angleDeg;
    const double rad = angleDeg * M_PI / 180.0;
    const QPointF along(-std::cos(rad), -std::sin(rad));
    QPointF normal(std::sin(rad), -std::cos(rad));
    if (angleDeg > 62)
        normal = -normal;
    const QPointF mid = kBoomFoot + along * kBoomLabelDistance;
    const QSizeF size = m_labelL->textSize() / kSideScale;
    const double half = std::fabs(normal.x()) * (size.width() / 2 + 4) + std::fabs(normal.y()) * (size.height() / 2 + 2);
    QPointF centre = m_sideGroup->mapToScene(mid + normal * (kBoomPictureHeight / 2 + 5 + half));
    // Keep the whole label inside the side view.
    const QSizeF box = m_labelL->textSize() + QSizeF(12, 8);
    const QRectF room = kSidePanel.adjusted(box.width() / 2 + 4, box.height() / 2 + 40, -box.width() / 2 - 4,
                                            -box.height() / 2 - 4);
    if (room.isValid())
        centre = QPointF(std::clamp(centre.x(), room.left(), room.right()),
                         std::clamp(centre.y(), room.top(), room.bottom()));
    m_labelL->setPos(m_sideGroup->mapFromScene(centre));
}

void CraneView::ShowCraneState(const CraneState &state, const CraneViewContext &ctx)
{
    // 1. Boom angle (clamped) and the rope turned back so it hangs straight down.
    const double a = boomDrawAngle(state.AL);
    if (m_boom->rotation() != a) {
        m_boom->setRotation(a);
        m_rope->setRotation(-a);
        m_cylinder->setEnds(kCylinderBase, m_boom->mapToParent(kCylinderOnBoom));
        placeHookParts();
    }

    // 2. Rope length and radius line width.
    const RopeGeometry g = ropeGeometry(state.AL);
    if (m_rope->height() != g.ropeHeight || m_radius->width() != g.radiusWidth) {
        m_rope->setHeight(g.ropeHeight);
        m_radius->setWidth(g.radiusWidth);
        placeHookParts();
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
    const QSizeF oldSize = m_labelL->textSize();
    m_labelL->setText(t.L);
    if (m_labelL->textSize() != oldSize || m_lastLabelAngle != a)
        placeBoomLabel(a);
    m_labelQ->setText(t.Q);
    m_labelR->setText(t.R);
    m_labelP->setText(t.P);
    m_labelNGH->setText(t.N_GH);

    // 7. Date and time.
    m_labelDate->setText(dateTimeText(state, ctx.liveTerminalMode));

    // 8. Lamps.
    for (int k = 0; k < 8; ++k) {
        const uint8_t bit = uint8_t(1u << k);
        m_lampsR[k]->setColor((state.DV_lo & bit) ? kColorGreen : kColorRed);
        m_lampsD[k]->setColor((state.DV_hi & bit) ? kColorGreen : kColorSilver);
        m_lampsK[k]->setColor((state.VR_hi & bit) ? kColorGreen : kColorRed);
    }

    // 9. Banner; an error code without a table line leaves it as it was.
    if (const auto banner = bannerFor(state.ERR, state.KOC_hi, ctx.errorTable, ctx.analysisFileKind)) {
        m_sampleBannerText = banner->text;
        m_sampleBannerColor = banner->color;
    }
    setNoData(false);
}

void CraneView::setNoData(bool noData)
{
    m_noData = noData;
    m_labelErr->setText(noData ? QStringLiteral("НЕТ ДАННЫХ") : m_sampleBannerText);
    m_banner->setColor(noData ? kColorGrey : m_sampleBannerColor);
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

void CraneView::fitScene()
{
    m_view->fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
}

void CraneView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    fitScene();
}

void CraneView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    fitScene();
}

} // namespace vnt
