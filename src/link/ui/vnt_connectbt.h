#pragma once
// The Bluetooth device pick dialog: search nearby devices, pick the terminal or release it.
//
// Use from the main window (Rectangle_BT_ConntctionClick, after refusing while the exchange runs):
//   TForm_ConnectBT dialog(&m_btPick, this);
//   dialog.exec();
//   Glyph_BT_Connection picture := m_btPick.picked ? "BTon64" : "BToff64";
//   Rectangle_BT_Conntction hint := m_btPick.hint;
// The dialog reads and writes the BluetoothPick it is given; the pick must outlive the dialog.

#include "link/ui/bluetoothpick.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QDialog>

#include <functional>

class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolButton;

namespace vnt {

class TForm_ConnectBT : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_ConnectBT(BluetoothPick *pick, QWidget *parent = nullptr);
    ~TForm_ConnectBT() override;

    static constexpr int kDiscoveryMs = 10000;

    // Message boxes go through this; tests replace it to see the text without a modal box.
    std::function<void(const QString &)> showMessage;

    // Handlers (public so the main window and tests can drive them).
    void Image_FindClick();
    void Timer_FindTimer();
    void Image_BT_OnClick();
    void Image_BT_OffClick();
    // The search ended with these devices.
    void Bluetooth_MainDiscoveryEnd(const QList<QBluetoothDeviceInfo> &devices);
    // The search could not run (no adapter, adapter off, no Bluetooth service).
    void Bluetooth_MainDiscoveryError(const QString &reason);

    // The Russian reason for a failed search (the toolkit's own texts are English).
    static QString discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error error);

private:
    void log(const QString &line);

    BluetoothPick *m_pick;
    QToolButton *m_find;
    QToolButton *m_on;
    QToolButton *m_off;
    QListWidget *m_list;
    QPlainTextEdit *m_log;
    QProgressBar *m_progress;
    QTimer *m_timer;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
};

} // namespace vnt
