#pragma once
// Keeps the main window usable on small screens and remembers its layout: the left panel
// narrows on narrow windows; the window's place and size, the charts/drawing split and the
// charts' parameters are restored at start and captured at close (section "Окно" of VNT.ini).

#include "app/windowlayout.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QSplitter;
class QWidget;

namespace vnt {

class ChartsPanel;

class WindowLayoutKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWideLeftPanel = 230;
    static constexpr int kNarrowLeftPanel = 184;
    static constexpr int kNarrowWindow = 1200; // below this width the left panel narrows

    WindowLayoutKeeper(QMainWindow *window, QSplitter *split, ChartsPanel *charts, QWidget *leftPanel);

    // Takes the stored layout: the charts' preferred parameters at once, the split and the
    // window geometry when the window is shown.
    void restore(const WindowLayoutSettings &stored);
    // Shows the window maximised or where it was left.
    void show();
    // The layout to store at close.
    WindowLayoutSettings capture() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitLeftPanel();
    void applySplit();

    QMainWindow *m_window;
    QPointer<QSplitter> m_split;
    QPointer<ChartsPanel> m_charts;
    QPointer<QWidget> m_left;
    WindowLayoutSettings m_stored;
    bool m_splitApplied = false;
};

} // namespace vnt
