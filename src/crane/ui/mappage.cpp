/*
 * Builds the map side of the window as a two-page stack: a WebView that loads the map address, and
 * a note page with a title, an explanation, the formatted coordinates and the map link, plus
 * buttons to copy them or open the link in the desktop browser. showPosition stores the
 * coordinates and URL, starts the load and picks a page. It shows the web view when that uses a
 * web engine, and the note otherwise. A failed load reported through loadFinished also switches to
 * the note. showNote fills every note label from the stored m_coordinates and m_url, so those are
 * set first.
 */
#include "crane/ui/mappage.h"

#include "base/ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Makes a word-wrapped label that can be selected with the mouse and shows its text literally, so
// characters in coordinates or URLs are never read as markup. It takes the given point size and
// weight. An empty name leaves the label unnamed, as with the caption further down.
QLabel *plainLabel(const QString &name, QWidget *parent, int pointSize, bool bold = false)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

} // namespace

MapPage::MapPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Layout_Map"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    v->addWidget(m_stack);

    m_web = new WebView(QStringLiteral("WebBrowser_Map"), m_stack);
    m_stack->addWidget(m_web);
    // Only a failure switches pages; a successful load leaves the page that showPosition chose.
    connect(m_web, &WebView::loadFinished, this, [this](bool ok) {
        if (!ok)
            showNote(true);
    });

    m_note = new QWidget(m_stack);
    m_note->setObjectName(QStringLiteral("Layout_MapOffline"));
    // Without auto-fill, the Window colour set in the palette would not be painted behind this
    // child widget.
    m_note->setAutoFillBackground(true);
    QPalette pal = m_note->palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    m_note->setPalette(pal);
    auto *nv = new QVBoxLayout(m_note);
    nv->setContentsMargins(24, 24, 24, 24);
    nv->setSpacing(10);
    m_title = plainLabel(QStringLiteral("Label_MapTitle"), m_note, 14, true);
    m_text = plainLabel(QStringLiteral("Label_MapNote"), m_note, 10);
    m_coords = plainLabel(QStringLiteral("Label_MapCoordinates"), m_note, 13, true);
    nv->addWidget(m_title);
    nv->addWidget(m_text);
    nv->addSpacing(6);
    nv->addWidget(m_coords);
    m_copy = new QPushButton(QStringLiteral("Скопировать координаты"), m_note);
    m_copy->setObjectName(QStringLiteral("Button_MapCopy"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_copy);
    row->addStretch();
    nv->addLayout(row);
    nv->addSpacing(6);
    auto *later = plainLabel(QString(), m_note, 10);
    later->setText(QStringLiteral("Ссылка на карту, чтобы открыть ее позже, когда появится связь:"));
    nv->addWidget(later);
    m_link = plainLabel(QStringLiteral("Label_MapLink"), m_note, 9);
    nv->addWidget(m_link);
    auto *row2 = new QHBoxLayout;
    m_copyLink = new QPushButton(QStringLiteral("Скопировать ссылку"), m_note);
    m_copyLink->setObjectName(QStringLiteral("Button_MapCopyLink"));
    m_retry = new QPushButton(QStringLiteral("Открыть в браузере"), m_note);
    m_retry->setObjectName(QStringLiteral("Button_MapOpen"));
    row2->addWidget(m_copyLink);
    row2->addWidget(m_retry);
    row2->addStretch();
    nv->addLayout(row2);
    nv->addStretch();
    m_stack->addWidget(m_note);
    // The note must not widen the chart side of the window: its texts wrap, the rest is clipped.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The stack and the page get the same policy and a 1×1 minimum, so neither the note nor the
    // web view's size hint decides how wide this side must be.
    m_stack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
    m_stack->setMinimumSize(1, 1);

    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Copies the "lat, lon" form produced by coordinatesText, not the raw stored string.
        QApplication::clipboard()->setText(coordinatesText());
    });
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
        // Copies the encoded form so the link still works when pasted, while the label shows the
        // decoded one.
        QApplication::clipboard()->setText(m_url.toString(QUrl::FullyEncoded));
    });
    connect(m_retry, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(m_url); });
}

void MapPage::showPosition(const QString &coordinates, const QUrl &url)
{
    // Trimmed once here, so coordinatesText and the note never carry surrounding whitespace.
    m_coordinates = coordinates.trimmed();
    m_url = url;
    m_web->load(url);
    // With a web engine the web page is shown at once, before it has loaded; a later failure flips
    // to the note through loadFinished.
    if (m_web->usesWebEngine()) {
        m_stack->setCurrentWidget(m_web);
        return;
    }
    // Without a web engine the map opens in the desktop browser; the note stays here with the
    // position, in case that browser has no network either.
    showNote(false);
}

void MapPage::showNote(bool failed)
{
    // The two wordings differ only in the title and explanation; both lead into the same
    // coordinates and link labels.
    if (failed) {
        m_title->setText(QStringLiteral("Карта недоступна"));
        m_text->setText(QStringLiteral("Страница карты не загрузилась: нет связи с интернетом или сайт карты "
                                       "не отвечает. Положение крана:"));
    } else {
        m_title->setText(QStringLiteral("Карта открыта в браузере"));
        m_text->setText(QStringLiteral("Если браузер не может показать карту (нет связи с интернетом), "
                                       "положение крана:"));
    }
    m_coords->setText(QStringLiteral("Координаты: ") + coordinatesText());
    // Shown decoded for reading, whereas the copy button uses the fully encoded form.
    m_link->setText(m_url.toString(QUrl::FullyDecoded));
    m_stack->setCurrentWidget(m_note);
}

bool MapPage::noteShown() const
{
    return m_stack->currentWidget() == m_note;
}

QString MapPage::noteText() const
{
    // Joins the four labels in display order; it reflects the last showNote even while the web
    // page is on top.
    return m_title->text() + u'\n' + m_text->text() + u'\n' + m_coords->text() + u'\n' + m_link->text();
}

QString MapPage::coordinatesText() const
{
    // "55.75,37.62" -> "55.75, 37.62" (latitude, longitude), as map sites take them.
    const QStringList parts = m_coordinates.split(u',');
    // Anything other than exactly one comma, such as "55.75" or "1,2,3", comes back unchanged. For
    // example, " 55.75 , 37.62" is first trimmed to "55.75 , 37.62" and then becomes "55.75,
    // 37.62".
    if (parts.size() != 2)
        return m_coordinates;
    return parts.at(0).trimmed() + QStringLiteral(", ") + parts.at(1).trimmed();
}

} // namespace vnt
