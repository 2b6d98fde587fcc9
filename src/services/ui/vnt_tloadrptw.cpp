#include "services/ui/vnt_tloadrptw.h"

#include "base/colors.h"
#include "base/handover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vnt {

TThread_LoadRPTWialon::TThread_LoadRPTWialon(QPointer<QObject> owner, const ServiceHost &host, QStringList keyLines,
                                             QString address, ServiceSelection selection, ReportRequest request)
    : m_owner(std::move(owner)), m_host(host), m_keyLines(std::move(keyLines)), m_address(std::move(address)),
      m_programDir(host.programDir ? host.programDir() : QString()), m_selection(std::move(selection)),
      m_request(std::move(request))
{
}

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

class WindowProgress : public wialon::DownloadSink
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
    const ServiceHost host = m_host;
    auto fail = [&](const QString &text, int percent) {
        toWindow([host, text, percent] {
            host.setComment(text);
            host.setProgress(percent, kColorRed);
            host.setLoadAnimation(false);
        });
    };
    CommandTemplateFile templates;
    QString error;
    if (!templates.load(QDir(m_programDir).filePath(wialon::kTemplateFile), &error))
        return fail(error, 0);
    if (m_keyLines.isEmpty() || (m_keyLines.size() == 1 && m_keyLines.first() == QLatin1String("ERROR")))
        return fail(QStringLiteral("Файл ключа Wialon не прочитан или пуст"), 0);
    wialon::Client client(templates, wialon::addressFromKey(m_keyLines, m_address), m_keyLines.first());
    client.setCancelled([this] { return isInterruptionRequested(); });

    WindowProgress progress([&](const QString &text, int percent) {
        if (percent == m_shownPercent)
            return;
        m_shownPercent = percent;
        toWindow([host, text, percent] {
            host.setComment(text);
            host.setProgress(percent, kColorGreen);
        });
    });
    const auto result = wialon::runReportDownload(client, m_request, m_selection, m_programDir, progress);
    if (!result.ok) {
        if (m_request.kind != 1 && m_request.kind != 2) {
            toWindow([host] { host.setLoadAnimation(false); });
            return;
        }
        return fail(result.failure, result.percent);
    }
    const int kind = m_request.kind;
    const QString file = result.files.value(0);
    // The message trace of the set is the file the analysis opens with.
    QString trace;
    for (const QString &f : result.files) {
        if (QFileInfo(f).fileName().contains(QStringLiteral("Трассировка сообщений")))
            trace = f;
    }
    toWindow([host, kind, file, trace] {
        host.setLoadAnimation(false);
        if (kind == 1) {
            if (host.askYesNo(QStringLiteral("Отчет сформирован!\nПерейти к анализу отчета?")))
                host.openAnalysis(1, trace);
        } else if (host.askYesNo(QStringLiteral("Отчет ") + QFileInfo(file).fileName() +
                                 QStringLiteral(" сформирован! Открыть отчет для просмотра?"))) {
            host.openDocument(file);
        }
    });
}

} // namespace vnt
