/*
 * Runs a classic Bluetooth device search in a dialog and records the user's choice in the
 * BluetoothPick it is given. Image_FindClick creates the discovery agent on first use and starts
 * it together with a one-second progress timer. The agent's finished signal leads to
 * Bluetooth_MainDiscoveryEnd, which carries an existing pick over to the new list by address; its
 * error signal leads to Bluetooth_MainDiscoveryError. The list widget is filled from the same
 * device list, in the same order, as the pick's devices, so a row serves as the pick's index.
 * Connecting or releasing writes the pick and closes the dialog with accept.
 */
#include "link/ui/vnt_connectbt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Text sits under a 32-pixel icon; the bar's style sheet supplies the colours and the hover
// plates.
QToolButton *barButton(QWidget *parent, const QString &objectName, const QString &icon,
                       const QString &text, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *caption(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return l;
}

} // namespace

// NoError gives an empty text, which Bluetooth_MainDiscoveryError logs without a bracketed reason;
// error values not listed fall to the generic text.
QString TForm_ConnectBT::discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error error)
{
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::NoError:
        return QString();
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
        return QStringLiteral("адаптер Bluetooth выключен");
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
        return QStringLiteral("адаптер Bluetooth не найден");
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
        return QStringLiteral("поиск не поддерживается в этой системе");
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
        return QStringLiteral("адаптер не поддерживает этот способ поиска");
    case QBluetoothDeviceDiscoveryAgent::LocationServiceTurnedOffError:
        return QStringLiteral("службы определения местоположения выключены");
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
        return QStringLiteral("нет разрешения на использование Bluetooth");
    case QBluetoothDeviceDiscoveryAgent::InputOutputError:
        return QStringLiteral("ошибка обмена с адаптером Bluetooth");
    default:
        return QStringLiteral("неизвестная ошибка адаптера Bluetooth");
    }
}

TForm_ConnectBT::TForm_ConnectBT(BluetoothPick *pick, QWidget *parent)
    : QDialog(parent), m_pick(pick)
{
    setObjectName(QStringLiteral("Form_ConnectBT"));
    setWindowTitle(QStringLiteral("Подключение терминала"));
    setFixedSize(420, 460);

    // The default shows a modal warning titled like the dialog.
    showMessage = [this](const QString &text) {
        QMessageBox::warning(this, windowTitle(), text);
    };

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("Rectangle_Top"));
    bar->setAutoFillBackground(true);
    bar->setFixedHeight(64);
    // White captions on the black bar; a hovered or pressed button gets a grey plate so its
    // picture stays visible.
    bar->setStyleSheet(QStringLiteral(
        "#Rectangle_Top { background-color: black; } "
        "#Rectangle_Top QToolButton { color: white; border: 0; border-radius: 4px; padding: 2px 8px; } "
        "#Rectangle_Top QToolButton:hover { background-color: #3a3a3a; } "
        "#Rectangle_Top QToolButton:pressed { background-color: #555555; }"));
    m_find = barButton(bar, QStringLiteral("Image_Find"), QStringLiteral(":/images/ui_bt.svg"),
                       QStringLiteral("Найти"), QStringLiteral("Поиск устройств"));
    m_on = barButton(bar, QStringLiteral("Image_BT_On"), QStringLiteral(":/images/ui_bton64.svg"),
                     QStringLiteral("Подключить"), QStringLiteral("Подключить выбранный терминал"));
    m_off = barButton(bar, QStringLiteral("Image_BT_Off"), QStringLiteral(":/images/ui_btoff64.svg"),
                      QStringLiteral("Отключить"), QStringLiteral("Отключить терминал"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    barLayout->addWidget(m_find);
    barLayout->addStretch(1);
    barLayout->addWidget(m_on);
    barLayout->addWidget(m_off);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListBox_BT"));
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("Memo_Log"));
    m_log->setReadOnly(true);
    m_log->setFixedHeight(110);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar_Find"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer_Find"));
    // Ten ticks of 10 percent fill the bar in 10 seconds, the length of kDiscoveryMs; a longer
    // search stays at 100.
    m_timer->setInterval(1000);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(bar);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(caption(QStringLiteral("Найденные устройства:"), m_list, this));
    body->addWidget(m_list, 1);
    body->addWidget(caption(QStringLiteral("Журнал:"), m_log, this));
    body->addWidget(m_log);
    body->addWidget(m_progress);
    layout->addLayout(body, 1);

    connect(m_find, &QToolButton::clicked, this, &TForm_ConnectBT::Image_FindClick);
    connect(m_on, &QToolButton::clicked, this, &TForm_ConnectBT::Image_BT_OnClick);
    connect(m_off, &QToolButton::clicked, this, &TForm_ConnectBT::Image_BT_OffClick);
    connect(m_timer, &QTimer::timeout, this, &TForm_ConnectBT::Timer_FindTimer);

    // After a pick the devices of the last search are shown again without a new search.
    if (m_pick && m_pick->picked) {
        for (const QBluetoothDeviceInfo &d : m_pick->devices)
            m_list->addItem(d.name());
    }
}

TForm_ConnectBT::~TForm_ConnectBT()
{
    // Stops a running search before the agent, a child of the dialog, is destroyed with it.
    if (m_agent)
        m_agent->stop();
}

void TForm_ConnectBT::log(const QString &line)
{
    m_log->appendPlainText(line);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void TForm_ConnectBT::Image_FindClick()
{
    // The pick itself is untouched until the search ends, so the previous choice survives a failed
    // search.
    m_log->clear();
    log(QStringLiteral("Поиск устройств..."));
    m_progress->setValue(0);
    m_list->clear();
    if (!m_agent) {
        // Created on the first search, like the Bluetooth component that stays off until then.
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent->setLowEnergyDiscoveryTimeout(kDiscoveryMs);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this,
                [this] { Bluetooth_MainDiscoveryEnd(m_agent->discoveredDevices()); });
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                [this](QBluetoothDeviceDiscoveryAgent::Error e) {
                    Bluetooth_MainDiscoveryError(discoveryErrorText(e));
                });
    }
    if (m_agent->isActive())
        m_agent->stop();
    // The timer starts before the agent so that an error signalled from within start still passes
    // the guard in Bluetooth_MainDiscoveryError, which logs only while the timer is active.
    m_timer->start();
    // Classic devices only: the terminals offer the serial port profile.
    m_agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    // If start failed without the error handler running, the timer is still active and the error
    // is reported here. If the handler already ran, it stopped the timer and this check is
    // skipped, so each search gets one line.
    if (!m_agent->isActive() && m_timer->isActive()
        && m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError)
        Bluetooth_MainDiscoveryError(discoveryErrorText(m_agent->error()));
}

void TForm_ConnectBT::Timer_FindTimer()
{
    // Adds 10 per tick and stops at the maximum, so an eleventh tick leaves the bar at 100.
    m_progress->setValue(qMin(m_progress->maximum(), m_progress->value() + 10));
}

void TForm_ConnectBT::Bluetooth_MainDiscoveryEnd(const QList<QBluetoothDeviceInfo> &devices)
{
    m_timer->stop();
    if (m_pick) {
        // The picked index points into the old list: follow the device into the new one, or
        // drop the pick when it was not found again.
        if (m_pick->picked) {
            // The address comes from the old list, which is replaced only further down. An index
            // outside that list gives a null address, which matches nothing and so drops the pick.
            const auto address = m_pick->index >= 0 && m_pick->index < m_pick->devices.size()
                                     ? m_pick->devices.at(m_pick->index).address()
                                     : QBluetoothAddress();
            int found = -1;
            for (int i = 0; i < devices.size(); ++i) {
                if (!address.isNull() && devices.at(i).address() == address)
                    found = i;
            }
            if (found >= 0) {
                m_pick->index = found;
            } else {
                m_pick->index = 0;
                m_pick->picked = false;
                m_pick->hint = QStringLiteral("Устройство не подключено");
            }
        }
        // The devices are replaced even without a pick, so a later connect indexes the list that
        // the widget now shows.
        m_pick->devices = devices;
    }
    // An empty result logs the not-found line; any device at all, supported or not, logs
    // completion.
    log(devices.isEmpty() ? QStringLiteral("Устройство не найдено!")
                          : QStringLiteral("Поиск завершен."));
    m_list->clear();
    for (const QBluetoothDeviceInfo &d : devices)
        m_list->addItem(d.name());
}

void TForm_ConnectBT::Bluetooth_MainDiscoveryError(const QString &reason)
{
    if (!m_timer->isActive())
        return; // one line per search
    m_timer->stop();
    // Unlike a finished search, a failed one resets the bar to 0 and leaves the list as it was
    // cleared at the start.
    m_progress->setValue(0);
    QString line = QStringLiteral("Поиск невозможен: Bluetooth недоступен");
    if (!reason.isEmpty())
        line += QStringLiteral(" (") + reason + QStringLiteral(")");
    log(line + QStringLiteral("."));
}

void TForm_ConnectBT::Image_BT_OnClick()
{
    const int row = m_list->currentRow();
    // A current row can exist with nothing selected, so the item must also be selected; otherwise
    // the user is told that nothing is chosen.
    if (row < 0 || !m_list->currentItem() || !m_list->currentItem()->isSelected()) {
        showMessage(QStringLiteral("Устройство не выбрано!"));
        return;
    }
    const QString name = m_list->item(row)->text();
    // The name is checked by substring, so any device whose name contains one of the accepted
    // numbers passes.
    if (!isSupportedTerminalName(name)) {
        showMessage(QStringLiteral("Устройство не поддерживается!"));
        return;
    }
    if (m_pick) {
        // The row indexes m_pick->devices because the list widget was filled from that list in the
        // same order.
        m_pick->index = row;
        m_pick->picked = true;
        m_pick->hint = QStringLiteral("Подключен ") + name;
    }
    log(QStringLiteral("Устройство подключено!"));
    accept();
}

void TForm_ConnectBT::Image_BT_OffClick()
{
    if (m_pick) {
        // Releasing does not check for an existing pick: it always resets the pick to its starting
        // values and closes the dialog.
        m_pick->index = 0;
        m_pick->picked = false;
        m_pick->hint = QStringLiteral("Устройство не подключено");
    }
    log(QStringLiteral("Устройства отключены!"));
    accept();
}

} // namespace vnt
