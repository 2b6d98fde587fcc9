/*
 * Runs the remote tuning exchange with one ГЛОНАССSoft vehicle. road() builds the dialog's
 * description and a factory that creates this thread. run() loops until it is interrupted or the
 * dialog is gone: it takes the dialog's command text, creates the command on the service, then
 * polls for the unit's answer. Every access to the dialog goes through a hand-over to the GUI
 * thread behind a guarded pointer, so a closed dialog is skipped. One ServiceDriver carries every
 * request, and the session is ended when the loop exits.
 */
#include "services/ui/glonasstune.h"

#include "base/handover.h"
#include "services/glonassclient.h"
#include "services/servicedriver.h"
#include "services/serviceregistry.h"

#include <QCoreApplication>
#include <QTime>

namespace vnt {

TThread_ZKT_TunGs::TThread_ZKT_TunGs(TForm_ZKT_Tun *dialog, QStringList keyLines, QString programDir, QString address,
                                     QString vehicleId, QObject *parent)
    : QThread(parent), m_dialog(dialog), m_keyLines(std::move(keyLines)), m_programDir(std::move(programDir)),
      m_address(std::move(address)), m_vehicleId(std::move(vehicleId))
{
}

// Describes the remote side for one vehicle: the service line, the user from the key file, the
// vehicle's name and a factory for the transport thread.
ZktRemoteRoad TThread_ZKT_TunGs::road(const QStringList &keyLines, const QString &programDir, const QString &address,
                                      const ServiceSelection &vehicle)
{
    ZktRemoteRoad r;
    r.serviceLine = QStringLiteral("ГЛОНАССsoft– система мониторинга транспорта");
    // The first key-file line, trimmed, is shown as the user name; an empty list gives an empty
    // name.
    r.userName = keyLines.value(0).trimmed();
    r.vehicleName = vehicle.name;
    r.logoImage = 6;
    // The factory captures the key lines, folder, address and vehicle ID by value, so each thread
    // it makes keeps working after road() has returned.
    r.makeTransport = [keyLines, programDir, address, id = vehicle.id](TForm_ZKT_Tun *dialog) -> QThread * {
        return new TThread_ZKT_TunGs(dialog, keyLines, programDir, address, id);
    };
    return r;
}

void TThread_ZKT_TunGs::run()
{
    QObject *gui = QCoreApplication::instance();
    const QPointer<TForm_ZKT_Tun> dialog = m_dialog;
    // Hand-overs wait for the GUI thread; the dialog is checked inside each one.
    auto toDialog = [&](const std::function<void(TForm_ZKT_Tun &)> &fn) {
        return handOver(gui, [&] {
            if (dialog)
                fn(*dialog);
        });
    };
    auto log = [&](const QString &text) {
        // The text is copied so that the call run on the GUI thread holds its own string.
        const QString line = text;
        toDialog([line](TForm_ZKT_Tun &d) { d.logTimed(line); });
    };

    QString error;
    auto made = makeServiceClient(ServiceKind::Glonass, m_keyLines, m_programDir, m_address, &error);
    if (!made) {
        // The client could not be made, and error holds the reason. The thread ends after this one
        // log line and never polls.
        log(QStringLiteral(" ") + error);
        return;
    }
    // The pointer is taken before made is moved into the driver below. The static cast relies on
    // the Glonass kind producing a GlonassClient.
    auto *client = static_cast<GlonassClient *>(made.get());
    // The driver's clock checks the interruption flag, so a call in progress can notice a stop
    // request.
    ServiceDriver driver(std::move(made), DriverClock::system([this] { return isInterruptionRequested(); }), 10000);

    auto sleepFor = [this](int ms) {
        // Sleeps in slices of at most 50 ms so that a stop request is noticed quickly. For
        // example, 3000 ms is 60 slices; qMin shortens the last slice when ms is not a multiple of
        // 50.
        for (int left = ms; left > 0 && !isInterruptionRequested(); left -= 50)
            msleep(unsigned(qMin(left, 50)));
    };
    // An empty command means there is nothing to send, so the pass idles for kPassMs and asks the
    // dialog again.
    while (!isInterruptionRequested() && dialog) {
        QString command;
        // command is filled on the GUI thread before this hand-over returns.
        toDialog([&](TForm_ZKT_Tun &d) { d.takeCommandText(command); });
        if (command.isEmpty()) {
            sleepFor(kPassMs);
            continue;
        }
        log(QStringLiteral(" Передача команды..."));
        QString commandId;
        CallStatus s = driver.run([&] { return client->createCommand(m_vehicleId, command, &commandId); });
        // A stop that arrives during the request leaves the loop before the result is looked at.
        if (isInterruptionRequested())
            break;
        if (!s.ok()) {
            // The error text goes through the driver's masked() before it reaches the log.
            const QString why = driver.masked(s.text);
            log(QStringLiteral(" Ошибка передачи данных! ") + why);
            // A failed send ends only this command in the dialog. The loop goes back to waiting
            // for the next command; the thread keeps running.
            toDialog([](TForm_ZKT_Tun &d) { d.remoteEnded(); });
            continue;
        }
        log(QStringLiteral(" Получение ответа..."));
        QString answer;
        int attempts = 0;
        // Polls at most kAnswerAttempts times, each after a kAnswerWaitMs sleep. With 5 and 3000,
        // the command gives up after five sleeps, about 15 s plus request time after it was sent.
        while (!isInterruptionRequested()) {
            if (attempts >= kAnswerAttempts) {
                log(QStringLiteral(" Превышено время ожидания ответа!"));
                toDialog([](TForm_ZKT_Tun &d) { d.remoteEnded(); });
                break;
            }
            sleepFor(kAnswerWaitMs);
            if (isInterruptionRequested())
                break;
            s = driver.run([&] { return client->commandAnswer(commandId, &answer); });
            // A successful call with an empty answer counts as not yet answered, the same as a
            // failed call.
            if (s.ok() && !answer.isEmpty()) {
                const QString text = answer;
                toDialog([text](TForm_ZKT_Tun &d) { d.remoteAnswer(text); });
                break;
            }
            ++attempts;
            // Logs the attempt count, with the masked error only when the call failed. For
            // example, the second empty answer logs " Попытка 2...".
            log(QStringLiteral(" Попытка %1...").arg(attempts) +
                (s.ok() ? QString() : QStringLiteral(" ") + driver.masked(s.text)));
        }
    }
    // Reached on every exit from the loop, including a stop request or a closed dialog.
    driver.endSession();
}

} // namespace vnt
