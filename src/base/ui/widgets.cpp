/*
 * Builds the small interactive widgets and the SVG-to-pixmap helper they share. ClickableImage
 * re-renders its picture through imagePixmap only when the name changes, and turns mouse events
 * into signals. ClickableFrame does the same for a panel whose colour it applies through a style
 * sheet. WebView creates one of two children at construction, a web engine view or a QTextBrowser,
 * and load sends each address to whichever exists.
 */
#include "base/ui/widgets.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#ifdef VNT_HAVE_WEBENGINE
#include <QWebEngineView>
#endif

namespace vnt {

QPixmap imagePixmap(const QString &image, int w, int h)
{
    // A negative height, the default, makes the picture square.
    if (h < 0)
        h = w;
    // The pixmap is allocated in device pixels and then tagged with the ratio. On a ratio-2 screen
    // a 32-pixel request therefore renders 64×64 but lays out as 32×32.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(int(w * dpr), int(h * dpr)));
    pm.fill(Qt::transparent);
    const QString path = QStringLiteral(":/images/%1.svg").arg(image);
    if (QFile::exists(path)) {
        QSvgRenderer r(path);
        QPainter p(&pm);
        r.render(&p);
    } else {
        // Missing picture: draw a neutral placeholder rather than nothing.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
        p.drawRoundedRect(QRectF(2, 2, pm.width() - 4, pm.height() - 4), 6, 6);
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

ClickableImage::ClickableImage(const QString &objectName, const QString &image, int size, QWidget *parent)
    : QLabel(parent), m_size(size)
{
    setObjectName(objectName);
    setAlignment(Qt::AlignCenter);
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setImage(image);
}

void ClickableImage::setImage(const QString &image)
{
    if (image == m_image)
        return;
    m_image = image;
    setPixmap(imagePixmap(image, m_size));
}

void ClickableImage::mouseReleaseEvent(QMouseEvent *e)
{
    // A click counts only when the button is released over the label, so pressing and then
    // dragging off cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void ClickableImage::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QLabel::mouseDoubleClickEvent(e);
}

void ClickableImage::enterEvent(QEnterEvent *e)
{
    emit entered();
    QLabel::enterEvent(e);
}

void ClickableImage::leaveEvent(QEvent *e)
{
    emit left();
    QLabel::leaveEvent(e);
}

ClickableFrame::ClickableFrame(const QString &objectName, QWidget *parent) : QFrame(parent)
{
    setObjectName(objectName);
    // Tracking makes mouseMoveEvent fire without a pressed button, which mouseMoved relies on.
    setMouseTracking(true);
}

void ClickableFrame::setFillColor(const QColor &c)
{
    if (c == m_fill)
        return;
    m_fill = c;
    // The selector names this frame's object name, so the rule does not match children that carry
    // other names.
    setStyleSheet(QStringLiteral("#%1 { background-color: %2; }").arg(objectName(), c.name()));
    setProperty("fillColor", c);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        emit clicked(e->position());
        // Taken here: a panel inside another one (the progress fill on its track) must not
        // pass the same click on to its parent.
        e->accept();
        return;
    }
    QFrame::mouseReleaseEvent(e);
}

void ClickableFrame::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QFrame::mouseDoubleClickEvent(e);
}

void ClickableFrame::mouseMoveEvent(QMouseEvent *e)
{
    emit mouseMoved(e->position());
    QFrame::mouseMoveEvent(e);
}

bool WebView::webEngineAvailable()
{
#ifdef VNT_HAVE_WEBENGINE
    // The offscreen platform (tests, headless screenshots) cannot host the web engine's
    // compositor; VNT_NO_WEBENGINE=1 forces the plain viewer.
    if (qEnvironmentVariableIntValue("VNT_NO_WEBENGINE") == 1)
        return false;
    return QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
#else
    return false;
#endif
}

WebView::WebView(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
#ifdef VNT_HAVE_WEBENGINE
    // Exactly one of m_engine and m_browser is created; usesWebEngine and load tell the two cases
    // apart by m_engine.
    if (webEngineAvailable()) {
        auto *view = new QWebEngineView(this);
        m_engine = view;
        connect(view, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
        lay->addWidget(view);
        return;
    }
#endif
    m_browser = new QTextBrowser(this);
    // The browser must not follow links on its own: the handler below decides where each link
    // goes.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &u) {
        // Relative and file links are resolved against the page shown now and opened in place. Any
        // other address goes to the desktop browser.
        if (u.isRelative() || u.isLocalFile())
            m_browser->setSource(m_browser->source().resolved(u));
        else
            QDesktopServices::openUrl(u);
    });
    lay->addWidget(m_browser);
}

void WebView::load(const QUrl &url)
{
    // The address is stored before either branch, so url() returns the requested address even when
    // the page is missing or shown elsewhere.
    m_url = url;
#ifdef VNT_HAVE_WEBENGINE
    if (auto *view = qobject_cast<QWebEngineView *>(m_engine)) {
        view->load(url);
        return;
    }
#endif
    if (url.isLocalFile()) {
        if (QFile::exists(url.toLocalFile())) {
            m_browser->setSource(url);
        } else {
            // The path is HTML-escaped before it goes into the message page.
            m_browser->setHtml(QStringLiteral("<h2>Страница не найдена</h2><p>Файл %1 отсутствует.</p>")
                                   .arg(url.toLocalFile().toHtmlEscaped()));
        }
    } else {
        m_browser->setHtml(QStringLiteral("<p>Страница открыта в браузере:<br><a href=\"%1\">%1</a></p>")
                               .arg(url.toString().toHtmlEscaped()));
        // Remote addresses are not fetched here. A short page with the link stays in the viewer
        // while the desktop browser opens the address.
        QDesktopServices::openUrl(url);
    }
}

} // namespace vnt
