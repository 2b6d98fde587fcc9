/*
 * The selection dialog shared by every service. The constructor builds the controls, and a derived
 * constructor calls startSearch, which clears the list, shows the spinner and starts the thread
 * that the derived createSearch returns. That thread reports through showUser, log and addEntry,
 * then finishSuccess or finishFailure. Each search is numbered by m_generation, which the thread
 * receives in createSearch and searchGeneration reports. Entries keep their title, hint, mark, tag
 * and status in item roles, and the filter, selectionOf and connectedGlyph read them back. Confirm
 * and disconnect call the page's callbacks, set m_tag and close; closeEvent then keeps a connected
 * dialog and deletes any other.
 */
#include "services/ui/objectselect.h"

#include "base/ui/widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vnt {

namespace {

// Header logo image for the service; a value outside the five cases gives an empty name.
QString logoImage(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::Wialon: return QStringLiteral("ui_wialon64");
    case ServiceKind::Glonass: return QStringLiteral("ui_glonass64");
    case ServiceKind::FortMonitor: return QStringLiteral("ui_fortmonitor64");
    case ServiceKind::Gelios: return QStringLiteral("ui_gelios64");
    case ServiceKind::AvtoGraf: return QStringLiteral("ui_ag64");
    }
    return {};
}

// Text appended to an entry's title for its mark; any other mark adds nothing.
QString markText(EntryMark m)
{
    switch (m) {
    case EntryMark::Check: return QStringLiteral("  ✔");
    case EntryMark::Detail: return QStringLiteral("  ›");
    default: return {};
    }
}

} // namespace

// Modal, so the window behind it is blocked while it is open. buildUi runs here, before the
// derived constructor starts the search.
TForm_ObjectSelect::TForm_ObjectSelect(ServiceKind kind, const ServiceHost &host, QWidget *parent)
    : QDialog(parent), m_host(host), m_kind(kind)
{
    setModal(true);
    buildUi();
}

TForm_ObjectSelect::~TForm_ObjectSelect()
{
    // A search still running is asked to stop; its later calls find no dialog.
    if (m_thread)
        m_thread->requestInterruption();
}

// Builds the header, the list head with refresh, the list, the filter row, the log and the
// floating spinner. The list and the filter row start disabled and are enabled only by
// finishSuccess.
void TForm_ObjectSelect::buildUi()
{
    resize(560, 640);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Rectangle_Top"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#Rectangle_Top { background: black; } #Rectangle_Top QLabel { color: white; }"));
    auto *th = new QHBoxLayout(top);
    auto *logo = new ClickableImage(QStringLiteral("Rectangle_API_Connection"), logoImage(m_kind), 56, top);
    th->addWidget(logo);
    auto *texts = new QVBoxLayout;
    auto *l1 = new QLabel(QStringLiteral("Параметры подключения"), top);
    l1->setObjectName(QStringLiteral("Label1"));
    l1->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    auto *l3 = new QLabel(top);
    l3->setObjectName(QStringLiteral("Label3"));
    auto *userRow = new QHBoxLayout;
    auto *l2 = new QLabel(QStringLiteral("Имя пользователя:"), top);
    l2->setObjectName(QStringLiteral("Label2"));
    m_userName = new QLabel(top);
    m_userName->setObjectName(QStringLiteral("Label_UserName"));
    m_userName->setTextFormat(Qt::PlainText); // as the server sent it
    userRow->addWidget(l2);
    userRow->addWidget(m_userName, 1);
    auto *l5 = new QLabel(QStringLiteral("IP:"), top);
    l5->setObjectName(QStringLiteral("Label5"));
    m_userIp = new QLabel(top);
    m_userIp->setObjectName(QStringLiteral("Label_UserIP"));
    // Shown as plain text like the user name, so any markup in the received text appears
    // literally.
    m_userIp->setTextFormat(Qt::PlainText);
    userRow->addWidget(l5);
    userRow->addWidget(m_userIp);
    texts->addWidget(l1);
    texts->addWidget(l3);
    texts->addLayout(userRow);
    th->addLayout(texts, 1);
    auto *ok = new ClickableImage(QStringLiteral("Image_OK"), QStringLiteral("ui_link_on"), 44, top);
    ok->setToolTip(QStringLiteral("Подключить"));
    auto *close = new ClickableImage(QStringLiteral("Image_Close"), QStringLiteral("ui_link_off"), 44, top);
    close->setToolTip(QStringLiteral("Отключить"));
    th->addWidget(ok);
    th->addWidget(close);
    connect(ok, &ClickableImage::clicked, this, &TForm_ObjectSelect::Image_OKClick);
    connect(close, &ClickableImage::clicked, this, &TForm_ObjectSelect::Image_CloseClick);
    v->addWidget(top);

    auto *listHead = new QHBoxLayout;
    listHead->setContentsMargins(8, 4, 8, 4);
    auto *refresh = new ClickableImage(QStringLiteral("Image_Refresh"), QStringLiteral("ui_busy"), 28, this);
    refresh->setToolTip(QStringLiteral("Обновить список"));
    connect(refresh, &ClickableImage::clicked, this, &TForm_ObjectSelect::Image_RefreshClick);
    auto *l4 = new QLabel(QStringLiteral("Объеты пользователя"), this);
    l4->setObjectName(QStringLiteral("Label4"));
    listHead->addWidget(refresh);
    listHead->addWidget(l4, 1);
    v->addLayout(listHead);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListBox_Crane"));
    // With sorting on, entries appear in display-text order, which begins with the title, whatever
    // order addEntry receives them in.
    m_list->setSortingEnabled(true);
    m_list->setIconSize(QSize(40, 40));
    // Disabled until a search succeeds, so the user cannot pick an entry while the list is still
    // filling.
    m_list->setEnabled(false);
    // A double click anywhere on the list confirms, also on an empty part of it (which then says
    // that nothing is chosen).
    m_list->viewport()->installEventFilter(this);
    v->addWidget(m_list, 1);

    m_find = new QWidget(this);
    m_find->setObjectName(QStringLiteral("Rectangle_Find"));
    m_find->setEnabled(false);
    auto *fh = new QHBoxLayout(m_find);
    fh->setContentsMargins(8, 4, 8, 4);
    auto *findBtn = new ClickableImage(QStringLiteral("Image_Find"), QStringLiteral("ui_find"), 28, m_find);
    connect(findBtn, &ClickableImage::clicked, this, &TForm_ObjectSelect::Image_FindClick);
    m_edit = new QLineEdit(m_find);
    m_edit->setObjectName(QStringLiteral("Edit_Find"));
    m_edit->setPlaceholderText(QStringLiteral("Поиск"));
    connect(m_edit, &QLineEdit::returnPressed, this, &TForm_ObjectSelect::Image_FindClick);
    m_online = new QCheckBox(QStringLiteral("На связи"), m_find);
    m_online->setObjectName(QStringLiteral("CheckBox_ONline"));
    // Toggling the box reapplies the filter at once, while the search text applies only on Enter
    // or the find button.
    connect(m_online, &QCheckBox::stateChanged, this, [this] { CheckBox_ONlineChange(); });
    fh->addWidget(findBtn);
    fh->addWidget(m_edit, 1);
    fh->addWidget(m_online);
    v->addWidget(m_find);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("Memo_Log"));
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->setMaximumHeight(130);
    v->addWidget(m_log);

    m_spinner = new QLabel(this);
    m_spinner->setObjectName(QStringLiteral("Layout_LoadAnim"));
    m_spinner->setFixedSize(72, 72);
    // Mouse clicks pass through the spinner to the controls beneath it.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(5000);
    // A loop count of -1 repeats until stop(), turning once every 5000 ms.
    m_spin->setLoopCount(-1);
    // Each step draws the 64 px busy image into a 72 px transparent pixmap. Translating to (36,
    // 36) and drawing at (-32, -32) makes it turn about its own centre.
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &angle) {
        QPixmap base = imagePixmap(QStringLiteral("ui_busy"), 64);
        QPixmap turned(72, 72);
        turned.fill(Qt::transparent);
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(36, 36);
        p.rotate(angle.toDouble());
        p.drawPixmap(-32, -32, 64, 64, base);
        p.end();
        m_spinner->setPixmap(turned);
    });
}

void TForm_ObjectSelect::setSpinner(bool on)
{
    m_spinner->setVisible(on);
    // Re-centred on every call because the dialog may have been resized. For example, at 560×640
    // the spinner sits at (244, 284).
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // Kept above the other children while it shows.
    m_spinner->raise();
    if (on)
        m_spin->start();
    else
        m_spin->stop();
}

void TForm_ObjectSelect::startSearch(bool refresh)
{
    // The texts come from virtual calls, which is why they are set here rather than in the base
    // constructor.
    setWindowTitle(caption());
    // Label3 and Label5 are looked up by object name because no member points at them.
    findChild<QLabel *>(QStringLiteral("Label3"))->setText(serviceLine());
    const bool ip = showsIp();
    findChild<QLabel *>(QStringLiteral("Label5"))->setVisible(ip);
    m_userIp->setVisible(ip);

    m_edit->clear();
    m_log->clear();
    log(firstLogLine());
    // On the first search the list and filter are still disabled from buildUi; a refresh disables
    // them again after an earlier success.
    if (refresh) {
        m_list->setEnabled(false);
        m_find->setEnabled(false);
    }
    m_list->clear();
    setSpinner(true);
    if (m_thread)
        m_thread->requestInterruption(); // only the newest search may fill the dialog
    // Numbers the new search. For example, the third search gets 3, so a thread from search 2
    // finds searchGeneration() no longer equal to its own number.
    ++m_generation;
    m_searching = true;
    QThread *t = createSearch(m_generation);
    m_thread = t;
    // The thread deletes itself when it finishes, and m_thread, a guarded pointer, then becomes
    // null instead of dangling.
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start(QThread::NormalPriority);
}

void TForm_ObjectSelect::showUser(const QString &name, const QString &ip)
{
    m_userName->setText(name);
    m_userIp->setText(ip);
}

void TForm_ObjectSelect::log(const QString &line)
{
    m_log->appendPlainText(line);
}

void TForm_ObjectSelect::addEntry(const ObjectListItem &item)
{
    // Each entry is a 52 px row whose icon follows the status. The data roles keep the raw fields
    // so that filtering and selection never parse the display text.
    auto *it = new QListWidgetItem(imagePixmap(statusIcon(item.status), 40), QString(), nullptr);
    const EntryMark mark = statusMark(item.status);
    // The text has three lines: title plus mark text, subtitle, description. For example, a Check
    // mark shows as "Title  ✔".
    it->setText(item.title + markText(mark) + QLatin1Char('\n') + item.subtitle + QLatin1Char('\n') + item.description);
    it->setToolTip(item.hint);
    it->setData(RoleTitle, item.title);
    it->setData(RoleHint, item.hint);
    it->setData(RoleMark, int(mark));
    it->setData(RoleTag, item.tag);
    it->setData(RoleStatus, int(item.status));
    it->setSizeHint(QSize(0, 52));
    m_list->addItem(it);
}

// Only a successful search enables the list and filter and hands the templates and address to
// onSearchDone, when one is set.
void TForm_ObjectSelect::finishSuccess(const QStringList &templates, const QString &address)
{
    m_searching = false;
    setSpinner(false);
    m_list->setEnabled(true);
    m_find->setEnabled(true);
    if (onSearchDone)
        onSearchDone(templates, address);
}

// A failed search stops the spinner but leaves the list and filter disabled, leaving only refresh
// or closing.
void TForm_ObjectSelect::finishFailure(const QString &text)
{
    m_searching = false;
    log(text);
    setSpinner(false);
}

ServiceSelection TForm_ObjectSelect::selectionOf(const QListWidgetItem *item) const
{
    // Wialon Hosting, Fort Monitor, ГЛОНАССSoft: the ID from the tag, the name from the hint.
    return {QString::number(item->data(RoleTag).toLongLong()), item->data(RoleHint).toString()};
}

// The glyph follows the entry's stored status; a service may override it with its own.
int TForm_ObjectSelect::connectedGlyph(const QListWidgetItem *item) const
{
    return statusGlyphImage(ObjectStatus(item->data(RoleStatus).toInt()));
}

void TForm_ObjectSelect::Image_OKClick()
{
    QListWidgetItem *item = m_list->currentItem();
    // The current item must also be selected and not hidden by the filter, so a row the filter
    // removed cannot be confirmed unseen.
    if (!item || !item->isSelected() || item->isHidden()) {
        m_host.showMessage(QStringLiteral("Объект не выбран!"));
        return;
    }
    const ServiceSelection sel = selectionOf(item);
    // onConfirm receives the selection, the connected glyph and the raw hint, even where
    // selectionOf takes the name from the title.
    if (onConfirm)
        onConfirm(sel, connectedGlyph(item), item->data(RoleHint).toString());
    log(QStringLiteral("Устройство подключено!"));
    // The tag is set before close() because closeEvent reads it to decide whether to keep or
    // delete this dialog.
    m_tag = 1;
    close();
}

void TForm_ObjectSelect::ListBox_CraneDblClick()
{
    Image_OKClick();
}

void TForm_ObjectSelect::Image_CloseClick()
{
    if (onDisconnect)
        onDisconnect();
    log(QStringLiteral("Устройство  не выбрано!"));
    // Tag 0 makes closeEvent stop the search and delete the dialog.
    m_tag = 0;
    close();
}

void TForm_ObjectSelect::Image_FindClick()
{
    // Updates are paused so that hiding many rows repaints only once.
    m_list->setUpdatesEnabled(false);
    const QString text = m_edit->text();
    const bool online = m_online->isChecked();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *it = m_list->item(i);
        // Filtered rows are hidden, not removed. The filter reads the hint and the mark, not the
        // display text.
        it->setHidden(!entryPassesFilter(it->data(RoleHint).toString(), EntryMark(it->data(RoleMark).toInt()), text, online));
    }
    m_list->setUpdatesEnabled(true);
}

void TForm_ObjectSelect::CheckBox_ONlineChange()
{
    Image_FindClick();
}

void TForm_ObjectSelect::Image_RefreshClick()
{
    // A refresh clears the list, the search text and the log, then starts a new numbered search.
    startSearch(true);
}

bool TForm_ObjectSelect::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only while the list is enabled. Before a search succeeds, the double click goes on to
    // QDialog's handling.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonDblClick && m_list->isEnabled()) {
        // A double click on an empty area clears the current item, so Image_OKClick says nothing
        // is chosen instead of confirming an earlier pick.
        if (!m_list->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
            m_list->setCurrentItem(nullptr);
        ListBox_CraneDblClick();
        // The event is consumed so that the list's own double-click handling does not also run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_ObjectSelect::keyPressEvent(QKeyEvent *e)
{
    // Enter belongs to the filter field; Escape closes like the window's close button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Swallowed so that QDialog's own Enter handling never runs in this dialog.
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TForm_ObjectSelect::closeEvent(QCloseEvent *e)
{
    // Tag 1 means an object was confirmed. The search is not stopped, closingStep (empty in the
    // base) runs, and the dialog is only hidden so the services page can open it again.
    if (m_tag == 1) {
        // Connected: kept, hidden, for the next opening (where the user disconnects).
        closingStep();
        e->accept();
        QDialog::closeEvent(e);
        return;
    }
    if (m_thread)
        m_thread->requestInterruption();
    e->accept();
    QDialog::closeEvent(e);
    // Any other close deletes the dialog later. The services page's guarded pointer then becomes
    // null, and the next click builds a new dialog.
    deleteLater();
}

} // namespace vnt
