/*
 * Runs the Wialon selection dialog's object search on a worker thread and routes everything it
 * produces back to that dialog. The dialog starts a search as soon as it is built, and each search
 * thread gets the dialog's current generation number. The thread builds a service client, lets the
 * driver search the objects and passes the driver's progress, entries and final outcome to the
 * dialog. Each hand-over is delivered only while the dialog still exists and that generation is
 * still its newest, so results from a replaced or abandoned search are dropped.
 */
#include "services/ui/vnt_api_w.h"

#include "base/handover.h"
#include "services/servicedriver.h"
#include "services/serviceregistry.h"

#include <QCoreApplication>
#include <QDir>

namespace vnt {

TForm_WialonAPI::TForm_WialonAPI(const ServiceHost &host, QStringList keyLines, QString address, QWidget *parent)
    : TForm_ObjectSelect(ServiceKind::Wialon, host, parent), m_keyLines(std::move(keyLines)), m_address(std::move(address))
{
    setObjectName(QStringLiteral("Form_WialonAPI"));
    startSearch(false);
}

QThread *TForm_WialonAPI::createSearch(int generation)
{
    // When the host has no programDir callback, the search gets an empty program folder.
    return new TThread_FindObjWialon(this, generation, m_keyLines, m_address, m_host.programDir ? m_host.programDir() : QString());
}

TThread_FindObjAPI::TThread_FindObjAPI(ServiceKind kind, QPointer<TForm_ObjectSelect> dialog, int generation,
                                       QStringList keyLines, QString address, QString programDir)
    : m_kind(kind), m_dialog(std::move(dialog)), m_generation(generation), m_keyLines(std::move(keyLines)), m_address(std::move(address)),
      m_programDir(std::move(programDir))
{
}

namespace {

// Everything the search delivers goes to the dialog on the main thread, and only while that dialog
// exists and this is its newest search. The hand-over target is the application object, which
// outlives every dialog.
class DialogSink : public ObjectSearchSink
{
public:
    DialogSink(QPointer<TForm_ObjectSelect> dialog, int generation) : m_dialog(std::move(dialog)), m_generation(generation) {}

    template <typename Fn>
    void toDialog(Fn fn)
    {
        // The sink is a local of run() on the worker thread and ends when run() returns, so the
        // lambda captures copies rather than the sink itself.
        QPointer<TForm_ObjectSelect> d = m_dialog;
        const int g = m_generation;
        handOver(QCoreApplication::instance(), [d, g, fn] {
            // The check is made on the main thread when the call is delivered, not when it is
            // queued, so a search restarted in between still drops this call.
            if (d && d->searchGeneration() == g)
                fn(d.data());
        });
    }
    void showUser(const QString &name, const QString &address) override
    {
        toDialog([name, address](TForm_ObjectSelect *d) { d->showUser(name, address); });
    }
    void log(const QString &line) override
    {
        toDialog([line](TForm_ObjectSelect *d) { d->log(line); });
    }
    void addEntry(const ObjectListItem &item) override
    {
        toDialog([item](TForm_ObjectSelect *d) { d->addEntry(item); });
    }

private:
    QPointer<TForm_ObjectSelect> m_dialog;
    int m_generation;
};

} // namespace

void TThread_FindObjAPI::run()
{
    DialogSink sink(m_dialog, m_generation);
    // fail returns void, so "return fail(...)" reports the failure and ends run() in one step.
    auto fail = [&](const QString &text) { sink.toDialog([text](TForm_ObjectSelect *d) { d->finishFailure(text); }); };

    QString error;
    auto client = makeServiceClient(m_kind, m_keyLines, m_programDir, m_address, &error);
    if (!client)
        return fail(error);
    // The address is read before the client is moved into the driver, because the client is no
    // longer reachable here afterwards.
    const QString address = client->address();
    // The driver's clock checks isInterruptionRequested, so interrupting the thread can cut the
    // search short.
    ServiceDriver driver(std::move(client), DriverClock::system([this] { return isInterruptionRequested(); }));
    const auto result = driver.searchObjects(sink);
    if (!result.ok)
        return fail(result.failure);
    const QStringList names = result.templates;
    // On success the dialog gets the server's report template names together with the address that
    // the client actually used.
    sink.toDialog([names, address](TForm_ObjectSelect *d) { d->finishSuccess(names, address); });
}

} // namespace vnt
