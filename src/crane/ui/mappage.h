#pragma once
// The map page beside the crane drawing: the route planner's web map at the crane's position,
// or, when the page cannot be loaded (no network on a field laptop), a Russian note with the
// coordinates, a button to copy them and the map's address to open later.

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vnt {

class WebView;

class MapPage : public QWidget
{
    Q_OBJECT
public:
    explicit MapPage(QWidget *parent = nullptr);

    // Shows the map of `url` for the position `coordinates` ("latitude,longitude").
    void showPosition(const QString &coordinates, const QUrl &url);

    WebView *webView() const { return m_web; }
    // Whether the note is shown instead of the map.
    bool noteShown() const;
    QString noteText() const;
    QString coordinatesText() const;

private:
    void showNote(bool failed);

    QStackedWidget *m_stack = nullptr;
    WebView *m_web = nullptr;
    QWidget *m_note = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_coords = nullptr;
    QLabel *m_link = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_copyLink = nullptr;
    QPushButton *m_retry = nullptr;
    QString m_coordinates;
    QUrl m_url;
};

} // namespace vnt
