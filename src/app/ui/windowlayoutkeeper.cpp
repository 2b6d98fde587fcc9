/*
 * Sets the left panel's width from the window's width and puts a stored layout back onto the
 * window, splitter and charts panel. Installed as the window's event filter, it refits the panel
 * on every resize and show, and applies the stored split once the splitter has a width. restore()
 * has to run before show() so the stored geometry and maximised flag are used; capture() reads the
 * same pieces back.
 */
#include "app/ui/windowlayoutkeeper.h"

#include "crane/ui/charts.h"

#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

namespace vnt {

// Parented to the window, so it is destroyed with it; the panel is fitted at once so the first
// layout already has the right width.
WindowLayoutKeeper::WindowLayoutKeeper(QMainWindow *window, QSplitter *split, ChartsPanel *charts, QWidget *leftPanel)
    : QObject(window), m_window(window), m_split(split), m_charts(charts), m_left(leftPanel)
{
    window->installEventFilter(this);
    fitLeftPanel();
}

void WindowLayoutKeeper::restore(const WindowLayoutSettings &stored)
{
    m_stored = stored;
    if (m_charts)
        m_charts->setPreferredParameters(stored.chartParameters);
}

void WindowLayoutKeeper::show()
{
    QScreen *screen = m_window->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    if (!m_stored.maximized) {
        const QRect g = fitWindowGeometry(m_stored.geometry, avail, m_window->minimumSize());
        if (!g.isEmpty()) {
            m_window->setGeometry(g);
            m_window->show();
            return;
        }
    }
    m_window->showMaximized();
    // Without a window manager (a bare X server) nobody maximises the window: size it to the
    // screen's available area once it is up.
    QTimer::singleShot(50, m_window, [w = m_window] {
        QScreen *s = w->screen();
        if (!s)
            return; // (the window says "maximised" even when nobody made it so)
        const QRect a = s->availableGeometry();
        // Only a window clearly smaller than the available area in either direction is resized;
        // one within these margins is left as it is.
        if (w->frameGeometry().width() < a.width() - 40 || w->frameGeometry().height() < a.height() - 80)
            w->setGeometry(a);
    });
}

WindowLayoutSettings WindowLayoutKeeper::capture() const
{
    WindowLayoutSettings s;
    s.known = true;
    s.maximized = m_window->isMaximized();
    // A maximised window stores its normal geometry, so the next start without maximising gets the
    // restored size rather than the whole screen.
    s.geometry = m_window->isMaximized() ? m_window->normalGeometry() : m_window->geometry();
    if (m_split) {
        const QList<int> sizes = m_split->sizes();
        // A split with a collapsed pane, or a splitter without exactly two panes, is not stored.
        if (sizes.size() == 2 && sizes.at(0) > 0 && sizes.at(1) > 0)
            s.splitter = sizes;
    }
    if (m_charts)
        s.chartParameters = m_charts->preferredParameters();
    return s;
}

bool WindowLayoutKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        fitLeftPanel();
        if (event->type() == QEvent::Show || !m_splitApplied)
            applySplit();
    }
    return QObject::eventFilter(watched, event);
}

void WindowLayoutKeeper::fitLeftPanel()
{
    if (!m_left)
        return;
    const int want = m_window->width() < kNarrowWindow ? kNarrowLeftPanel : kWideLeftPanel;
    if (m_left->width() != want || m_left->minimumWidth() != want)
        m_left->setFixedWidth(want);
}

void WindowLayoutKeeper::applySplit()
{
    if (!m_split || m_splitApplied || m_split->width() <= 0)
        return;
    m_splitApplied = true;
    // The stored split, or a little more room for the drawing, whose texts need it most.
    const QList<int> sizes = m_stored.splitter.size() == 2 ? m_stored.splitter : QList<int>{45, 55};
    const int total = std::max(1, sizes.at(0) + sizes.at(1));
    const int w = m_split->width();
    // With the default 45:55 on a 1000-pixel splitter, total is 100 and the panes get 450 and 550;
    // the second pane takes the remainder so integer division loses no pixel.
    m_split->setSizes({w * sizes.at(0) / total, w - w * sizes.at(0) / total});
}

} // namespace vnt
