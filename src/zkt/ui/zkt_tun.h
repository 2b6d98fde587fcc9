#pragma once
// The tuning dialog of a ЗКТ unit ("Управление настройками ЗКТ"): the parameter table from
// cmdZKT.tlx, the number box and "Записать", the five test buttons, the log and the command line.
// It builds the command, prepares the transmission for the link and leaves it to its transport
// thread, which takes it exactly once and brings the answer back for interpretation.
//
// Use (the main window, USB mode, after the exchange is off):
//   auto *d = new TForm_ZKT_Tun(programDir, serialSettings, parent);
//   d->setAttribute(Qt::WA_DeleteOnClose);
//   d->open();
// The dialog starts its TThread_ZKT_TunUSB at creation; closing stops it and waits (a bounded
// time) until it has closed the port, so the next open finds the port free.
//
// The chosen row is the highlighted one, however it got there (mouse or keyboard). A write's
// confirmation goes to the row of the command the answer names, with the value that was sent;
// the settings are then read back, so the table shows what the unit holds.

#include "link/readerhost.h"
#include "zkt/zktcommand.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace vnt {

class ClickableImage;

class TForm_ZKT_Tun;

// The remote road: the command's text form travels through a monitoring service to the vehicle's
// terminal (the ГЛОНАССSoft command interface). The caller gives the header texts and makes the
// transport thread, which takes the command with takeCommandText() and brings the unit's answer
// back with remoteAnswer(); the dialog stops it on closing as it stops the serial thread.
struct ZktRemoteRoad
{
    QString serviceLine;  // Label3
    QString userName;     // Label_UserName
    QString vehicleName;  // Label_CraneName
    int logoImage = 6;    // ImageList_API
    std::function<QThread *(TForm_ZKT_Tun *dialog)> makeTransport;
};

class TForm_ZKT_Tun : public QDialog
{
    Q_OBJECT
public:
    // `startTransport` false leaves the serial thread out (tests that play the transport).
    TForm_ZKT_Tun(const QString &programDir, const SerialReaderSettings &serial, QWidget *parent = nullptr,
                  bool startTransport = true);
    // The remote road (no serial settings: only the command text is used).
    TForm_ZKT_Tun(const QString &programDir, const ZktRemoteRoad &road, QWidget *parent = nullptr);
    ~TForm_ZKT_Tun() override;

    // ---- handlers ----
    void StringGrid_ParSelectCell(int row);
    void NumberBox_KodChange();
    void Button_SendDataClick();
    void Image_RefreshClick();
    void Timer_TunTimer();
    void Button_K2_ONClick();
    void Button_K2_OFFClick();
    void Button_D1_ONClick();
    void Button_D1_OFFClick();
    void Button_WORKClick();

    // ---- the transport's side (called on the GUI thread, inside hand-overs) ----
    SerialReaderSettings serialSettings() const { return m_serial; }
    // Takes the prepared transmission when a send request waits, clearing the request.
    bool takeTransmission(QByteArray &out);
    // The remote road: takes the command text when a send request waits, clearing the request.
    bool takeCommandText(QString &out);
    // The remote road: the unit's answer arrived; it is logged and interpreted.
    void remoteAnswer(const QString &answerText);
    // The remote road: the command ended without an answer (the spinner stops).
    void remoteEnded();
    // Logs the bytes the unit sent ("hh:mm:ss:zzz - ...") and interprets them.
    void reportReceived(const QByteArray &bytes);
    // Interprets an answer text and logs the outcome.
    void interpretAnswer(const QString &answerText);
    // Adds "hh:mm:ss" + text to the log.
    void logTimed(const QString &text);
    // Adds a line as it is.
    void addLog(const QString &line);

    // ---- state, for tests ----
    const QVector<ZktParamRow> &rows() const { return m_rows; }
    const ZktSentCommands &sentCommands() const { return m_sent; }
    int editedRow() const { return m_editedRow; }
    bool sendRequested() const { return m_sendRequested; }
    QByteArray preparedTransmission() const { return m_transmission; }
    QThread *transport() const { return m_transport; }
    // Picture index (ImageList_API) a test button shows.
    int buttonImage(const QString &objectName) const;

    static constexpr int kFirstReadDelayMs = 1000;
    // How long closing waits for the serial thread to let go of the port.
    static constexpr int kTransportStopMs = 2000;

protected:
    void done(int r) override; // FormClose

private:
    void buildUi();
    void loadParameters();
    void showRows();
    void prepare(const QByteArray &frame, qint64 value = 0);
    void sendFixed(int code);
    void followSelection();
    void stopTransport();
    void setButtonImage(QPushButton *button, int index);

    QString m_programDir;
    SerialReaderSettings m_serial;
    QVector<ZktParamRow> m_rows;
    int m_editedRow = -1;
    int m_commandCode = 0;
    QByteArray m_transmission; // the prepared bytes for the link
    int m_preparedCode = -1;   // the command of m_transmission and the value it carries
    qint64 m_preparedValue = 0;
    ZktSentCommands m_sent;    // what went out, for the answers
    bool m_sendRequested = false; // Button_SendData's Tag
    bool m_stopping = false;
    QPointer<QThread> m_transport;

    QLabel *m_label3 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_userName = nullptr;
    QLabel *m_craneName = nullptr;
    QLabel *m_logo = nullptr;
    ClickableImage *m_refresh = nullptr;
    QLabel *m_parName = nullptr;
    QSpinBox *m_kod = nullptr;
    QPushButton *m_send = nullptr;
    QTableWidget *m_grid = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QLabel *m_spinner = nullptr;
    QLineEdit *m_cmdText = nullptr;
    QPushButton *m_k2On = nullptr, *m_k2Off = nullptr, *m_d1On = nullptr, *m_d1Off = nullptr, *m_work = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_spinnerTimer = nullptr;
};

// The serial transport: every 100 ms it takes a waiting transmission from the dialog, reports
// the bytes of the last answer, reads what the unit sends and writes the transmission once.
// An answer is reported when it is whole (an "@NTC" frame of its full length) or when a pass
// brings no more bytes, so an answer split across reads is interpreted once, whole.
class TThread_ZKT_TunUSB : public QThread
{
    Q_OBJECT
public:
    explicit TThread_ZKT_TunUSB(TForm_ZKT_Tun *dialog, QObject *parent = nullptr);

    static constexpr int kPassMs = 100;
    static constexpr int kMaxAnswer = 1024;

protected:
    void run() override;

private:
    QPointer<TForm_ZKT_Tun> m_dialog;
};

} // namespace vnt
