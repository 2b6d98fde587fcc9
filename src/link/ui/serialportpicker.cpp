/*
 * Builds the port chooser of the USB page: an editable port list with a refresh button and a
 * link-kind list, kept in step with m_port, the one stored choice. refresh rebuilds the list from
 * the lister and reselects m_port, adding it as an extra item when the system no longer lists it.
 * portEdited turns a pick or typed text into a port, may preset the link kind from the device
 * name, and emits choiceChanged only on a change. setChoice restores a choice without emitting.
 */
#include "link/ui/serialportpicker.h"

#include "link/terminalprotocol.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Its item data is empty, so picking it clears the port, which means automatic.
const QString kAutomatic = QStringLiteral("Автоматически");

} // namespace

SerialPortPicker::SerialPortPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Layout_USBPort"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto *title = new QLabel(QStringLiteral("Порт:"), this);
    v->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_ports = new QComboBox(this);
    m_ports->setObjectName(QStringLiteral("ComboBox_USBPort"));
    m_ports->setEditable(true); // a path can be typed: the simulator's pseudo-terminal is not listed
    m_ports->setInsertPolicy(QComboBox::NoInsert);
    m_ports->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_ports->setMinimumContentsLength(10);
    m_ports->lineEdit()->setPlaceholderText(QStringLiteral("например, /dev/ttyUSB0 или COM5"));
    m_ports->setToolTip(QStringLiteral("Последовательные порты компьютера с описанием устройства.\n"
                                       "«Автоматически» — терминал ищется по имени устройства.\n"
                                       "Можно ввести путь к порту вручную."));
    // The list opens wide enough for the descriptions, the box stays as narrow as the panel.
    m_ports->view()->setMinimumWidth(320);
    row->addWidget(m_ports, 1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("Button_USBPortRefresh"));
    m_refresh->setText(QStringLiteral("⟳"));
    m_refresh->setToolTip(QStringLiteral("Обновить список портов"));
    row->addWidget(m_refresh);
    v->addLayout(row);

    v->addWidget(new QLabel(QStringLiteral("На порту:"), this));
    m_links = new QComboBox(this);
    m_links->setObjectName(QStringLiteral("ComboBox_USBLink"));
    m_links->addItem(QStringLiteral("Терминал (NTC)"), kLinkNtc);
    m_links->addItem(QStringLiteral("ЗКТ, шина RS485"), kLinkRs485);
    m_links->setToolTip(QStringLiteral("Что подключено к выбранному порту: терминал (115200 бод) или блок ЗКТ\n"
                                       "прямо на шине RS485 (19200 бод)"));
    v->addWidget(m_links);

    connect(m_ports, &QComboBox::activated, this, [this] { portEdited(); });
    // Picking from the list and finishing an edit can both fire for one change; portEdited returns
    // early when the port is unchanged, so only one choiceChanged goes out.
    connect(m_ports->lineEdit(), &QLineEdit::editingFinished, this, [this] { portEdited(); });
    connect(m_links, &QComboBox::activated, this, [this] { emitChoice(); });
    connect(m_refresh, &QToolButton::clicked, this, &SerialPortPicker::refresh);

    // From here the shared pointer owns the lister; refresh fills the list before the widget is
    // shown.
    m_lister = std::shared_ptr<PortLister>(defaultPortLister());
    refresh();
}

void SerialPortPicker::setLister(std::shared_ptr<PortLister> lister)
{
    m_lister = std::move(lister);
    refresh();
}

void SerialPortPicker::refresh()
{
    QStringList names;
    if (m_lister)
        m_lister->friendlyNames(names);
    // The blocker silences the combo box while it is rebuilt, but not its line edit, so m_filling
    // also keeps portEdited from running during the refill.
    const QSignalBlocker block(m_ports);
    m_filling = true;
    m_ports->clear();
    m_ports->addItem(kAutomatic, QString());
    int chosen = 0;
    for (const QString &name : std::as_const(names)) {
        const QString port = cutPortName(name);
        if (port.isEmpty())
            continue;
        m_ports->addItem(name, port);
        if (port == m_port)
            chosen = m_ports->count() - 1;
    }
    // For example, an m_port of "/dev/pts/3" that the system does not list becomes the item
    // "/dev/pts/3 (нет в списке системы)", with that path as its data, and that item is selected.
    if (!m_port.isEmpty() && chosen == 0) {
        // Remembered or typed, but not listed now (unplugged, or a pseudo-terminal).
        m_ports->addItem(m_port + QStringLiteral(" (нет в списке системы)"), m_port);
        chosen = m_ports->count() - 1;
    }
    m_ports->setCurrentIndex(chosen);
    // The link kind matters only for a specific port, so it is disabled on Automatic.
    m_links->setEnabled(!m_port.isEmpty());
    m_filling = false;
}

QString SerialPortPicker::port() const
{
    return m_port;
}

QString SerialPortPicker::linkKind() const
{
    return m_links->currentData().toString();
}

void SerialPortPicker::setChoice(const QString &port, const QString &linkKind)
{
    m_port = port.trimmed();
    // Any link kind other than "RS485" selects the NTC item.
    const int link = m_links->findData(linkKind == kLinkRs485 ? kLinkRs485 : kLinkNtc);
    m_links->setCurrentIndex(link);
    refresh();
}

void SerialPortPicker::portEdited()
{
    if (m_filling)
        return;
    const QString text = m_ports->currentText().trimmed();
    QString port;
    // findText needs the whole item text to match exactly. A known description maps to its port
    // through the item data, "Автоматически" maps to an empty port, and any other text is taken as
    // the path itself.
    const int index = m_ports->findText(text);
    if (index >= 0) {
        port = m_ports->itemData(index).toString();
        // A port whose device the name table knows says what speaks on it.
        if (!port.isEmpty()) {
            // A lister holding only this one name lets FindTerminalPort judge just this device.
            StaticPortLister one({m_ports->itemText(index)});
            const TerminalPort known = FindTerminalPort(one);
            if (known.found())
                m_links->setCurrentIndex(m_links->findData(known.linkKind));
        }
    } else {
        port = text; // typed by hand
    }
    if (port == m_port)
        return;
    m_port = port;
    // refresh runs before the signal, so a typed path that the system does not list is already
    // shown as its own item when listeners react.
    refresh();
    emitChoice();
}

void SerialPortPicker::emitChoice()
{
    m_links->setEnabled(!m_port.isEmpty());
    emit choiceChanged(m_port, linkKind());
}

} // namespace vnt
