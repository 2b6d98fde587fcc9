/*
 * Drives the ЗКТ tuning dialog and its serial transport thread. The dialog fills its table from
 * the parameter file in the program directory. A chosen row that is unlocked and has a write code
 * arms the number box; every change of the value is limited, built into a command frame and
 * prepared for the link. A button press only sets m_sendRequested. The transport (the serial
 * thread below, or a remote one made by the caller) takes the prepared command once through
 * takeTransmission() or takeCommandText(), which also records it in m_sent. It hands the unit's
 * answer back through reportReceived() or remoteAnswer(), and interpretAnswer() updates the rows.
 * Closing stops the thread, waiting in an event loop because the thread needs the GUI thread for
 * its hand-overs.
 */
#include "zkt/ui/zkt_tun.h"

#include "base/ui/widgets.h"
#include "base/handover.h"
#include "base/textcodec.h"
#include "link/readercycle.h"
#include "link/serialstream.h"
#include "link/terminalprotocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace vnt {

namespace {

// ImageList_API of the dialog, by index.
const char *const kImageList[] = {
    "ui_key", "ui_find", "zkt_btn_off", "zkt_btn_off_lit", "zkt_btn_on", "zkt_btn_on_lit", "ui_glonass64", "ui_usb",
};
// Indices into kImageList, e.g. ImgOnLit = 5 selects "zkt_btn_on_lit"; setButtonImage() takes any
// index of that array.
enum { ImgOffIdle = 2, ImgOffLit = 3, ImgOnIdle = 4, ImgOnLit = 5, ImgUsb = 7 };

// Grid column order; ColCmd holds the row's command code and is hidden in buildUi().
enum Column { ColLock = 0, ColName, ColValue, ColNote, ColCmd };

// Looked up in m_programDir by loadParameters(); a missing file leaves the table empty.
const QString kParamFile = QStringLiteral("cmdZKT.tlx");

// The eight-character time prefix that logTimed() puts before each message.
QString clock() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); }

} // namespace

// The USB road: the header keeps its defaults and the serial settings are used by both the thread
// and prepare().
TForm_ZKT_Tun::TForm_ZKT_Tun(const QString &programDir, const SerialReaderSettings &serial, QWidget *parent,
                             bool startTransport)
    : QDialog(parent), m_programDir(programDir), m_serial(serial)
{
    setObjectName(QStringLiteral("Form_ZKT_Tun"));
    setWindowTitle(QStringLiteral("Управление настройками ЗКТ"));
    setWindowModality(Qt::ApplicationModal);
    resize(820, 640);
    buildUi();

    // 1. The USB road: its transport starts with the dialog.
    setButtonImage(nullptr, ImgUsb);
    // Without a transport m_transport stays null, so stopTransport() and the destructor do nothing
    // and nothing calls takeTransmission() unless a test does.
    if (startTransport) {
        auto *t = new TThread_ZKT_TunUSB(this);
        // The thread deletes itself after run() returns; m_transport is a QPointer and becomes
        // null once that happens.
        connect(t, &QThread::finished, t, &QObject::deleteLater);
        m_transport = t;
        t->start(QThread::NormalPriority);
    }
    // 2. Hidden until a row is chosen.
    m_kod->hide();
    m_send->hide();
    m_spinner->hide();
    // 3. The parameter table.
    loadParameters();
    // 4. The settings are read one second after opening.
    m_timer->start();
}

// Delegates with startTransport false so no serial thread is made; the road's own transport, if
// any, is started below instead.
TForm_ZKT_Tun::TForm_ZKT_Tun(const QString &programDir, const ZktRemoteRoad &road, QWidget *parent)
    : TForm_ZKT_Tun(programDir, SerialReaderSettings{}, parent, false)
{
    m_label3->setText(road.serviceLine);
    m_label2->show();
    m_userName->setText(road.userName);
    m_craneName->setText(road.vehicleName);
    for (QLabel *l : {m_label3, m_userName, m_craneName})
        l->setTextFormat(Qt::PlainText); // names from the service
    setButtonImage(nullptr, road.logoImage);
    // An empty makeTransport or a null thread leaves the dialog without a transport; requests are
    // then set but never taken.
    if (road.makeTransport) {
        QThread *t = road.makeTransport(this);
        if (t) {
            connect(t, &QThread::finished, t, &QObject::deleteLater);
            m_transport = t;
            t->start(QThread::NormalPriority);
        }
    }
}

// Consumes the request even when it refuses it, so a command that is refused is dropped rather
// than offered again on the next poll.
bool TForm_ZKT_Tun::takeCommandText(QString &out)
{
    if (!m_sendRequested)
        return false;
    m_sendRequested = false;
    out = m_cmdText->text();
    // A frame too short to carry a code leaves m_preparedCode at -1, so nothing is handed out.
    if (m_preparedCode < 0 || !out.startsWith(kZktCommandPrefix)) {
        out.clear();
        return false;
    }
    // What went out, for the answers (as on the serial road).
    m_sent.lastCode = m_preparedCode;
    // Only write codes remember their value; a read or test command updates lastCode alone.
    if (isZktWriteCode(m_preparedCode))
        m_sent.values[m_preparedCode] = m_preparedValue;
    m_spinner->show();
    m_spinnerTimer->start();
    return true;
}

void TForm_ZKT_Tun::remoteAnswer(const QString &answerText)
{
    m_spinner->hide();
    logTimed(QStringLiteral(" Получен ответ..."));
    addLog(answerText);
    interpretAnswer(answerText);
}

void TForm_ZKT_Tun::remoteEnded()
{
    m_spinner->hide();
}

// Does not wait: waiting here would need the event loop that stopTransport() runs.
TForm_ZKT_Tun::~TForm_ZKT_Tun()
{
    // Closing has waited for the thread already; a dialog destroyed without closing only asks it
    // to stop (it checks the dialog in every hand-over and ends on its own).
    if (m_transport)
        m_transport->requestInterruption();
}

// m_stopping guards against re-entry, since the local event loop below can deliver events that
// call done() again.
void TForm_ZKT_Tun::stopTransport()
{
    if (!m_transport || m_stopping)
        return;
    m_stopping = true;
    m_transport->requestInterruption();
    if (!m_transport->isFinished()) {
        // The thread hands its last pass over to this (GUI) thread, so wait in an event loop
        // rather than blocking it; user input stays out meanwhile.
        QEventLoop loop;
        connect(m_transport.data(), &QThread::finished, &loop, &QEventLoop::quit);
        // Bounds the wait at kTransportStopMs, so closing is not held up longer than that by a
        // thread that does not end.
        QTimer::singleShot(kTransportStopMs, &loop, &QEventLoop::quit);
        // The thread may have finished between the first check and the connect; its finished
        // signal would then be missed and the loop would run until the timeout.
        if (m_transport && !m_transport->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_stopping = false;
}

void TForm_ZKT_Tun::buildUi()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Rectangle_Top"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#Rectangle_Top { background: black; } #Rectangle_Top QLabel { color: white; }"));
    auto *th = new QHBoxLayout(top);
    m_logo = new QLabel(top);
    m_logo->setObjectName(QStringLiteral("Glyph_Logo"));
    m_logo->setFixedSize(56, 56);
    th->addWidget(m_logo);
    auto *tv = new QVBoxLayout;
    auto *label1 = new QLabel(QStringLiteral("Параметры подключения"), top);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    m_label3 = new QLabel(QStringLiteral("Редактирование настроечных параметров"), top);
    m_label3->setObjectName(QStringLiteral("Label3"));
    auto *userRow = new QHBoxLayout;
    m_label2 = new QLabel(QStringLiteral("Имя пользователя:"), top);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->hide(); // the USB road has no user
    m_userName = new QLabel(top);
    m_userName->setObjectName(QStringLiteral("Label_UserName"));
    userRow->addWidget(m_label2);
    userRow->addWidget(m_userName);
    userRow->addStretch();
    tv->addWidget(label1);
    tv->addWidget(m_label3);
    tv->addLayout(userRow);
    th->addLayout(tv, 1);
    m_craneName = new QLabel(QStringLiteral("ЗКТ - USB"), top);
    m_craneName->setObjectName(QStringLiteral("Label_CraneName"));
    m_craneName->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #FFA500;"));
    th->addWidget(m_craneName);
    v->addWidget(top);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(10, 6, 10, 0);
    auto *kodPanel = new QWidget(this);
    kodPanel->setObjectName(QStringLiteral("Panel_Kod"));
    auto *kh = new QHBoxLayout(kodPanel);
    kh->setContentsMargins(0, 0, 0, 0);
    m_refresh = new ClickableImage(QStringLiteral("Image_Refresh"), QStringLiteral("ui_find"), 36, kodPanel);
    m_refresh->setToolTip(QStringLiteral("Прочитать настройки"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    connect(m_refresh, &ClickableImage::clicked, this, &TForm_ZKT_Tun::Image_RefreshClick);
    kh->addWidget(m_refresh);
    m_parName = new QLabel(QStringLiteral("Выберете параметр для изменения"), kodPanel);
    m_parName->setObjectName(QStringLiteral("Label_ParName"));
    m_parName->setStyleSheet(QStringLiteral("font-weight: bold;"));
    kh->addWidget(m_parName, 1);
    m_kod = new QSpinBox(kodPanel);
    m_kod->setObjectName(QStringLiteral("NumberBox_Kod"));
    m_kod->setRange(0, 3000000);
    // valueChanged is emitted only on Enter, focus loss or the arrows, so a half-typed number is
    // not limited; Button_SendDataClick() calls interpretText() for the same reason.
    m_kod->setKeyboardTracking(false);
    m_kod->setMinimumWidth(120);
    // Every accepted value goes through NumberBox_KodChange(), which limits it and prepares the
    // command.
    connect(m_kod, &QSpinBox::valueChanged, this, [this] { NumberBox_KodChange(); });
    kh->addWidget(m_kod);
    m_send = new QPushButton(QStringLiteral("Записать"), kodPanel);
    m_send->setObjectName(QStringLiteral("Button_SendData"));
    connect(m_send, &QPushButton::clicked, this, &TForm_ZKT_Tun::Button_SendDataClick);
    kh->addWidget(m_send);
    body->addWidget(kodPanel);

    m_grid = new QTableWidget(0, 5, this);
    m_grid->setObjectName(QStringLiteral("StringGrid_Par"));
    m_grid->setHorizontalHeaderLabels({QString(), QStringLiteral("Название параметра"), QStringLiteral("Значение"),
                                       QStringLiteral("Примечание"), QStringLiteral("Код")});
    m_grid->setColumnHidden(ColCmd, true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(ColLock, 32);
    m_grid->setColumnWidth(ColValue, 120);
    m_grid->setColumnWidth(ColNote, 230);
    // The name column takes what the others leave.
    m_grid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    // The chosen row follows the highlighted one, by mouse or by keyboard.
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, &TForm_ZKT_Tun::followSelection);
    body->addWidget(m_grid, 3);

    auto *logRow = new QHBoxLayout;
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("Memo_Log"));
    m_log->setReadOnly(true);
    logRow->addWidget(m_log, 1);
    m_spinner = new QLabel(this);
    m_spinner->setObjectName(QStringLiteral("Layout_LoadAnim"));
    m_spinner->setPixmap(imagePixmap(QStringLiteral("ui_busy"), 40));
    logRow->addWidget(m_spinner);
    body->addLayout(logRow, 2);

    m_cmdText = new QLineEdit(QStringLiteral("*!UC RS485, ..."), this);
    m_cmdText->setObjectName(QStringLiteral("Edit_CMD_Text"));
    m_cmdText->setReadOnly(true);
    body->addWidget(m_cmdText);

    auto *tests = new QHBoxLayout;
    // Each test button starts with its idle picture; the click handlers then switch the pictures
    // through setButtonImage().
    auto testButton = [&](const char *name, const QString &text, int image, void (TForm_ZKT_Tun::*handler)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIconSize(QSize(28, 28));
        setButtonImage(b, image);
        connect(b, &QPushButton::clicked, this, handler);
        tests->addWidget(b);
        return b;
    };
    m_k2On = testButton("Button_K2_ON", QStringLiteral("К2 (Вкл.)"), ImgOnIdle, &TForm_ZKT_Tun::Button_K2_ONClick);
    m_k2Off = testButton("Button_K2_OFF", QStringLiteral("К2 (Выкл.)"), ImgOffIdle, &TForm_ZKT_Tun::Button_K2_OFFClick);
    m_d1On = testButton("Button_D1_ON", QStringLiteral("D1 (Вкл.)"), ImgOnIdle, &TForm_ZKT_Tun::Button_D1_ONClick);
    m_d1Off = testButton("Button_D1_OFF", QStringLiteral("D1 (Выкл.)"), ImgOffIdle, &TForm_ZKT_Tun::Button_D1_OFFClick);
    m_work = testButton("Button_WORK", QStringLiteral("СБРОС"), ImgOffIdle, &TForm_ZKT_Tun::Button_WORKClick);
    body->addLayout(tests);
    v->addLayout(body, 1);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer_Tun"));
    m_timer->setInterval(kFirstReadDelayMs);
    connect(m_timer, &QTimer::timeout, this, &TForm_ZKT_Tun::Timer_TunTimer);
    m_spinnerTimer = new QTimer(this);
    // If no answer arrives, the busy picture hides itself three seconds after a request is taken.
    m_spinnerTimer->setSingleShot(true);
    m_spinnerTimer->setInterval(3000);
    connect(m_spinnerTimer, &QTimer::timeout, m_spinner, &QWidget::hide);
}

// A null button means the logo. The index is stored as a property so buttonImage() can read back
// what is shown.
void TForm_ZKT_Tun::setButtonImage(QPushButton *button, int index)
{
    const QString picture = QString::fromLatin1(kImageList[index]);
    if (!button) { // the logo
        m_logo->setPixmap(imagePixmap(picture, 56));
        m_logo->setProperty("imageIndex", index);
        return;
    }
    button->setIcon(QIcon(imagePixmap(picture, 28)));
    button->setProperty("imageIndex", index);
}

int TForm_ZKT_Tun::buttonImage(const QString &objectName) const
{
    const QObject *o = findChild<QObject *>(objectName);
    // -1 when no child has that name; a found object without the property gives 0.
    return o ? o->property("imageIndex").toInt() : -1;
}

void TForm_ZKT_Tun::loadParameters()
{
    const QString path = QDir(m_programDir).filePath(kParamFile);
    QStringList lines;
    // A missing file only logs: the table stays empty and no row can be chosen.
    if (!loadLineList(path, lines)) {
        logTimed(QStringLiteral(" Не найден файл параметров ") + QDir::toNativeSeparators(path) + QLatin1Char('!'));
        return;
    }
    QStringList problems;
    // Each problem line of the file is logged, and parsing goes on with the remaining lines.
    m_rows = parseZktParamFile(lines, &problems);
    for (const QString &p : problems)
        logTimed(QLatin1Char(' ') + p);
    if (m_rows.isEmpty())
        logTimed(QStringLiteral(" Файл параметров ") + QDir::toNativeSeparators(path) + QStringLiteral(" пуст!"));
    showRows();
}

void TForm_ZKT_Tun::showRows()
{
    // Existing items are reused and only retexted, so calling this after each answer keeps the
    // selection.
    m_grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const ZktParamRow &row = m_rows.at(r);
        auto put = [&](int col, const QString &text) {
            QTableWidgetItem *item = m_grid->item(r, col);
            if (!item) {
                item = new QTableWidgetItem;
                m_grid->setItem(r, col, item);
            }
            item->setText(text);
            return item;
        };
        QTableWidgetItem *lock = put(ColLock, QString());
        lock->setIcon(row.locked ? QIcon(imagePixmap(QStringLiteral("ui_key"), 20)) : QIcon());
        // The locked flag is also kept in the item, beside the key icon.
        lock->setData(Qt::UserRole, row.locked);
        put(ColName, row.name);
        put(ColValue, row.value);
        put(ColNote, row.note);
        put(ColCmd, QString::number(row.command));
    }
}

void TForm_ZKT_Tun::logTimed(const QString &text)
{
    addLog(clock() + text);
}

void TForm_ZKT_Tun::addLog(const QString &line)
{
    m_log->appendPlainText(line);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void TForm_ZKT_Tun::Timer_TunTimer()
{
    m_timer->stop();
    logTimed(QStringLiteral(" Запрос настроек"));
    Image_RefreshClick();
}

void TForm_ZKT_Tun::followSelection()
{
    const QList<QTableWidgetSelectionRange> ranges = m_grid->selectedRanges();
    const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    // Highlighting the already chosen row again does nothing, so the value being typed in the box
    // is not reset.
    if (row == m_editedRow && row >= 0)
        return;
    if (row < 0) {
        // Nothing highlighted: nothing chosen.
        m_editedRow = -1;
        m_commandCode = 0;
        m_parName->setText(QStringLiteral("Выберете параметр для изменения"));
        m_parName->setStyleSheet(QStringLiteral("font-weight: bold;"));
        m_kod->hide();
        m_send->hide();
        return;
    }
    StringGrid_ParSelectCell(row);
}

// Also called from outside the table; out-of-range rows are ignored.
void TForm_ZKT_Tun::StringGrid_ParSelectCell(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    {
        // Chosen from outside the table too: the highlight shows the chosen row.
        const QSignalBlocker block(m_grid);
        m_grid->setCurrentCell(row, ColName);
        m_grid->selectRow(row);
    }
    const ZktParamRow &r = m_rows.at(row);
    const bool writable = isZktWriteCode(r.command);
    // Clearing m_editedRow and m_commandCode makes Button_SendDataClick() and
    // NumberBox_KodChange() do nothing until a writable row is chosen.
    if (r.locked || !writable) {
        // Nothing of another row stays armed for "Записать".
        m_editedRow = -1;
        m_commandCode = 0;
        addLog(r.locked ? QStringLiteral("Редактирование недоступно! Выберете другой параметр...")
                        : QStringLiteral("Для параметра не задана команда записи! Выберете другой параметр..."));
        m_parName->setText(QStringLiteral("Редактирование недоступно!"));
        m_parName->setStyleSheet(QStringLiteral("font-weight: bold; color: #FF0000;"));
        m_kod->hide();
        m_send->hide();
        return;
    }
    m_parName->setText(r.name);
    m_parName->setStyleSheet(QStringLiteral("font-weight: bold; color: #000080;"));
    m_kod->show();
    m_commandCode = r.command;
    m_editedRow = row;
    {
        const QSignalBlocker block(m_kod);
        // A value that is not a number converts to 0. The offer is clamped to the box's 0..3000000
        // because setValue takes an int, e.g. an offer of 5000000 shows 3000000.
        const qint64 offered = zktInitialValue(r.command, r.value.toLongLong());
        m_kod->setValue(int(qBound(qint64(m_kod->minimum()), offered, qint64(m_kod->maximum()))));
    }
    // Called directly because the blocker kept valueChanged silent; this prepares the command for
    // the offered value and shows it in the command line.
    NumberBox_KodChange();
    m_send->show();
}

void TForm_ZKT_Tun::NumberBox_KodChange()
{
    if (!isZktWriteCode(m_commandCode))
        return;
    // If the code's limit changes the value, the box is corrected with signals blocked, so this
    // does not run a second time.
    const qint64 limited = zktLimitValue(m_commandCode, m_kod->value());
    if (limited != m_kod->value()) {
        const QSignalBlocker block(m_kod);
        m_kod->setValue(int(qBound(qint64(m_kod->minimum()), limited, qint64(m_kod->maximum()))));
    }
    prepare(buildZktCommand(m_commandCode, m_kod->value()), m_kod->value());
}

void TForm_ZKT_Tun::prepare(const QByteArray &frame, qint64 value)
{
    m_cmdText->setText(zktCommandText(frame));
    m_transmission = zktTransmission(frame, m_serial.linkKind);
    // Byte 2 of the frame is taken as the command code; a frame of two bytes or fewer gives -1,
    // which takeCommandText() refuses.
    m_preparedCode = frame.size() > 2 ? uint8_t(frame.at(2)) : -1;
    m_preparedValue = value;
}

// Only arms the request; the serial thread picks it up on its next pass, within about kPassMs.
void TForm_ZKT_Tun::Button_SendDataClick()
{
    if (!isZktWriteCode(m_commandCode) || m_editedRow < 0)
        return;
    // The command is built from what the box shows now, so a value left as offered is sent too.
    m_kod->interpretText();
    NumberBox_KodChange();
    m_sendRequested = true;
}

void TForm_ZKT_Tun::sendFixed(int code)
{
    // Fixed commands carry no value, so m_preparedValue becomes 0.
    prepare(buildZktCommand(code));
    m_sendRequested = true;
}

void TForm_ZKT_Tun::Image_RefreshClick() { sendFixed(ZktCmdReadSettings); }

void TForm_ZKT_Tun::Button_K2_ONClick()
{
    sendFixed(ZktCmdK2On);
    // The reset button is lit after each K2 or D1 test, and Button_WORKClick() returns all five to
    // idle.
    setButtonImage(m_k2On, ImgOnLit);
    setButtonImage(m_k2Off, ImgOffIdle);
    setButtonImage(m_work, ImgOffLit);
}

void TForm_ZKT_Tun::Button_K2_OFFClick()
{
    sendFixed(ZktCmdK2Off);
    setButtonImage(m_k2On, ImgOnIdle);
    setButtonImage(m_k2Off, ImgOffLit);
    setButtonImage(m_work, ImgOffLit);
}

void TForm_ZKT_Tun::Button_D1_ONClick()
{
    sendFixed(ZktCmdD1On);
    setButtonImage(m_d1On, ImgOnLit);
    setButtonImage(m_d1Off, ImgOffIdle);
    setButtonImage(m_work, ImgOffLit);
}

void TForm_ZKT_Tun::Button_D1_OFFClick()
{
    sendFixed(ZktCmdD1Off);
    setButtonImage(m_d1On, ImgOnIdle);
    setButtonImage(m_d1Off, ImgOffLit);
    setButtonImage(m_work, ImgOffLit);
}

void TForm_ZKT_Tun::Button_WORKClick()
{
    sendFixed(ZktCmdReset);
    for (QPushButton *b : {m_k2On, m_d1On})
        setButtonImage(b, ImgOnIdle);
    for (QPushButton *b : {m_k2Off, m_d1Off, m_work})
        setButtonImage(b, ImgOffIdle);
}

// One request yields at most one transmission, and only a non-empty one is recorded in m_sent and
// returned as true.
bool TForm_ZKT_Tun::takeTransmission(QByteArray &out)
{
    if (!m_sendRequested)
        return false;
    m_sendRequested = false;
    out = m_transmission;
    if (!out.isEmpty()) {
        m_sent.lastCode = m_preparedCode;
        if (isZktWriteCode(m_preparedCode))
            m_sent.values[m_preparedCode] = m_preparedValue;
    }
    m_spinner->show();
    m_spinnerTimer->start();
    return !out.isEmpty();
}

void TForm_ZKT_Tun::reportReceived(const QByteArray &bytes)
{
    m_spinner->hide();
    QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral(" - ");
    bool plainOk = false;
    const QString answer = zktAnswerFromBytes(bytes, m_serial.linkKind, &plainOk);
    // A plain acknowledgement from the link is only logged, under the name of the last command
    // sent, and is not interpreted.
    if (plainOk) {
        // The link's acknowledgement of the last command sent, named so the log says what it confirms.
        addLog(line + (m_sent.lastCode >= 0 ? QStringLiteral("Ok: ") + zktCommandName(m_sent.lastCode)
                                            : QStringLiteral("Ok")));
        return;
    }
    addLog(line + answer);
    interpretAnswer(answer);
}

void TForm_ZKT_Tun::interpretAnswer(const QString &answerText)
{
    // The outcome may change m_rows, so the table is redrawn after every answer.
    const ZktAnswerOutcome out = interpretZktAnswer(answerText, m_rows, m_sent);
    for (const QString &l : out.log)
        logTimed(l);
    showRows();
    // The unit may store a value otherwise than it was entered (the threshold in steps of 10):
    // read the settings back so the table shows what it holds. A command the user has asked for
    // meanwhile goes first; its own answer brings the read-back.
    if (out.written && !m_sendRequested) {
        logTimed(QStringLiteral(" Запрос настроек"));
        Image_RefreshClick();
    }
}

// Stops a first read that has not fired yet and releases the transport before QDialog::done(), so
// a dialog deleted on close has already let go of the port.
void TForm_ZKT_Tun::done(int r)
{
    m_timer->stop();
    stopTransport();
    QDialog::done(r);
}

// ---------------------------------------------------------------- the serial transport

TThread_ZKT_TunUSB::TThread_ZKT_TunUSB(TForm_ZKT_Tun *dialog, QObject *parent) : QThread(parent), m_dialog(dialog) {}

void TThread_ZKT_TunUSB::run()
{
    // Hand-overs go to the application object, which outlives every dialog; the dialog itself is
    // checked inside each one.
    QObject *gui = QCoreApplication::instance();
    // This copy becomes null when the dialog is destroyed; each hand-over checks it on the GUI
    // thread before touching the dialog.
    const QPointer<TForm_ZKT_Tun> dialog = m_dialog;
    // Returns what handOver() returns; a false result ends the loop.
    auto toDialog = [&](const std::function<void(TForm_ZKT_Tun &)> &fn) {
        return handOver(gui, [&] {
            if (dialog)
                fn(*dialog);
        });
    };

    SerialReaderSettings s;
    bool have = false;
    // The settings are copied on the GUI thread; if the dialog is already gone, `have` stays false
    // and the thread ends at once.
    toDialog([&](TForm_ZKT_Tun &d) {
        s = d.serialSettings();
        have = true;
    });
    if (!have)
        return;

    QSerialPort port;
    port.setPortName(s.portPath);
    const bool open = port.open(QIODevice::ReadWrite);
    // A port that does not open is logged, and the loop still runs: it sleeps each pass, and taken
    // transmissions are cleared without being written.
    if (!open) {
        toDialog([&](TForm_ZKT_Tun &d) {
            d.addLog(QStringLiteral("INVALID_HANDLE_VALUE ") + s.portName + QStringLiteral("!"));
        });
    } else {
        port.setBaudRate(s.baudRate);
        port.setDataBits(QSerialPort::Data8);
        static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                       QSerialPort::SpaceParity};
        // Parity index 0..4 maps in this array's order; any other value gives no parity.
        port.setParity(parities[s.parity >= 0 && s.parity < 5 ? s.parity : 0]);
        // 1 means one and a half stop bits, 2 means two, and anything else means one.
        port.setStopBits(s.stopBits == 1 ? QSerialPort::OneAndHalfStop
                                         : s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        // Drops stale bytes and errors left from before the port was opened.
        port.clear();
        port.clearError();
        toDialog([&](TForm_ZKT_Tun &d) {
            d.addLog(QStringLiteral("Подключен порт ") + s.portName + QStringLiteral("..."));
        });
    }
    // Built even when the port is closed; it is only read from or written to when `open` is true.
    SerialStream stream(port, kPassMs);

    QByteArray pending;
    QByteArray received;
    bool report = false;
    while (!isInterruptionRequested()) {
        // One hand-over per pass both takes a waiting transmission and reports the answer that the
        // previous pass judged finished.
        const bool delivered = toDialog([&](TForm_ZKT_Tun &d) {
            QByteArray t;
            if (d.takeTransmission(t))
                pending = t;
            if (report)
                d.reportReceived(received);
        });
        if (!delivered || !dialog)
            break;
        // The buffer is emptied only after the dialog has received it, so the next answer starts
        // empty.
        if (report) {
            received.clear();
            report = false;
        }
        QByteArray chunk;
        if (open && !stream.isBroken())
            chunk = stream.readSome(kMaxAnswer - int(received.size()), kPassMs);
        else
            QThread::msleep(kPassMs);
        // Written after this pass's read, once; pending is cleared whether or not it was written.
        if (!pending.isEmpty()) {
            if (open)
                stream.write(pending);
            pending.clear();
        }
        received.append(chunk);
        // On RS485 frame completeness is not checked, so an answer there is reported only after a
        // quiet pass or when the buffer is full.
        const bool whole = s.linkKind != kLinkRs485 && ntcFrameComplete(received);
        // Example: an answer arrives as 600 then 300 bytes. After the first chunk nothing is
        // reported. If the 900 bytes form a whole frame, they are reported on the next pass; if
        // not, the following empty read marks them for reporting.
        report = !received.isEmpty()
                 && (chunk.isEmpty() || whole || received.size() >= kMaxAnswer);
    }
    // The port is closed only after the loop ends, which is what stopTransport() waits for.
    if (open)
        port.close();
}

} // namespace vnt
