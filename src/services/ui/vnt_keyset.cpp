/*
 * A modal dialog where the user picks one key file for each monitoring service and saves the
 * choices through the host. Each service's file label keeps the chosen path in its tooltip, and
 * its text shows only the file name. OK writes every tooltip back as a key path. Close first
 * compares the tooltips with the stored paths and offers to save. There is also a hidden admin
 * entry. Double-clicking the admin image while the left Shift is held shows a code box. Entering
 * today's code sets an admin flag and closes the dialog, and closeEvent then asks the host to show
 * the admin page.
 */
#include "services/ui/vnt_keyset.h"

#include "base/settings.h"
#include "base/ui/widgets.h"
#include "services/keyfile.h"
#include "services/ui/leftshift.h"

#include <QApplication>
#include <QKeyEvent>

#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Both tables are indexed by the service number in the constructor loop, so their order must
// follow the ServiceKind values, with one entry per service.
const char *const kButtons[] = {"Image_Wialon", "Image_Glonass", "Image_FM", "Image_GL", "Image_AG"};
const char *const kLabels[] = {"Label_Wialon", "Label_Glonass", "Label_FM", "Label_GL", "Label_AG"};
const QString kChooseFile = QStringLiteral("<- Выбрать файл");

QString logLine(ServiceKind kind, const QString &name)
{
    switch (kind) {
    case ServiceKind::AvtoGraf: return QStringLiteral("Для АвтоГРАФ выбран файл ") + name;
    case ServiceKind::Gelios: return QStringLiteral("Для Gelios выбран файл ") + name;
    case ServiceKind::Wialon: return QStringLiteral("Для Wialon выбран файл ") + name;
    case ServiceKind::Glonass: return QStringLiteral("Для ГЛОНАССSoft выбран файл ") + name;
    case ServiceKind::FortMonitor: return QStringLiteral("Для Fort Monitor выбран файл ") + name;
    }
    // Reached only for a value outside the enumerators; no log text is produced.
    return {};
}

} // namespace

TForm_VNT_Key::TForm_VNT_Key(const ServiceHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("Form_VNT_Key"));
    setWindowTitle(QStringLiteral("Выбор файлов ключей систем мониторинга"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Qt deletes the dialog once it is closed, so every close path (OK, Close, code, window
    // button) ends its life.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    resize(560, 520);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Rectangle_Top"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#Rectangle_Top { background: black; } #Rectangle_Top QLabel { color: white; }"));
    auto *th = new QHBoxLayout(top);
    m_adminImage = new ClickableImage(QStringLiteral("Image_ADMIN"), QStringLiteral("ui_key"), 48, top);
    m_adminImage->installEventFilter(this);
    // Key presses go to whichever control has the focus; the left Shift is watched for all of them.
    qApp->installEventFilter(this);
    th->addWidget(m_adminImage);
    auto *texts = new QVBoxLayout;
    auto *l2 = new QLabel(QStringLiteral("Параметры подключения"), top);
    l2->setObjectName(QStringLiteral("Label2"));
    l2->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    auto *l7 = new QLabel(QStringLiteral("Выбор файлов ключей доступа к платформам"), top);
    l7->setObjectName(QStringLiteral("Label7"));
    texts->addWidget(l2);
    texts->addWidget(l7);
    th->addLayout(texts, 1);
    m_ok = new ClickableImage(QStringLiteral("Image_OK"), QStringLiteral("ui_link_on"), 44, top);
    m_ok->setToolTip(QStringLiteral("Сохранить"));
    m_close = new ClickableImage(QStringLiteral("Image_Close"), QStringLiteral("ui_link_off"), 44, top);
    m_close->setToolTip(QStringLiteral("Закрыть"));
    connect(m_ok, &ClickableImage::clicked, this, &TForm_VNT_Key::Image_OKClick);
    connect(m_close, &ClickableImage::clicked, this, &TForm_VNT_Key::Image_CloseClick);
    th->addWidget(m_ok);
    th->addWidget(m_close);
    v->addWidget(top);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 6, 10, 6);
    for (int k = 0; k < kServiceCount; ++k) {
        const ServiceKind kind = ServiceKind(k);
        auto *button = new ClickableImage(QString::fromLatin1(kButtons[k]), QStringLiteral("ui_open"), 32, this);
        button->setToolTip(QStringLiteral("Выбрать файл ключа"));
        connect(button, &ClickableImage::clicked, this, [this, kind] { Image_KeyClick(kind); });
        auto *title = new QLabel(keyFileInfo(kind).title, this);
        auto *file = new QLabel(kChooseFile, this);
        file->setObjectName(QString::fromLatin1(kLabels[k]));
        // Creation: hint := stored path; the file name when a file is chosen.
        const QString stored = m_host.keyPath(kind);
        file->setToolTip(stored);
        // When the stored path equals kNoKey, the label keeps the "choose file" text. Its tooltip
        // still holds that value, so saving writes it back unchanged.
        if (stored != kNoKey)
            file->setText(QFileInfo(stored).fileName());
        m_file[size_t(k)] = file;
        // Each service takes two grid rows: the button spans both, the title sits in the first and
        // the file label in the second. For example, service 2 uses rows 4 and 5.
        grid->addWidget(button, k * 2, 0, 2, 1);
        grid->addWidget(title, k * 2, 1);
        grid->addWidget(file, k * 2 + 1, 1);
    }
    v->addLayout(grid);

    m_panelKod = new QWidget(this);
    m_panelKod->setObjectName(QStringLiteral("Panel_Kod"));
    auto *kh = new QHBoxLayout(m_panelKod);
    auto *l4 = new QLabel(QStringLiteral("Введите код"), m_panelKod);
    l4->setObjectName(QStringLiteral("Label4"));
    m_kod = new QSpinBox(m_panelKod);
    m_kod->setObjectName(QStringLiteral("NumberBox_Kod"));
    m_kod->setRange(0, 9999);
    // Every change of the value is checked, so the code is accepted as soon as the typed number
    // matches, with no confirm step.
    connect(m_kod, &QSpinBox::valueChanged, this, &TForm_VNT_Key::NumberBox_KodChange);
    kh->addWidget(l4);
    kh->addWidget(m_kod, 1);
    m_panelKod->hide();
    v->addWidget(m_panelKod);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("Memo_Log"));
    m_log->setReadOnly(true);
    v->addWidget(m_log, 1);
}

QString TForm_VNT_Key::chosenPath(ServiceKind kind) const
{
    // The tooltip, not the label text, holds the full path.
    return m_file[size_t(kind)]->toolTip();
}

void TForm_VNT_Key::Image_KeyClick(ServiceKind kind)
{
    const QString path = m_host.pickFile(keyFileInfo(kind).filter, m_host.workingDir());
    // An empty path means the picker was cancelled; the label and log stay as they were.
    if (path.isEmpty())
        return;
    QLabel *file = m_file[size_t(kind)];
    file->setToolTip(path);
    file->setText(QFileInfo(path).fileName());
    m_log->appendPlainText(logLine(kind, QFileInfo(path).fileName()));
}

void TForm_VNT_Key::Image_OKClick()
{
    // Every service is written back, including those the user did not change.
    for (int k = 0; k < kServiceCount; ++k)
        m_host.setKeyPath(ServiceKind(k), m_file[size_t(k)]->toolTip());
    close();
}

void TForm_VNT_Key::Image_CloseClick()
{
    bool changed = false;
    for (int k = 0; k < kServiceCount; ++k)
        changed = changed || m_file[size_t(k)]->toolTip() != m_host.keyPath(ServiceKind(k));
    // Answering no, or having no changes, closes without saving. Answering yes saves through
    // Image_OKClick, which closes the dialog itself.
    if (changed && m_host.askYesNo(QStringLiteral("Данные изменены! Сохранить изменения?"))) {
        Image_OKClick();
        return;
    }
    close();
}

void TForm_VNT_Key::Image_ADMINDblClick(Qt::KeyboardModifiers modifiers)
{
    // The event's Shift modifier does not tell left from right, so the left-Shift flag kept by
    // eventFilter must also be set.
    if (!(modifiers & Qt::ShiftModifier) || !m_leftShift)
        return;
    // With OK and Close disabled, the dialog can only be left by entering the code or through the
    // window's close button.
    m_ok->setEnabled(false);
    m_close->setEnabled(false);
    m_panelKod->show();
    m_kod->setFocus();
}

void TForm_VNT_Key::NumberBox_KodChange(int value)
{
    // The expected code depends on the current date, and any other value is ignored.
    if (value != adminCode(QDate::currentDate()))
        return;
    // m_admin is read by closeEvent, which runs during close().
    m_admin = true;
    close();
}

bool TForm_VNT_Key::eventFilter(QObject *watched, QEvent *event)
{
    // Both press and release are tracked, so m_leftShift follows whether the left Shift is
    // currently held. A right Shift is ignored.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (isLeftShiftKey(k))
            m_leftShift = event->type() == QEvent::KeyPress;
    }
    // Only a double-click on the admin image starts admin entry; the event itself is still passed
    // on below.
    if (watched == m_adminImage && event->type() == QEvent::MouseButtonDblClick)
        Image_ADMINDblClick(static_cast<QMouseEvent *>(event)->modifiers());
    return QDialog::eventFilter(watched, event);
}

void TForm_VNT_Key::closeEvent(QCloseEvent *e)
{
    // Once m_admin is set, the admin page is requested on whichever close follows, but only if the
    // host supplies that callback.
    if (m_admin && m_host.showAdminPage)
        m_host.showAdminPage();
    QDialog::closeEvent(e);
}

} // namespace vnt
