/*
 * A worker thread that downloads one report set through a service client and the driver, and
 * reports to the main window only through ServiceHost callbacks. Each callback is handed over to
 * the application object and runs only while the owning page exists. Progress shows in green,
 * failures in red, and any failure stops the load animation. On success it asks whether to open
 * the analysis (when the driver reports an analysis kind) or the first saved file.
 */
#include "services/ui/vnt_tloadrptw.h"

#include "base/colors.h"
#include "base/handover.h"
#include "services/servicedriver.h"
#include "services/serviceregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vnt {

// The program folder is read once here from the host callback, or left empty when the host has
// none, so the thread never calls it.
TThread_LoadRPTWialon::TThread_LoadRPTWialon(QPointer<QObject> owner, const ServiceHost &host, ServiceKind kind,
                                             QStringList keyLines, QString address, ServiceSelection selection,
                                             ReportRequest request)
    : m_owner(std::move(owner)), m_host(host), m_kind(kind), m_keyLines(std::move(keyLines)), m_address(std::move(address)),
      m_programDir(host.programDir ? host.programDir() : QString()), m_selection(std::move(selection)),
      m_request(std::move(request))
{
}

// The owner is copied as a QPointer into the queued lambda, so the check happens when the lambda
// runs on the receiving side.
template <typename Fn>
void TThread_LoadRPTWialon::toWindow(Fn fn)
{
    QPointer<QObject> owner = m_owner;
    handOver(QCoreApplication::instance(), [owner, fn] {
        if (owner)
            fn();
    });
}

namespace {

// Adapts the driver's DownloadSink interface to a plain function, so the thread can filter
// progress before anything is handed over.
class WindowProgress : public DownloadSink
{
public:
    explicit WindowProgress(std::function<void(const QString &, int)> show) : m_show(std::move(show)) {}
    void progress(const QString &text, int percent) override { m_show(text, percent); }

private:
    std::function<void(const QString &, int)> m_show;
};

} // namespace

void TThread_LoadRPTWialon::run()
{
    // A copy of the host is captured by value in each hand-over, so the queued lambdas do not read
    // the thread's members.
    const ServiceHost host = m_host;
    // Shows the failure text, marks the progress in red at the given percent and stops the load
    // animation.
    auto fail = [&](const QString &text, int percent) {
        toWindow([host, text, percent] {
            host.setComment(text);
            host.setProgress(percent, kColorRed);
            host.setLoadAnimation(false);
        });
    };
    // A request kind of 0 ends the thread before any client is built: it shows the message with
    // green progress at 0.
    if (m_request.kind == 0) {
        toWindow([host] {
            host.setComment(QStringLiteral("Не выбран тип отчета!"));
            host.setProgress(0, kColorGreen);
            host.setLoadAnimation(false);
        });
        return;
    }
    QString error;
    auto client = makeServiceClient(m_kind, m_keyLines, m_programDir, m_address, &error);
    if (!client)
        return fail(error, 0);
    ServiceDriver driver(std::move(client), DriverClock::system([this] { return isInterruptionRequested(); }));

    // Hands over only changes of percent. For example, reports of 10, 10 and 12 post twice. The
    // text of a repeated percent is not shown. m_shownPercent starts at -1, so a first report of 0
    // is shown.
    WindowProgress progress([&](const QString &text, int percent) {
        if (percent == m_shownPercent)
            return;
        m_shownPercent = percent;
        toWindow([host, text, percent] {
            host.setComment(text);
            host.setProgress(percent, kColorGreen);
        });
    });
    // Blocks until the download finishes or fails. A failure shows the percent the download
    // reached, in red.
    const DownloadResult result = driver.download(m_request, m_selection, m_programDir, progress);
    if (!result.ok)
        return fail(result.failure, result.percent);
    // A nonzero analysis kind offers the analysis; 0 offers to open the first file. That file is
    // empty when the result has no files.
    const int kind = result.analysisKind;
    const QString file = result.files.value(0);
    // The file the analysis opens with: the message trace of a Wialon set, the sensors report of
    // the other services (their partners are found from it).
    const QString playedWord = kind == 2 ? QStringLiteral("Датчики") : QStringLiteral("Трассировка сообщений");
    QString trace;
    // When several file names hold the word, the last one wins; trace stays empty when none does.
    for (const QString &f : result.files) {
        if (QFileInfo(f).fileName().contains(playedWord))
            trace = f;
    }
    toWindow([host, kind, file, trace] {
        host.setLoadAnimation(false);
        if (kind != 0) {
            if (host.askYesNo(QStringLiteral("Отчет сформирован!\nПерейти к анализу отчета?")))
                host.openAnalysis(kind, trace);
        } else if (host.askYesNo(QStringLiteral("Отчет ") + QFileInfo(file).fileName() +
                                 QStringLiteral(" сформирован! Открыть отчет для просмотра?"))) {
            host.openDocument(file);
        }
    });
}

} // namespace vnt
