#pragma once
// Scene items of the crane view. Each named control is a QGraphicsObject whose QObject parent is
// the scene, so findChild() on the view finds it by objectName and reads its properties (text,
// color, rotation, height, width, visible). Setters ignore unchanged values so a redraw with the
// same sample repaints nothing.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QFontMetricsF>
#include <QGraphicsObject>
#include <QGraphicsSvgItem>
#include <QPointF>
#include <QString>

class QSvgRenderer;

namespace vnt {

// A text control. `anchor` says which point of the text box sits at pos(): e.g. AlignLeft|AlignTop
// or AlignHCenter|AlignVCenter. An optional plate behind the text keeps it readable over drawings.
class CraneLabelItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    CraneLabelItem(const QString &name, const QFont &font, Qt::Alignment anchor, QGraphicsItem *parentItem,
                   QObject *owner);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    void setPlate(const QColor &fill, const QColor &border = Qt::transparent, qreal padding = 3);
    void setAnchor(Qt::Alignment anchor);
    QSizeF textSize() const { return m_box.size(); }
    int fontPixelSize() const { return m_font.pixelSize(); }

    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    void relayout();
    qreal textWidth(const QString &text);

    QString m_text;
    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<char16_t, qreal> m_advances; // per-character widths, so a new value needs no shaping
    QColor m_color{0x1C, 0x1F, 0x22};
    QColor m_plate = Qt::transparent;
    QColor m_plateBorder = Qt::transparent;
    qreal m_padding = 0;
    Qt::Alignment m_anchor;
    QRectF m_box; // text box in item coordinates
};

// A round lamp.
class CraneLampItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    CraneLampItem(const QString &name, qreal radius, QGraphicsItem *parentItem, QObject *owner);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    qreal m_radius;
    QColor m_color;
};

// The hook rope: a vertical double line hanging from pos(). `height` is the rope length of the
// rope rule; the picture draws `drawnLength` drawing units (the rule scaled to the picture and
// kept clear of whatever stands under the hook).
class CraneRopeItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(double height READ height WRITE setHeight)
    Q_PROPERTY(double drawnLength READ drawnLength)
public:
    CraneRopeItem(const QString &name, QGraphicsItem *parentItem, QObject *owner);
    double height() const { return m_height; }
    void setHeight(double h);
    double drawnLength() const { return m_drawn; }
    void setDrawnLength(double length);
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    double m_height = 32;
    double m_drawn = 32;
};

// The radius line: a horizontal dimension line from pos() `drawnLength` drawing units to the
// right. `width` is the radius line width of the crane view rule, kept as a property; the picture
// draws the line from the hook to the slew axis.
class CraneRadiusItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth)
    Q_PROPERTY(double drawnLength READ drawnLength)
public:
    CraneRadiusItem(const QString &name, QGraphicsItem *parentItem, QObject *owner);
    double width() const { return m_width; }
    void setWidth(double w) { m_width = w; }
    double drawnLength() const { return m_drawn; }
    void setDrawnLength(double length);
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    double m_width = 220;
    double m_drawn = 220;
};

// The telescopic boom, drawn from its foot at (0, 0) along -x to the head sheave at
// (-length, 0): a base section, a middle and a tip section that slide out as the length grows.
class CraneBoomItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(double length READ length)
public:
    CraneBoomItem(const QString &name, double length, QGraphicsItem *parentItem, QObject *owner);
    double length() const { return m_length; }
    void setLength(double length);
    QPointF head() const { return QPointF(-m_length, 0); }
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    double m_length;
    double m_shortest;
};

// A rounded rectangle with a fill colour; the status banner and the map button. Emits clicked()
// on a left click and doubleClicked() on a double click.
class CraneRoundRectItem : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    CraneRoundRectItem(const QString &name, const QRectF &rect, qreal radius, QGraphicsItem *parentItem,
                       QObject *owner);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    void setBorder(const QColor &c, qreal width);
    void setClickable(bool on);
    void setRect(const QRectF &rect);
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *e) override;

private:
    QRectF m_rect;
    qreal m_radius;
    QColor m_color;
    QColor m_border = Qt::transparent;
    qreal m_borderWidth = 0;
};

// An SVG picture that can switch between named pictures (the map button glyph).
class CraneGlyphItem : public QGraphicsSvgItem
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture)
public:
    CraneGlyphItem(const QString &name, QGraphicsItem *parentItem, QObject *owner);
    QString picture() const { return m_picture; }
    // Shows `renderer` under the name `picture`, scaled to fit `size`.
    void setPicture(const QString &picture, QSvgRenderer *renderer, const QSizeF &size);

private:
    QString m_picture;
};

// The boom lift cylinder: a tube from a fixed foot point with a rod out to a point on the boom.
class CraneCylinderItem : public QGraphicsItem
{
public:
    explicit CraneCylinderItem(QGraphicsItem *parentItem);
    void setEnds(const QPointF &base, const QPointF &rodEnd);
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    QPointF m_base;
    QPointF m_end;
};

// An SVG item named as a control, its QObject parent set to `owner`.
QGraphicsSvgItem *makeSvgItem(const QString &name, QSvgRenderer *renderer, QGraphicsItem *parentItem,
                              QObject *owner);

} // namespace vnt
