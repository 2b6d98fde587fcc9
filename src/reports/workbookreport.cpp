/*
 * Builds a recorder report in three steps. prepareRecorderReport checks the dump path and loads
 * the description into a job. fillRecorderReport walks that description over the dump and writes
 * into any ExcelLink. buildRecorderReport opens the template as a Workbook, fills it and saves it
 * to the job's output path. The public entry points catch std::bad_alloc and other std::exception,
 * so a failure on the builder's thread becomes an error text instead of ending the program.
 * checkReportOutput separately refuses output paths that would overwrite the report's own inputs
 * or that are not .xlsx files.
 */
#include "reports/workbookreport.h"

#include "reports/lirreport.h"
#include "reports/ogreport.h"
#include "reports/workbook.h"

#include <QDir>
#include <QFileInfo>

namespace vnt {

namespace {

const QString kOpenWorkbookFailed = QStringLiteral("Ошибка открытия книги Microsoft Excel!");
const QString kNoMemory = QStringLiteral("Отчет не создан: недостаточно памяти для построения отчета.");
// The what() text of a caught exception is appended after this prefix's colon and space.
const QString kBuildFailed = QStringLiteral("Отчет не создан: ошибка при построении отчета: ");

// Declared here so fillRecorderReport can wrap it; the definition sits in the second anonymous
// namespace below.
bool fillRecorderReportUnguarded(const RecorderReportJob &job, ExcelLink &book, ReportProgress &progress,
                                 QStringList *warnings, QString *error, QString *missingAreas);

// Accepts only a bare file name: empty, "." and "..", and any name with a slash, backslash or
// colon are refused, so joining it to the program folder names a file directly in that folder.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

} // namespace

// completeBaseName drops only the last suffix, so dump "trip.a.rpk" gives "trip.a <time>.xlsx"
// inside the "Отчеты" subfolder of the program folder.
QString defaultReportPath(const QString &programDir, const QString &dumpPath, const QDateTime &now)
{
    const QString name = QFileInfo(dumpPath).completeBaseName() + QLatin1Char(' ')
                         + now.toString(QStringLiteral("yyyy.MM.dd hh-mm-ss")) + QStringLiteral(".xlsx");
    return QDir(programDir).filePath(QStringLiteral("Отчеты/") + name);
}

bool prepareRecorderReport(RecorderKind kind, const QString &programDir, const QString &dumpPath, uint8_t mask,
                           const QDateTime &now, RecorderReportJob &job, ReportRefusal &refusal)
{
    // Lir dumps must end in .rpk, every other kind in .bin.
    const QString ext = kind == RecorderKind::Lir ? QStringLiteral(".rpk") : QStringLiteral(".bin");
    if (dumpPath.isEmpty()) {
        refusal.status = QStringLiteral("Откройте файл для создания отчета!");
        refusal.message = QStringLiteral("Выберите файл *%1 для создания отчета!").arg(ext);
        return false;
    }
    // The suffix comparison is case-sensitive, so "trip.RPK" is refused for an Lir job.
    if (QLatin1Char('.') + QFileInfo(dumpPath).suffix() != ext || QFileInfo(dumpPath).suffix().isEmpty()) {
        refusal.status = QStringLiteral("Сохраните файл в формате \"%1\"!").arg(ext);
        refusal.message = QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \"%1\"!").arg(ext);
        return false;
    }
    // The job is rebuilt from scratch here; a refusal after this point leaves the fields set so
    // far in place.
    job = RecorderReportJob();
    job.kind = kind;
    job.dumpPath = dumpPath;
    job.programDir = programDir;
    job.now = now;
    job.outputPath = defaultReportPath(programDir, dumpPath, now);
    QString error;
    if (kind == RecorderKind::Lir) {
        DumpFile dump;
        // The dump is opened here only to read its passport; fillRecorderReportUnguarded opens it
        // again from job.dumpPath.
        if (!dump.open(dumpPath)) {
            refusal.status = QStringLiteral("Файл не найден.");
            return false;
        }
        job.passport = readPassport(dump);
        // The first two passport entries pick the description; the fill step reads the same two as
        // model and version.
        if (!loadLirDescription(programDir, job.passport[0], job.passport[1], mask, job.description, &error)) {
            refusal.status = error;
            return false;
        }
    } else {
        // Og dumps have no passport read: the list is padded with empty strings so value(0) and
        // value(1) yield empty texts.
        for (int i = 0; i < kPassportListSize; ++i)
            job.passport << QString();
        if (!loadOgDescription(programDir, job.description, &error)) {
            refusal.status = error;
            return false;
        }
    }
    return true;
}

bool fillRecorderReport(const RecorderReportJob &job, ExcelLink &book, ReportProgress &progress, QStringList *warnings,
                        QString *error, QString *missingAreas)
{
    // A builder runs on its own thread: nothing it meets (no memory for a block, say) may end the
    // program. Any exception ends this report with a message instead.
    try {
        // Every exception is caught here; a caught one returns false with error set and leaves
        // warnings and missingAreas untouched.
        return fillRecorderReportUnguarded(job, book, progress, warnings, error, missingAreas);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = kNoMemory;
    } catch (const std::exception &e) {
        if (error)
            *error = kBuildFailed + QString::fromLocal8Bit(e.what());
    }
    return false;
}

namespace {

bool fillRecorderReportUnguarded(const RecorderReportJob &job, ExcelLink &book, ReportProgress &progress,
                                 QStringList *warnings, QString *error, QString *missingAreas)
{
    DumpFile dump;
    if (!dump.open(job.dumpPath)) {
        if (error)
            *error = QStringLiteral("Файл не найден.");
        return false;
    }
    if (job.kind == RecorderKind::Lir)
        progress.setStatus(QStringLiteral("Загрузка данных из файла..."));

    DumpCoverage coverage;
    const QString model = job.passport.value(0);
    const QString version = job.passport.value(1);
    // The interpreter walks the description over the dump and writes into `book`; event types
    // registered through setEventHandler are handed to the lambda, whose readers all report into
    // the shared `coverage`.
    LayoutInterpreter walk(dump, book, progress, job.kind == RecorderKind::Lir ? ReportFlavor::Lir : ReportFlavor::Og,
                           model);
    if (job.kind == RecorderKind::Lir) {
        walk.setEventHandler({QStringLiteral("Oper90C"), QStringLiteral("Oper90B"), QStringLiteral("Oper70")},
                             [&](const QString &type, QString *err) {
                                 LirEventContext c{dump, book, progress, version, job.now, &coverage};
                                 if (type == QLatin1String("Oper90C"))
                                     return readOper90C(c, err);
                                 if (type == QLatin1String("Oper90B"))
                                     return readOper90B(c, err);
                                 // Any type other than the first two is read as Oper70, the third
                                 // registered type.
                                 return readOper70(c, err);
                             });
    } else {
        walk.setEventHandler({QStringLiteral("OverLoad"), QStringLiteral("CiclKadr")},
                             [&](const QString &type, QString *err) {
                                 OgEventContext c{dump, book, progress, version, &coverage};
                                 // Only two Og types are registered, so anything not "OverLoad" is
                                 // read as frames.
                                 return type == QLatin1String("OverLoad") ? readOgOverloads(c, err) : readOgFrames(c, err);
                             });
    }
    const bool ok = walk.run(job.description, error);
    // Warnings are handed back even when the walk fails.
    if (warnings)
        *warnings = job.description.warnings + walk.warnings();
    if (!ok)
        return false;

    // A dump cut short: say which areas it lacks; with nothing read at all there is no report.
    QStringList missing;
    if (coverage.anyMissing())
        missing << coverage.missingText();
    if (walk.linesPastEnd() > 0)
        missing << QStringLiteral("значения описания (строк: %1)").arg(walk.linesPastEnd());
    const QString fileName = QFileInfo(job.dumpPath).fileName();
    // Only when nothing at all was read inside the file is there no report; a partly covered dump
    // still succeeds, with its gaps listed in missingAreas.
    if (dump.tally().inside == 0) {
        if (error)
            *error = QStringLiteral("Отчет не создан: в файле %1 (%2 байт) нет данных отчета%3")
                         .arg(fileName)
                         .arg(dump.size())
                         .arg(missing.isEmpty() ? QStringLiteral(".")
                                                : QStringLiteral(", за концом файла: ") + missing.join(QStringLiteral(", "))
                                                      + QLatin1Char('.'));
        return false;
    }
    // Set to an empty string when nothing is missing, so a caller's earlier text does not survive.
    if (missingAreas)
        *missingAreas = missing.isEmpty() ? QString()
                                          : QStringLiteral("Файл %1 (%2 байт) короче описания, за его концом: %3.")
                                                .arg(fileName)
                                                .arg(dump.size())
                                                .arg(missing.join(QStringLiteral(", ")));
    return true;
}

ReportOutcome buildRecorderReportUnguarded(const RecorderReportJob &job, ReportProgress &progress)
{
    ReportOutcome out;
    // Each failure sets ok, status and message and returns a copy of `out`, keeping any warnings
    // already stored in it.
    const auto failed = [&](const QString &status, const QString &message = QString()) {
        out.ok = false;
        out.status = status;
        out.message = message;
        return out;
    };

    progress.set(QStringLiteral("Запуск MS Excel..."), 0);
    Workbook book;
    const QString templateName = job.description.templateName();
    QString error;
    // The template name comes from the description, so it is checked before being joined to the
    // program folder.
    if (!plainName(templateName))
        return failed(kOpenWorkbookFailed, kOpenWorkbookFailed + QStringLiteral("\nВ описании ") + job.description.fileName
                                               + QStringLiteral(" не указан шаблон отчета."));
    if (!book.open(QDir(job.programDir).filePath(templateName), &error))
        return failed(kOpenWorkbookFailed, kOpenWorkbookFailed + QLatin1Char('\n') + error);
    // Writes start on sheet 1; the walk may select other sheets later.
    if (!book.selectSheet(1, &error))
        return failed(error, error);

    QStringList warnings;
    QString missing;
    const bool filled = fillRecorderReport(job, book, progress, &warnings, &error, &missing);
    out.warnings = warnings;
    if (!filled)
        return failed(error, error == QStringLiteral("Файл не найден.") ? QString() : error);

    const QFileInfo target(job.outputPath);
    // mkpath also creates missing parent folders and returns true when the folder already exists.
    if (!QDir().mkpath(target.absolutePath()))
        return failed(QStringLiteral("Не удается создать папку ") + target.absolutePath(),
                      QStringLiteral("Не удается создать папку ") + target.absolutePath());
    if (!book.save(job.outputPath, &error))
        return failed(error, error);
    out.ok = true;
    out.status = QStringLiteral("Отчет создан.");
    // A dump shorter than its description still yields a report, and the status names what it
    // lacks.
    if (!missing.isEmpty())
        out.status += QLatin1Char(' ') + missing;
    out.outputPath = job.outputPath;
    return out;
}

} // namespace

ReportOutcome buildRecorderReport(const RecorderReportJob &job, ReportProgress &progress)
{
    ReportOutcome out;
    try {
        // The result is returned whole on success; a caught exception gives an outcome whose
        // message repeats its status.
        return buildRecorderReportUnguarded(job, progress);
    } catch (const std::bad_alloc &) {
        out.status = kNoMemory;
    } catch (const std::exception &e) {
        out.status = kBuildFailed + QString::fromLocal8Bit(e.what());
    }
    out.message = out.status;
    return out;
}

bool checkReportOutput(const RecorderReportJob &job, const QString &outputPath, QString *error)
{
    const QFileInfo out(outputPath);
    const auto refuse = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("Отчет не записан в %1: это %2.").arg(QDir::toNativeSeparators(outputPath), what);
        return false;
    };
    // Existing files are compared by their real paths (links resolved), new ones by their folder.
    const auto same = [&](const QString &path) {
        const QFileInfo other(path);
        if (out.exists() && other.exists())
            return out.canonicalFilePath() == other.canonicalFilePath();
        return out.absoluteFilePath() == other.absoluteFilePath();
    };
    // The dump, the description and the template are refused as targets, so the save cannot
    // overwrite a report's own inputs.
    if (same(job.dumpPath))
        return refuse(QStringLiteral("файл дампа, по которому строится отчет"));
    const QDir programDir(job.programDir);
    if (!job.description.fileName.isEmpty() && same(programDir.filePath(job.description.fileName)))
        return refuse(QStringLiteral("описание отчета"));
    if (const QString t = job.description.templateName(); !t.isEmpty() && same(programDir.filePath(t)))
        return refuse(QStringLiteral("шаблон отчета"));
    // A folder is refused before the suffix test, so a folder named "x.xlsx" still counts as a
    // folder.
    if (out.isDir())
        return refuse(QStringLiteral("папка"));
    // Only a workbook's name: a settings or table name the program would read is not one. A file
    // other than a workbook that the program folder already holds belongs to the program
    // (settings, tables, the programs themselves).
    if (out.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        return refuse(out.exists() && isInFolder(out, job.programDir) ? QStringLiteral("файл программы")
                                                                      : QStringLiteral("не файл .xlsx"));
    return true;
}

bool isInFolder(const QFileInfo &file, const QString &folder)
{
    // False for an empty or missing folder, since its canonical path is then empty.
    const QString dir = QFileInfo(folder).canonicalFilePath();
    if (dir.isEmpty())
        return false;
    // For a missing file the canonical path of its intended folder is used; only a file directly
    // in `folder` matches, not one in a subfolder.
    const QString parent = file.exists() ? QFileInfo(file.canonicalFilePath()).absolutePath()
                                         : QFileInfo(file.absolutePath()).canonicalFilePath();
    return parent == dir;
}

} // namespace vnt
