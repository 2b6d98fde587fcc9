/*
 * Graphics items that draw the crane picture: text labels with an optional rounded plate, shaded
 * lamps, a two-strand rope, a radius dimension line, a telescopic boom, rounded rectangles that
 * can act as buttons, SVG glyphs and a hydraulic cylinder. Apart from the cylinder, every item
 * goes through adopt, which names it and can give it a QObject owner, so it can be looked up by
 * name among that owner's children. Setters keep one rule: a value that changes only the look
 * calls update(), while a value that moves the bounding rect calls prepareGeometryChange() before
 * it is stored. Most setters return early on an unchanged value, so feeding the same reading again
 * costs no repaint.
 */
#include "crane/ui/craneitems.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// Sets the object name and, only when an owner is given, makes it the item's QObject parent; a
// null owner leaves the QObject parent as it was.
void adopt(QGraphicsObject *item, const QString &name, QObject *owner)
{
    item->setObjectName(name);
    if (owner)
        item->setParent(owner);
}

} // namespace

// --- CraneLabelItem -------------------------------------------------------------------------------

CraneLabelItem::CraneLabelItem(const QString &name, const QFont &font, Qt::Alignment anchor,
                               QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem), m_font(font), m_metrics(font), m_anchor(anchor)
{
    adopt(this, name, owner);
    // Builds the box for the still empty text: zero width and one line of height, placed by the
    // anchor.
    relayout();
}

void CraneLabelItem::setText(const QString &text)
{
    // An equal string returns before relayout, so a label fed the same value on every update
    // neither changes geometry nor repaints.
    if (text == m_text)
        return;
    m_text = text;
    relayout();
}

void CraneLabelItem::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
}

void CraneLabelItem::setPlate(const QColor &fill, const QColor &border, qreal padding)
{
    m_plate = fill;
    m_plateBorder = border;
    m_padding = padding;
    // The padding enters boundingRect, so this setter always lays out again, even when the values
    // are equal.
    relayout();
}

void CraneLabelItem::setAnchor(Qt::Alignment anchor)
{
    if (anchor == m_anchor)
        return;
    m_anchor = anchor;
    relayout();
}

qreal CraneLabelItem::textWidth(const QString &text)
{
    // The labels hold digits, Cyrillic and Latin letters and punctuation: scripts without
    // contextual shaping, so the sum of single-character advances is the text width (the box
    // gets a little slack for kerning).
    qreal w = 0;
    // Each distinct character is measured once per item and cached in m_advances; for example,
    // "12,5" costs four lookups, and only the first sight of each character calls the font
    // metrics.
    for (const QChar c : text) {
        // A surrogate half cannot be measured alone, so any text outside the Basic Multilingual
        // Plane is measured as a whole string and nothing is cached.
        if (c.isSurrogate())
            return m_metrics.horizontalAdvance(text);
        auto it = m_advances.constFind(c.unicode());
        if (it == m_advances.constEnd())
            it = m_advances.insert(c.unicode(), m_metrics.horizontalAdvance(c));
        w += it.value();
    }
    return w;
}

void CraneLabelItem::relayout()
{
    // Must come before m_box changes, because boundingRect derives from m_box and the scene needs
    // the old rect to clear it.
    prepareGeometryChange();
    const qreal w = std::ceil(textWidth(m_text));
    const qreal h = m_metrics.height();
    qreal x = 0;
    qreal y = 0;
    // Horizontal centring wins over AlignRight, and no flag leaves the origin at the top-left; for
    // example, AlignRight|AlignBottom with w=40 and h=16 gives a box of (-40,-16,40,16), so the
    // item's position is its bottom-right corner.
    if (m_anchor & Qt::AlignHCenter)
        x = -w / 2;
    else if (m_anchor & Qt::AlignRight)
        x = -w;
    if (m_anchor & Qt::AlignVCenter)
        y = -h / 2;
    else if (m_anchor & Qt::AlignBottom)
        y = -h;
    m_box = QRectF(x, y, w, h);
    update();
}

QRectF CraneLabelItem::boundingRect() const
{
    // The plate spreads by the padding horizontally and by half of it vertically, and its border
    // pen is 1 wide; the extra 2 units keep that edge and any glyph overhang inside the repainted
    // area.
    const qreal pad = m_padding + 2;
    return m_box.adjusted(-pad, -pad, pad, pad);
}

void CraneLabelItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_text.isEmpty())
        return;
    // The plate is drawn only when its fill or its border is at least partly opaque; the corner
    // radius is capped at 6 or a third of the box height, so h=15 gives 5.
    if (m_plate.alpha() > 0 || m_plateBorder.alpha() > 0) {
        p->setPen(m_plateBorder.alpha() > 0 ? QPen(m_plateBorder, 1) : QPen(Qt::NoPen));
        p->setBrush(m_plate);
        const qreal r = std::min<qreal>(6, m_box.height() / 3);
        p->drawRoundedRect(m_box.adjusted(-m_padding, -m_padding / 2, m_padding, m_padding / 2), r, r);
    }
    p->setFont(m_font);
    p->setPen(m_color);
    // TextDontClip lets glyphs spill past the summed-advance box instead of being cut off at its
    // edge.
    p->drawText(m_box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, m_text);
}

// --- CraneLampItem --------------------------------------------------------------------------------

CraneLampItem::CraneLampItem(const QString &name, qreal radius, QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem), m_radius(radius), m_color(0xC0, 0xC0, 0xC0)
{
    adopt(this, name, owner);
}

void CraneLampItem::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
}

QRectF CraneLampItem::boundingRect() const
{
    // The radius plus one unit on every side covers half of the 1.2-wide outline pen.
    return QRectF(-m_radius - 1, -m_radius - 1, 2 * m_radius + 2, 2 * m_radius + 2);
}

void CraneLampItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    // The gradient's centre sits up and to the left of the lamp's centre and its radius is 1.4
    // times larger, so the lamp reads as a lit sphere: brightest at the highlight, darker toward
    // the lower-right rim.
    QRadialGradient g(QPointF(-m_radius * 0.35, -m_radius * 0.35), m_radius * 1.4);
    g.setColorAt(0, m_color.lighter(150));
    g.setColorAt(0.55, m_color);
    g.setColorAt(1, m_color.darker(125));
    p->setPen(QPen(QColor(0x3A, 0x3F, 0x44), 1.2));
    p->setBrush(g);
    p->drawEllipse(QPointF(0, 0), m_radius, m_radius);
}

// --- CraneRopeItem --------------------------------------------------------------------------------

CraneRopeItem::CraneRopeItem(const QString &name, QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem)
{
    adopt(this, name, owner);
}

void CraneRopeItem::setHeight(double h)
{
    m_height = h;
}

void CraneRopeItem::setDrawnLength(double length)
{
    if (length == m_drawn)
        return;
    // The height of the bounding rect follows m_drawn; a negative length draws from the origin
    // upward but keeps a zero-height rect.
    prepareGeometryChange();
    m_drawn = length;
}

QRectF CraneRopeItem::boundingRect() const
{
    return QRectF(-3, 0, 6, std::max(0.0, m_drawn));
}

void CraneRopeItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x2A, 0x2E, 0x33), 0.9);
    p->setPen(pen);
    p->drawLine(QPointF(-1.4, 0), QPointF(-1.4, m_drawn));
    p->drawLine(QPointF(1.4, 0), QPointF(1.4, m_drawn));
}

// --- CraneRadiusItem ------------------------------------------------------------------------------

CraneRadiusItem::CraneRadiusItem(const QString &name, QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem)
{
    adopt(this, name, owner);
}

void CraneRadiusItem::setDrawnLength(double length)
{
    if (length == m_drawn)
        return;
    prepareGeometryChange();
    m_drawn = length;
}

QRectF CraneRadiusItem::boundingRect() const
{
    // The rect covers the end ticks (±5) with a margin for the pen, and spans from the start tick
    // to past the far end.
    return QRectF(-2, -6, std::max(0.0, m_drawn) + 4, 12);
}

void CraneRadiusItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    const QColor c(0x1E, 0x5A, 0xA8);
    const double w = std::max(0.0, m_drawn);
    p->setPen(QPen(c, 1.0, Qt::DashLine));
    p->drawLine(QPointF(0, 0), QPointF(w, 0));
    p->setPen(QPen(c, 1.2));
    p->drawLine(QPointF(0, -5), QPointF(0, 5));
    p->drawLine(QPointF(w, -5), QPointF(w, 5));
    // arrow heads pointing at both ends
    p->setBrush(c);
    p->setPen(Qt::NoPen);
    // The arrowhead length is min(5, w/4), so heads on a short span do not cross; for example,
    // w=12 gives heads 3 long.
    const qreal a = std::min(5.0, w / 4);
    QPolygonF left{QPointF(0, 0), QPointF(a, -2.2), QPointF(a, 2.2)};
    QPolygonF right{QPointF(w, 0), QPointF(w - a, -2.2), QPointF(w - a, 2.2)};
    p->drawPolygon(left);
    p->drawPolygon(right);
}

// --- CraneBoomItem --------------------------------------------------------------------------------

CraneBoomItem::CraneBoomItem(const QString &name, double length, QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem), m_length(length), m_shortest(length)
{
    // m_shortest keeps the length given at construction, so that length draws as fully retracted
    // and later lengths are drawn as extension beyond it.
    adopt(this, name, owner);
}

void CraneBoomItem::setLength(double length)
{
    if (length == m_length)
        return;
    prepareGeometryChange();
    m_length = length;
}

QRectF CraneBoomItem::boundingRect() const
{
    // The boom runs toward negative X from the foot pin at the origin; the rect reaches 9 past the
    // tip for the 7-unit sheave and its pen, and to x=17 past the rounded foot at x=11.
    return QRectF(-m_length - 9, -10, m_length + 26, 20);
}

void CraneBoomItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    // Each inner section slides out by half of the extension; at the longest boom every section
    // still overlaps the next one. Inner sections are drawn first, the outer one hides them.
    const double ext = std::max(0.0, m_length - m_shortest);
    const double baseEnd = -m_shortest * 0.667;
    // Worked example with shortest=100 and length=160: ext=60, baseEnd=-66.7,
    // midLength=max(62,50)=62 and midOuter=-113.3, so the middle section spans -113.3..-51.3 and
    // overlaps the base; the tip spans -160..-98 and overlaps the middle section.
    const double midLength = std::max(0.62 * m_shortest, ext / 2 + m_shortest * 0.2);
    const double midOuter = -(m_shortest * 0.833 + ext / 2);
    const double tipLength = std::max(0.62 * m_shortest, ext / 2 + m_shortest * 0.2);
    const QPen edge(QColor(0x9A, 0x73, 0x00), 0.9);
    auto section = [&](double from, double to, double half, const QColor &fill) {
        p->setPen(edge);
        p->setBrush(fill);
        p->drawRect(QRectF(QPointF(from, -half), QPointF(to, half)));
    };
    section(-m_length, -m_length + tipLength, 4.8, QColor(0xE3, 0xAA, 0x00));
    section(midOuter, midOuter + midLength, 6.2, QColor(0xEA, 0xB0, 0x00));
    // Base section with its rounded foot end and a highlight line.
    QPainterPath base;
    base.moveTo(baseEnd, -8);
    base.lineTo(6, -8);
    base.quadTo(11, -8, 11, 0);
    base.quadTo(11, 8, 6, 8);
    base.lineTo(baseEnd, 8);
    base.closeSubpath();
    p->setPen(QPen(QColor(0x9A, 0x73, 0x00), 1));
    p->setBrush(QColor(0xF2, 0xB7, 0x05));
    p->drawPath(base);
    p->setPen(QPen(QColor(0xFF, 0xE0, 0x7A), 1.2));
    p->drawLine(QPointF(baseEnd + 6, -5), QPointF(-4, -5));
    p->setPen(QPen(QColor(0x9A, 0x73, 0x00), 0.6));
    p->setBrush(QColor(0xD7, 0x9C, 0x00));
    p->drawRect(QRectF(baseEnd, -8, 5, 16));
    // Foot pin and head sheave.
    p->setPen(QPen(QColor(0x20, 0x24, 0x2A), 0.8));
    p->setBrush(QColor(0x6B, 0x71, 0x78));
    p->drawEllipse(QPointF(0, 0), 4.2, 4.2);
    p->setPen(QPen(QColor(0x20, 0x24, 0x2A), 1));
    p->drawEllipse(QPointF(-m_length, 0), 7, 7);
    p->setBrush(QColor(0xC8, 0xCE, 0xD4));
    p->setPen(Qt::NoPen);
    p->drawEllipse(QPointF(-m_length, 0), 2.2, 2.2);
}

// --- CraneRoundRectItem ---------------------------------------------------------------------------

CraneRoundRectItem::CraneRoundRectItem(const QString &name, const QRectF &rect, qreal radius,
                                       QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsObject(parentItem), m_rect(rect), m_radius(radius), m_color(0xC0, 0xC0, 0xC0)
{
    adopt(this, name, owner);
    // It ignores the mouse by default, so clicks reach the items beneath it until
    // setClickable(true).
    setAcceptedMouseButtons(Qt::NoButton);
}

void CraneRoundRectItem::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
}

void CraneRoundRectItem::setBorder(const QColor &c, qreal width)
{
    m_border = c;
    m_borderWidth = width;
    update();
}

void CraneRoundRectItem::setRect(const QRectF &rect)
{
    if (rect == m_rect)
        return;
    prepareGeometryChange();
    m_rect = rect;
}

void CraneRoundRectItem::setClickable(bool on)
{
    setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
    setCursor(QCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor));
}

QRectF CraneRoundRectItem::boundingRect() const
{
    const qreal b = m_borderWidth / 2 + 1;
    return m_rect.adjusted(-b, -b, b, b);
}

void CraneRoundRectItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(m_borderWidth > 0 ? QPen(m_border, m_borderWidth) : QPen(Qt::NoPen));
    p->setBrush(m_color);
    p->drawRoundedRect(m_rect, m_radius, m_radius);
}

void CraneRoundRectItem::mousePressEvent(QGraphicsSceneMouseEvent *e)
{
    // Accepting the press makes this item the mouse grabber; without that, mouseReleaseEvent and
    // mouseDoubleClickEvent would not be delivered here.
    e->accept(); // receive the release and the double click
}

void CraneRoundRectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *e)
{
    // clicked fires only when the release lands inside the item's bounds, so pressing, dragging
    // off and releasing does nothing.
    if (e->button() == Qt::LeftButton && boundingRect().contains(e->pos()))
        emit clicked();
}

void CraneRoundRectItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
}

// --- CraneGlyphItem -------------------------------------------------------------------------------

CraneGlyphItem::CraneGlyphItem(const QString &name, QGraphicsItem *parentItem, QObject *owner)
    : QGraphicsSvgItem(parentItem)
{
    adopt(this, name, owner);
    setAcceptedMouseButtons(Qt::NoButton); // clicks go to the button underneath
}

void CraneGlyphItem::setPicture(const QString &picture, QSvgRenderer *renderer, const QSizeF &size)
{
    // Only the picture name is compared, so passing a different renderer or size with the same
    // name changes nothing.
    if (picture == m_picture)
        return;
    m_picture = picture;
    setSharedRenderer(renderer);
    const QSizeF natural = renderer->defaultSize();
    if (natural.width() > 0 && natural.height() > 0)
        setScale(std::min(size.width() / natural.width(), size.height() / natural.height()));
}

// --- CraneCylinderItem ----------------------------------------------------------------------------

CraneCylinderItem::CraneCylinderItem(QGraphicsItem *parentItem) : QGraphicsItem(parentItem) {}

void CraneCylinderItem::setEnds(const QPointF &base, const QPointF &rodEnd)
{
    if (base == m_base && rodEnd == m_end)
        return;
    prepareGeometryChange();
    m_base = base;
    m_end = rodEnd;
}

QRectF CraneCylinderItem::boundingRect() const
{
    // Normalising lets the rod end lie above or left of the base; the 6-unit margin covers half of
    // the 8.4-wide outline pen and the end pins.
    return QRectF(m_base, m_end).normalized().adjusted(-6, -6, 6, 6);
}

void CraneCylinderItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QLineF line(m_base, m_end);
    const qreal len = line.length();
    // A stroke under 1 unit draws nothing; this also guards the tube/len division below.
    if (len < 1)
        return;
    p->setRenderHint(QPainter::Antialiasing);
    // The tube covers 60 % of the stroke (at most 58 units); the chrome rod runs on to the boom.
    const qreal tube = std::min<qreal>(58, len * 0.6);
    const QPointF tubeEnd = line.pointAt(tube / len);
    QPen rod(QColor(0x9A, 0xA3, 0xAB), 3.6, Qt::SolidLine, Qt::RoundCap);
    p->setPen(rod);
    // The rod is drawn first so the tube covers its start; the wide dark outline under the
    // narrower body leaves a 0.9-unit dark edge on each side of the tube.
    p->drawLine(tubeEnd, m_end);
    QPen outline(QColor(0x20, 0x24, 0x2A), 8.4, Qt::SolidLine, Qt::FlatCap);
    p->setPen(outline);
    p->drawLine(m_base, tubeEnd);
    QPen body(QColor(0x5E, 0x66, 0x6E), 6.6, Qt::SolidLine, Qt::FlatCap);
    p->setPen(body);
    p->drawLine(m_base, tubeEnd);
    p->setPen(QPen(QColor(0x20, 0x24, 0x2A), 0.8));
    p->setBrush(QColor(0x6B, 0x71, 0x78));
    p->drawEllipse(m_base, 2.6, 2.6);
    p->drawEllipse(m_end, 2.2, 2.2);
}

QGraphicsSvgItem *makeSvgItem(const QString &name, QSvgRenderer *renderer, QGraphicsItem *parentItem,
                              QObject *owner)
{
    auto *item = new QGraphicsSvgItem(parentItem);
    item->setSharedRenderer(renderer);
    // With an empty name the item gets neither an object name nor the owner, even when an owner is
    // passed.
    if (!name.isEmpty())
        adopt(item, name, owner);
    return item;
}

} // namespace vnt
