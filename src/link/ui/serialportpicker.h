#pragma once
// The port picker of the USB page: the serial ports the computer has, with their descriptions,
// and what speaks on the chosen one (a terminal or a ЗКТ unit on a bare RS485 bus). "Automatic"
// keeps finding the terminal by its device name; any other choice is used as it is, so an
// adapter outside the name table works without the command line. A path can also be typed (the
// device simulator's pseudo-terminal is not listed by the system).

#include "link/portdiscovery.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QToolButton;

namespace vnt {

class SerialPortPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SerialPortPicker(QWidget *parent = nullptr);

    // Where the ports are listed from (tests give a fixed list); lists them again.
    void setLister(std::shared_ptr<PortLister> lister);
    // Lists the ports again, keeping the choice.
    void refresh();

    // The chosen port; empty: automatic, by the device name.
    QString port() const;
    // "NTC" or "RS485" for a chosen port.
    QString linkKind() const;
    // Shows a remembered choice (a port no longer present stays listed as such).
    void setChoice(const QString &port, const QString &linkKind);

    QComboBox *portList() const { return m_ports; }
    QComboBox *linkList() const { return m_links; }

signals:
    void choiceChanged(const QString &port, const QString &linkKind);

private:
    void portEdited();
    void emitChoice();

    std::shared_ptr<PortLister> m_lister;
    QComboBox *m_ports = nullptr;
    QComboBox *m_links = nullptr;
    QToolButton *m_refresh = nullptr;
    QString m_port;
    bool m_filling = false;
};

} // namespace vnt
