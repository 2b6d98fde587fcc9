#pragma once
// The ЗКТ view of the drawing page: a dump truck in side view whose body is raised or lowered and
// whose three wheels turn with the speed, the power-line and safety-relay glyphs, the value labels
// and the status banner, drawn in one QGraphicsScene scaled to the widget like the crane view.
// ShowZktState() redraws it from one ZktState by setting properties of the existing items.

#include "zkt/zktstate.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

class QGraphicsItem;
class QGraphicsScene;
class QGraphicsSvgItem;
class QGraphicsView;
class QPropertyAnimation;
class QSvgRenderer;

namespace vnt {

class CraneGlyphItem;
class CraneLabelItem;
class CraneRoundRectItem;

class TruckView : public QWidget
{
    Q_OBJECT
public:
    explicit TruckView(QWidget *parent = nullptr);
    ~TruckView() override;

    void ShowZktState(const ZktState &state);
    // Stops the three wheel animations (exchange off, end of a live feed).
    void stopWheels();
    // The banner in its waiting state: silver fill and `text` ("ОЖИДАНИЕ ДАННЫХ" at start).
    void showWaiting(const QString &text);
    // A stale picture (link lost, exchange switched off): `text` on grey, the picture greyed and
    // the wheels still, until the next sample is drawn or the state is taken back.
    void setStale(bool stale, const QString &text = QStringLiteral("НЕТ ДАННЫХ"));
    void setNoData(bool noData) { setStale(noData); }
    bool stale() const { return m_stale; }
    bool greyedOut() const;

    // Current drawing state, for the main window's checks and for tests.
    QString bannerText() const;
    QColor bannerColor() const;
    QString labelText(const QString &name) const;
    bool bodyRaised() const;
    QString lepPicture() const;
    QString sfPicture() const;
    bool wheelsRunning() const;
    int wheelTurnMs() const; // duration of one turn of every wheel animation
    QGraphicsScene *scene() const { return m_scene; }

signals:
    void bannerDoubleClicked();
    void settingsClicked(); // Image_ZKT_Seting

private:
    void buildScene();
    QSvgRenderer *renderer(const QString &name);
    void setGlyph(CraneGlyphItem *glyph, int image);

    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QHash<QString, QSvgRenderer *> m_renderers;

    CraneRoundRectItem *m_banner = nullptr;
    CraneLabelItem *m_bannerText = nullptr;
    QString m_sampleBannerText;
    QColor m_sampleBannerColor;
    QGraphicsSvgItem *m_bodyUp = nullptr;
    QGraphicsSvgItem *m_bodyDown = nullptr;
    QGraphicsSvgItem *m_wheels[3] = {};
    QPropertyAnimation *m_wheelAnims[3] = {};
    CraneGlyphItem *m_glyphLep = nullptr;
    CraneGlyphItem *m_glyphSf = nullptr;
    CraneLabelItem *m_labelTime = nullptr;
    CraneLabelItem *m_labelLep = nullptr;
    CraneLabelItem *m_labelPorog = nullptr;
    CraneLabelItem *m_labelD1 = nullptr;
    CraneLabelItem *m_labelK1 = nullptr;
    CraneLabelItem *m_labelK2 = nullptr;
    CraneLabelItem *m_labelSpeed = nullptr;
    QList<QGraphicsItem *> m_veils;
    bool m_stale = false;
};

} // namespace vnt
