/*
 * Turns a window into a JSON snapshot of what it shows and writes it to a file. capture() walks
 * the window and its child widgets, adding an entry for each named widget and each chart view. It
 * then adds the named graphics objects of every scene that does not belong to a chart, and the
 * visible message boxes among all top-level widgets. Widgets and graphics items read text, colour
 * and picture through one shared helper. write() goes through a save file, so the target changes
 * only on a successful commit.
 */
#include "app/ui/windowstate.h"

#include "base/ui/widgets.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QComboBox>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QXYSeries>
#include <QWidget>

namespace vnt {

namespace {

// Qt's internal children carry names starting with "qt_"; these and unnamed objects stay out of
// the snapshot.
bool ownName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// Text, fill colour and picture from the properties the station's controls and items carry.
void addLook(QJsonObject &o, const QObject *obj)
{
    const QVariant text = obj->property("text");
    if (text.isValid() && text.canConvert<QString>())
        o.insert(QStringLiteral("text"), text.toString());
    // Panels, banners and lamps carry their fill; the drawing's labels a text colour.
    const QVariant fill = obj->property("fillColor");
    const QVariant color = obj->property("color");
    // fillColor wins over color; a color on an object that also has a text property is recorded as
    // its text colour, otherwise as its fill.
    if (fill.isValid() && fill.value<QColor>().isValid())
        o.insert(QStringLiteral("fill"), fill.value<QColor>().name());
    else if (color.isValid() && color.value<QColor>().isValid())
        o.insert(text.isValid() ? QStringLiteral("textColor") : QStringLiteral("fill"), color.value<QColor>().name());
    const QVariant picture = obj->property("picture");
    if (picture.isValid() && !picture.toString().isEmpty())
        o.insert(QStringLiteral("picture"), picture.toString());
}

QJsonObject control(QWidget *w, QWidget *window)
{
    QJsonObject o;
    o.insert(QStringLiteral("objectName"), w->objectName());
    o.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
    // isVisibleTo tells whether w would show when the window shows, so a hidden window still
    // reports its controls' intended visibility; the window itself is always marked visible.
    o.insert(QStringLiteral("visible"), w == window ? true : w->isVisibleTo(window));
    o.insert(QStringLiteral("enabled"), w->isEnabled());
    addLook(o, w);
    // For a ClickableImage, its image and tag are inserted under the same keys, replacing any
    // picture that addLook found.
    if (auto *image = qobject_cast<ClickableImage *>(w)) {
        o.insert(QStringLiteral("picture"), image->image());
        o.insert(QStringLiteral("tag"), image->tag());
    }
    // A combo box reports its current entry as "text", overwriting any text property.
    if (auto *combo = qobject_cast<QComboBox *>(w))
        o.insert(QStringLiteral("text"), combo->currentText());
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        o.insert(QStringLiteral("value"), spin->value());
    if (auto *tabs = qobject_cast<QTabWidget *>(w); tabs && tabs->currentWidget())
        o.insert(QStringLiteral("current"), tabs->currentWidget()->objectName());
    if (!w->toolTip().isEmpty())
        o.insert(QStringLiteral("toolTip"), w->toolTip());
    return o;
}

QJsonObject item(QGraphicsObject *g)
{
    QJsonObject o;
    o.insert(QStringLiteral("objectName"), g->objectName());
    o.insert(QStringLiteral("class"), QString::fromLatin1(g->metaObject()->className()));
    o.insert(QStringLiteral("visible"), g->isVisible());
    addLook(o, g);
    return o;
}

QJsonObject chart(QChartView *view)
{
    QJsonObject o;
    o.insert(QStringLiteral("objectName"), view->objectName());
    QJsonArray series;
    if (QChart *c = view->chart()) {
        o.insert(QStringLiteral("title"), c->title());
        for (QAbstractSeries *s : c->series()) {
            QJsonObject so;
            so.insert(QStringLiteral("objectName"), s->objectName());
            if (auto *xy = qobject_cast<QXYSeries *>(s)) {
                so.insert(QStringLiteral("count"), xy->count());
                so.insert(QStringLiteral("color"), xy->color().name());
                if (xy->count() > 0) {
                    // Only the newest point (index count - 1) is kept beside the count; an empty
                    // series gets no "last" key.
                    const QPointF p = xy->at(xy->count() - 1);
                    so.insert(QStringLiteral("last"), QJsonObject{{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}});
                }
            }
            series.append(so);
        }
    }
    o.insert(QStringLiteral("series"), series);
    return o;
}

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information: return QStringLiteral("information");
    case QMessageBox::Warning: return QStringLiteral("warning");
    case QMessageBox::Critical: return QStringLiteral("critical");
    case QMessageBox::Question: return QStringLiteral("question");
    // NoIcon, and any value not listed, maps to an empty string.
    default: return QString();
    }
}

// The message boxes on the screen: whatever opened them, a user sees them over the window.
QJsonArray messageBoxes()
{
    QJsonArray list;
    // Every top-level widget is searched, not only the captured window, so boxes opened from
    // anywhere are listed; hidden ones are skipped.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(top);
        if (!box || !box->isVisible())
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("title"), box->windowTitle());
        o.insert(QStringLiteral("text"), box->text());
        if (!box->informativeText().isEmpty())
            o.insert(QStringLiteral("informativeText"), box->informativeText());
        o.insert(QStringLiteral("icon"), iconName(box->icon()));
        QJsonArray buttons;
        for (QAbstractButton *b : box->buttons())
            buttons.append(b->text());
        o.insert(QStringLiteral("buttons"), buttons);
        o.insert(QStringLiteral("modal"), box->isModal());
        list.append(o);
    }
    return list;
}

} // namespace

QJsonObject WindowStateWriter::capture(QWidget *window)
{
    QJsonObject root;
    // A null window gives an empty object with none of the keys.
    if (!window)
        return root;
    root.insert(QStringLiteral("window"),
                QJsonObject{{QStringLiteral("objectName"), window->objectName()},
                            {QStringLiteral("title"), window->windowTitle()},
                            {QStringLiteral("width"), window->width()},
                            {QStringLiteral("height"), window->height()},
                            {QStringLiteral("visible"), window->isVisible()}});
    QJsonArray controls;
    QJsonArray items;
    QJsonArray charts;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // Prepending the window puts it first and checks it, too, as a named control and as a chart
    // view.
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (ownName(w->objectName()))
            controls.append(control(w, window));
        if (auto *view = qobject_cast<QChartView *>(w))
            charts.append(chart(view));
    }
    for (QGraphicsScene *scene : window->findChildren<QGraphicsScene *>()) {
        // Scenes parented to a chart, and chart objects below, are left out; charts appear only
        // through their views under "charts".
        if (qobject_cast<QChart *>(scene->parent()))
            continue;
        // Ascending order lists items from the bottom of the drawing's stacking to the top.
        for (QGraphicsItem *gi : scene->items(Qt::AscendingOrder)) {
            QGraphicsObject *g = gi->toGraphicsObject();
            if (g && ownName(g->objectName()) && !qobject_cast<QChart *>(g))
                items.append(item(g));
        }
    }
    root.insert(QStringLiteral("controls"), controls);
    root.insert(QStringLiteral("items"), items);
    root.insert(QStringLiteral("charts"), charts);
    root.insert(QStringLiteral("messages"), messageBoxes());
    return root;
}

bool WindowStateWriter::write(QWidget *window, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Nothing reaches path until commit(); a failed open or commit leaves any earlier file
    // untouched and puts QSaveFile's error text into error when one is given.
    file.write(QJsonDocument(capture(window)).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace vnt
