#pragma once
// Small controls the main window and its dialogs are built from: a clickable picture (the
// product's "image" buttons), a clickable panel (its "rectangle" buttons) and the web view
// chooser.

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QUrl>

class QWidget;
class QTextBrowser;
class QUrl;

namespace vnt {

// A picture from the compiled-in images (":/images/<name>.svg") that reacts like a button.
class ClickableImage : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableImage(const QString &objectName, const QString &image, int size, QWidget *parent = nullptr);
    void setImage(const QString &image);
    QString image() const { return m_image; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

signals:
    void clicked();
    void doubleClicked();
    void entered();
    void left();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    QString m_image;
    int m_size;
    int m_tag = 0;
};

// A coloured panel that reports clicks, double clicks and pointer moves.
class ClickableFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ClickableFrame(const QString &objectName, QWidget *parent = nullptr);
    void setFillColor(const QColor &c);
    QColor fillColor() const { return m_fill; }

signals:
    void clicked(QPointF pos);
    void doubleClicked();
    void mouseMoved(QPointF pos);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    QColor m_fill;
};

// Renders a compiled-in picture to a pixmap of the given size (device-pixel aware).
QPixmap imagePixmap(const QString &image, int w, int h = -1);

// A page that shows HTML: Qt WebEngine when the build has it and the platform can show it,
// otherwise a QTextBrowser. `openExternally` opens addresses in the desktop browser instead when no
// web engine is used.
class WebView : public QWidget
{
    Q_OBJECT
public:
    explicit WebView(const QString &objectName, QWidget *parent = nullptr);
    void load(const QUrl &url);
    QUrl url() const { return m_url; }
    bool usesWebEngine() const { return m_engine != nullptr; }
    static bool webEngineAvailable();

signals:
    // The web engine finished loading a page (ok false: it could not be loaded). Not emitted by
    // the plain viewer, which opens remote addresses in the desktop browser.
    void loadFinished(bool ok);

private:
    QWidget *m_engine = nullptr;
    QTextBrowser *m_browser = nullptr;
    QUrl m_url;
};

} // namespace vnt
