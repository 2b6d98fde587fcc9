/*
 * A worker thread that runs one live session with a service client: it logs in, connects until it
 * gets the object's model, then polls. Every outcome is passed to the Delivery callbacks through
 * handOver on the application object, and only while the owner still exists. Before each pass, and
 * after each blocking driver call, it checks whether a stop was requested. Any exit from the loop,
 * including a refusal, ends with endSession and the `ended` callback. The only early return is a
 * failure to build the client.
 */
#include "services/ui/vnt_tdataobj.h"

#include "base/handover.h"
#include "services/servicedriver.h"
#include "services/serviceregistry.h"

#include <QCoreApplication>

namespace vnt {

TThread_DataObjAPI::TThread_DataObjAPI(QPointer<QObject> owner, ServiceKind kind, QStringList keyLines, QString programDir,
                                       QString address, QString objectId, int timeoutMs, Delivery delivery)
    : m_owner(std::move(owner)), m_kind(kind), m_keyLines(std::move(keyLines)), m_programDir(std::move(programDir)),
      m_address(std::move(address)), m_objectId(std::move(objectId)), m_timeoutMs(timeoutMs), m_delivery(std::move(delivery))
{
}

// Wraps a callback for the main side: the owner pointer is copied into the lambda, so the check
// runs when the callback executes, not when it is queued.
template <typename Fn>
void TThread_DataObjAPI::toOwner(Fn fn)
{
    // The copy is a QPointer, so it reads as null once the owner is destroyed, even if the thread
    // object still exists.
    QPointer<QObject> owner = m_owner;
    handOver(QCoreApplication::instance(), [owner, fn] {
        if (owner)
            fn();
    });
}

void TThread_DataObjAPI::run()
{
    // The callbacks capture this copy of the Delivery rather than `this`, so a queued callback
    // never reads the thread object's members.
    const Delivery d = m_delivery;
    QString error;
    auto client = makeServiceClient(m_kind, m_keyLines, m_programDir, m_address, &error);
    // With no client the thread reports the builder's error as a refusal and returns without
    // calling `ended`, since no session was opened.
    if (!client) {
        toOwner([d, error] { d.refused(error); });
        return;
    }
    const QString warning = insecureAddressWarning(client->address());
    if (!warning.isEmpty())
        toOwner([d, warning] { d.warning(warning); });
    // The driver's clock asks the thread whether a stop was requested, so driver waits can end
    // early.
    ServiceDriver driver(std::move(client), DriverClock::system([this] { return isInterruptionRequested(); }), m_timeoutMs);

    // The first phase connects and repeats until a model arrives; after that, each pass is a poll.
    bool haveModel = false;
    while (!isInterruptionRequested()) {
        if (!haveModel) {
            ObjectModel model;
            const CallStatus s = driver.connectLive(m_objectId, &model);
            // A result that arrives after a stop request is dropped, so nothing is delivered after
            // the stop.
            if (isInterruptionRequested())
                break;
            if (s.ok()) {
                haveModel = true;
                toOwner([d, model] { d.model(model); });
            } else if (driver.refused()) {
                const QString text = driver.failureStatus(s);
                toOwner([d, text] { d.refused(text); });
                break;
            } else {
                const QString text = driver.liveStatus(s);
                toOwner([d, text] { d.status(text); });
            }
        } else {
            const LivePoll p = driver.pollLive(m_objectId);
            if (isInterruptionRequested())
                break;
            if (p.stopped) {
                const QString text = p.status;
                toOwner([d, text] { d.refused(text); });
                break;
            }
            if (p.sample) {
                const LiveSample sample = *p.sample;
                const QString text = p.status;
                toOwner([d, sample, text] { d.sample(sample, text); });
            } else {
                const QString text = p.status;
                toOwner([d, text] { d.status(text); });
            }
        }
        // Sleeps in slices of at most 50 ms so a stop is seen quickly. For example, a delay of 120
        // ms sleeps 50, 50 and 20.
        for (int left = driver.nextPollDelayMs(); left > 0 && !isInterruptionRequested(); left -= 50)
            msleep(unsigned(qMin(left, 50)));
    }
    // Reached after any break or stop request, so the session is logged out and the answer is
    // delivered once.
    const QString answer = driver.endSession();
    toOwner([d, answer] { d.ended(answer); });
}

} // namespace vnt
