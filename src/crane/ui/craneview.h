#pragma once
// The crane view: side view of a truck crane (boom, hook rope, radius line), top view turned by
// the slew angle, load-moment dial, value labels, input/relay lamps, date label and status
// banner, all drawn in one QGraphicsScene scaled to the widget. ShowCraneState() redraws it from
// one CraneState by setting properties of the existing items only.

#include "crane/chartwindow.h"
#include "crane/cranestate.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPathItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSvgItem;
class QGraphicsView;
class QPropertyAnimation;
class QSvgRenderer;

namespace vnt {

class CraneBoomItem;
class CraneCylinderItem;
class CraneGlyphItem;
class CraneLabelItem;
class CraneLampItem;
class CraneRadiusItem;
class CraneRopeItem;
class CraneRoundRectItem;

// What ShowCraneState reads besides the sample. Pointers may be null (no table / no window).
struct CraneViewContext
{
    const QStringList *errorTable = nullptr;
    const ChartWindow *chartWindow = nullptr;
    int currentFrame = 0;
    int analysisFileKind = 0;
    bool liveTerminalMode = false;
};

class CraneView : public QWidget
{
    Q_OBJECT
public:
    explicit CraneView(QWidget *parent = nullptr);
    ~CraneView() override;

    void ShowCraneState(const CraneState &state, const CraneViewContext &ctx);

    // Captions of the eight D1..D8 input labels.
    enum class InputCaptions { Lir, Og2C };
    void setInputCaptions(InputCaptions captions);
    static QStringList inputCaptions(InputCaptions captions);

    void setMapButtonVisible(bool visible);
    // Glyph_Map shows "Map64" while the charts are shown and "RP64_5" while the map is shown.
    void setMapShown(bool mapShown);
    void setBoomArrowsVisible(bool visible);
    // A stale picture: whatever source drew the last sample no longer stands behind it (the
    // link is lost, the exchange was switched off). The banner shows `text` on grey and the
    // whole picture (drawing, dial, lamps, values) is greyed until the next sample is drawn or
    // the state is taken back (the last sample's banner and lamps return).
    void setStale(bool stale, const QString &text = QStringLiteral("НЕТ ДАННЫХ"));
    bool stale() const { return m_noData; }
    // The live link is lost: setStale() with "НЕТ ДАННЫХ".
    void setNoData(bool noData) { setStale(noData); }
    bool noData() const { return m_noData; }
    // No sample from the current source yet (start, another mode): "ОЖИДАНИЕ ДАННЫХ" on silver,
    // neutral lamps, the needle at zero and no values, so nothing of an earlier source remains.
    void showWaiting();
    // Whether the grey veil covers the picture.
    bool greyedOut() const;
    // Shows and turns the busy picture, or stops and hides it.
    void setLoadAnimationVisible(bool running);

    // Current drawing state, for the main window's checks and for tests.
    double boomAngle() const;
    double ropeHeight() const;
    double radiusWidth() const;
    double slewAngle() const;
    double needleAngle() const;
    QColor lampColor(const QString &name) const;
    QString labelText(const QString &name) const;
    QString bannerText() const;
    QColor bannerColor() const;
    bool extendArrowVisible() const;
    bool retractArrowVisible() const;
    bool mapButtonVisible() const;
    QString mapPicture() const;
    bool loadAnimationRunning() const;

    QGraphicsScene *scene() const { return m_scene; }

    // Where things are drawn, in scene coordinates (tests check the picture's geometry).
    QRectF hookRect() const;
    QPointF boomHead() const;
    double radiusLineLength() const;
    // Top of the truck (or the ground) under the scene x range x1..x2, and the slew axis's x.
    double truckTopUnder(double x1, double x2) const;
    double slewAxisX() const;
    // Scene to widget scale: what a scene unit (a font pixel of the picture) becomes on screen.
    double viewScale() const;

    // The arrangement of the panels: the top view, dial and lamps right of the side view (wide)
    // or under it (tall), chosen by the widget's shape.
    enum class Layout { Wide, Tall };
    Layout currentLayout() const { return m_layout; }
    static Layout layoutFor(const QSizeF &widget);
    // Fits the scene to the widget again (resizes call it).
    void relayout();

signals:
    void mapClicked();
    void bannerDoubleClicked();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void buildScene();
    void buildSideView();
    void buildTopView();
    void buildDial();
    void buildLamps();
    QSvgRenderer *renderer(const QString &name);
    void placeBoomLabel(double angleDeg);
    void placeSideLabels();
    bool labelClear(const CraneLabelItem *label, bool avoidHook) const;
    void placeSidePicture();
    void resizeSideView(const QSizeF &size);
    void resizeLamps(double height);
    void setLampPanelHeight(double height);

    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QHash<QString, QSvgRenderer *> m_renderers;

    QGraphicsRectItem *m_sideRoot = nullptr;
    QGraphicsPathItem *m_sideSky = nullptr;
    QGraphicsRectItem *m_sideGround = nullptr;
    QGraphicsLineItem *m_sideGroundLine = nullptr;
    QGraphicsRectItem *m_topRoot = nullptr;
    QGraphicsRectItem *m_dialRoot = nullptr;
    QGraphicsRectItem *m_lampRoot = nullptr;
    QGraphicsPathItem *m_lampShape = nullptr;
    QSizeF m_sideSize;
    double m_sideScale = 0;
    QGraphicsRectItem *m_plate = nullptr;
    QGraphicsItem *m_chassis = nullptr;
    bool m_poseChanged = true;
    double m_lampPanelHeight = 0;
    Layout m_layout = Layout::Wide;
    double m_lengthM = 0;

    CraneBoomItem *m_boom = nullptr;
    CraneRopeItem *m_rope = nullptr;
    QGraphicsSvgItem *m_hook = nullptr;
    CraneRadiusItem *m_radius = nullptr;
    CraneCylinderItem *m_cylinder = nullptr;
    QGraphicsItem *m_sideGroup = nullptr;
    QGraphicsSvgItem *m_arrowL = nullptr;
    QGraphicsSvgItem *m_arrowR = nullptr;
    QGraphicsSvgItem *m_topUpper = nullptr;
    QGraphicsSvgItem *m_needle = nullptr;
    CraneRoundRectItem *m_banner = nullptr;
    CraneRoundRectItem *m_mapButton = nullptr;
    CraneGlyphItem *m_mapGlyph = nullptr;
    QGraphicsSvgItem *m_busy = nullptr;
    QPropertyAnimation *m_busyAnim = nullptr;

    CraneLabelItem *m_labelR = nullptr;
    CraneLabelItem *m_labelL = nullptr;
    CraneLabelItem *m_labelQ = nullptr;
    CraneLabelItem *m_labelNGH = nullptr;
    CraneLabelItem *m_labelP = nullptr;
    CraneLabelItem *m_labelG = nullptr;
    CraneLabelItem *m_labelM = nullptr;
    CraneLabelItem *m_labelErr = nullptr;
    CraneLabelItem *m_labelDate = nullptr;
    CraneLabelItem *m_inputLabels[8] = {};
    CraneLampItem *m_lampsR[8] = {};
    CraneLampItem *m_lampsD[8] = {};
    CraneLampItem *m_lampsK[8] = {};
    CraneLabelItem *m_lampCaptions[8][2] = {};
    struct LegendEntry
    {
        CraneLampItem *lamp;
        CraneLabelItem *text;
        double x;
    };
    QList<LegendEntry> m_legend;
    QGraphicsLineItem *m_legendRule = nullptr;

    double m_lastLabelAngle = -1000;
    QList<QGraphicsItem *> m_veils;
    QColor m_lampSample[3][8];
    QString m_sampleBannerText;
    QColor m_sampleBannerColor;
    bool m_noData = false;
};

} // namespace vnt
