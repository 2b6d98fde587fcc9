/*
 * Builds the fixed-size black About dialog. The logo, name, description, the version text passed
 * in and a vendor line are stacked in one column, centred on the primary screen's free area. The
 * single-shot timer accepts the dialog when it fires, so startIntro(ms) turns the same dialog into
 * an intro that closes itself after ms milliseconds. Without that call the dialog stays until the
 * user closes it.
 */
#include "app/ui/vnt_about.h"

#include "base/ui/widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vnt {

TForm_About::TForm_About(const QString &versionText, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("О программе"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The selector names the dialog's own object name, so only its background turns black. Every
    // label is white unless it sets its own colour, as the name and vendor labels do.
    setStyleSheet(QStringLiteral("#Form_About { background: black; } QLabel { color: white; }"));
    setFixedSize(420, 300);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(6);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Image_AboutLogo"));
    logo->setPixmap(imagePixmap(QStringLiteral("ui_logo"), 72));
    logo->setAlignment(Qt::AlignCenter);
    lay->addWidget(logo);

    auto *name = new QLabel(QStringLiteral("VNT"), this);
    name->setObjectName(QStringLiteral("Label_AboutName"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; color: #FFA500;"));
    lay->addWidget(name);

    auto *what = new QLabel(QStringLiteral("Система мониторинга крана"), this);
    what->setAlignment(Qt::AlignCenter);
    what->setStyleSheet(QStringLiteral("font-size: 15px;"));
    lay->addWidget(what);

    auto *ver = new QLabel(QStringLiteral("Версия: ") + versionText, this);
    ver->setObjectName(QStringLiteral("Label_Version"));
    ver->setAlignment(Qt::AlignCenter);
    lay->addWidget(ver);

    lay->addSpacing(10);
    // The vendor line only: the project publishes no support telephone or mailbox, and a made-up
    // contact would send users nowhere.
    auto *vendor = new QLabel(QStringLiteral("Разработчик: команда VNT"), this);
    vendor->setObjectName(QStringLiteral("Label_Vendor"));
    vendor->setAlignment(Qt::AlignCenter);
    vendor->setStyleSheet(QStringLiteral("color: #C0C0C0; font-size: 12px;"));
    lay->addWidget(vendor);
    lay->addStretch();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer_Intro"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QDialog::accept);

    // The centre is taken from the fixed 420×300 rect, so this move must come after setFixedSize.
    // With no primary screen the position is left as it is.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TForm_About::startIntro(int ms)
{
    // Calling this again restarts the countdown with the new interval.
    m_timer->setInterval(ms);
    m_timer->start();
}

} // namespace vnt
