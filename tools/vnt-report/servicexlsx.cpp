/*
 * Builds the service report workbook from a Wialon trace or sensors CSV for the xlsx command, and
 * turns a finished report build into console output and an exit code. isServiceReportFile decides
 * whether xlsx takes this route at all. runServiceXlsx checks the kind named by the file name,
 * lets the report library prepare the job, replaces its output path with -o when given, notes
 * missing companion files, and builds the workbook while a ProgressLine shows the stages.
 * reportOutcome is also used by the recorder path of the xlsx command.
 */
#include "servicexlsx.h"

#include "commands.h"
#include "progressline.h"

#include "reports/analysisfile.h"
#include "reports/servicereport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vntreport {

bool isServiceReportFile(const QString &path)
{
    // A dump's extension wins over the words in its name (a dump called "Датчики.rpk" is a dump).
    const int kind = vnt::analysisKindOfName(path);
    // The suffix test ignores case, so REPORT.CSV also counts; a .csv goes this way whatever its
    // name, and runServiceXlsx then refuses it when the name carries neither known word.
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
           || kind == vnt::AnalysisWialonTrace || kind == vnt::AnalysisSensors;
}

int runServiceXlsx(const QString &report, const QString &out, const QString &programDir)
{
    // The kind the station's open dialog would have: the name's word.
    const int kind = vnt::analysisKindOfName(QFileInfo(report).fileName());
    if (kind != vnt::AnalysisWialonTrace && kind != vnt::AnalysisSensors) {
        printError(QStringLiteral("Файл не содержит данных о работе крана! \nОткройте файл с окончанием "
                                  "\"*_Трассировка сообщений.csv\" или \"*_Датчики.csv\"."));
        return ExitFailure;
    }
    vnt::ServiceReportJob job;
    vnt::ReportRefusal refusal;
    const QString path = QFileInfo(report).absoluteFilePath();
    // On refusal the detailed message is preferred, and the short status is printed only when the
    // message is empty.
    if (!vnt::prepareServiceReport(kind, programDir, path, QDateTime::currentDateTime(), job, refusal)) {
        printError(refusal.message.isEmpty() ? refusal.status : refusal.message);
        return ExitFailure;
    }
    // The -o path replaces the path chosen by prepareServiceReport and is made absolute against
    // the current folder.
    if (!out.isEmpty())
        job.outputPath = QFileInfo(out).absoluteFilePath();
    // Missing companion files do not stop the build: they only produce a notice, and the matching
    // sheet keeps the template's content.
    if (job.identificationPath.isEmpty())
        printError(QStringLiteral("Нет файла ") + QDir::toNativeSeparators(vnt::serviceIdentificationPath(kind, path))
                   + QStringLiteral(": лист \"Информационная карта\" остается как в шаблоне."));
    if (job.eventsPath.isEmpty())
        printError(QStringLiteral("Нет файла ")
                   + QDir::toNativeSeparators(vnt::serviceEventsPath(kind, vnt::serviceIdentificationPath(kind, path)))
                   + QStringLiteral(": лист \"События\" остается как в шаблоне."));

    vnt::ReportProgress progress;
    ProgressLine line(stderrIsTerminal());
    // The lambda captures line by reference, which holds because buildServiceReport returns before
    // line goes out of scope.
    progress.update = [&](const QString &status, int percent) { line.update(status, percent); };
    const vnt::ReportOutcome outcome = vnt::buildServiceReport(job, progress);
    // Clearing here, rather than in the destructor, lets the outcome lines below start on a clean
    // line.
    line.clear();
    return reportOutcome(outcome);
}

int reportOutcome(const vnt::ReportOutcome &outcome)
{
    // Warnings are printed first, on success and on failure alike.
    for (const QString &w : outcome.warnings)
        printError(w);
    if (!outcome.ok) {
        printError(outcome.message.isEmpty() ? outcome.status : outcome.message);
        return ExitFailure;
    }
    // The status goes to stderr and only the workbook path goes to stdout, so a script can capture
    // stdout as the path.
    printError(outcome.status);
    printOut(QDir::toNativeSeparators(outcome.outputPath) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace vntreport
