#include "reports/workbookreport.h"

#include "reports/lirreport.h"
#include "reports/ogreport.h"
#include "reports/workbook.h"

#include <QDir>
#include <QFileInfo>

namespace vnt {

namespace {

const QString kOpenWorkbookFailed = QStringLiteral("Ошибка открытия книги Microsoft Excel!");

bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

} // namespace

QString defaultReportPath(const QString &programDir, const QString &dumpPath, const QDateTime &now)
{
    const QString name = QFileInfo(dumpPath).completeBaseName() + QLatin1Char(' ')
                         + now.toString(QStringLiteral("yyyy.MM.dd hh-mm-ss")) + QStringLiteral(".xlsx");
    return QDir(programDir).filePath(QStringLiteral("Отчеты/") + name);
}

bool prepareRecorderReport(RecorderKind kind, const QString &programDir, const QString &dumpPath, uint8_t mask,
                           const QDateTime &now, RecorderReportJob &job, ReportRefusal &refusal)
{
    const QString ext = kind == RecorderKind::Lir ? QStringLiteral(".rpk") : QStringLiteral(".bin");
    if (dumpPath.isEmpty()) {
        refusal.status = QStringLiteral("Откройте файл для создания отчета!");
        refusal.message = QStringLiteral("Выберите файл *%1 для создания отчета!").arg(ext);
        return false;
    }
    if (QLatin1Char('.') + QFileInfo(dumpPath).suffix() != ext || QFileInfo(dumpPath).suffix().isEmpty()) {
        refusal.status = QStringLiteral("Сохраните файл в формате \"%1\"!").arg(ext);
        refusal.message = QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \"%1\"!").arg(ext);
        return false;
    }
    job = RecorderReportJob();
    job.kind = kind;
    job.dumpPath = dumpPath;
    job.programDir = programDir;
    job.now = now;
    job.outputPath = defaultReportPath(programDir, dumpPath, now);
    QString error;
    if (kind == RecorderKind::Lir) {
        DumpFile dump;
        if (!dump.open(dumpPath)) {
            refusal.status = QStringLiteral("Файл не найден.");
            return false;
        }
        job.passport = readPassport(dump);
        if (!loadLirDescription(programDir, job.passport[0], job.passport[1], mask, job.description, &error)) {
            refusal.status = error;
            return false;
        }
    } else {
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
                        QString *error)
{
    DumpFile dump;
    if (!dump.open(job.dumpPath)) {
        if (error)
            *error = QStringLiteral("Файл не найден.");
        return false;
    }
    if (job.kind == RecorderKind::Lir)
        progress.setStatus(QStringLiteral("Загрузка данных из файла..."));

    const QString model = job.passport.value(0);
    const QString version = job.passport.value(1);
    LayoutInterpreter walk(dump, book, progress, job.kind == RecorderKind::Lir ? ReportFlavor::Lir : ReportFlavor::Og,
                           model);
    if (job.kind == RecorderKind::Lir) {
        walk.setEventHandler({QStringLiteral("Oper90C"), QStringLiteral("Oper90B"), QStringLiteral("Oper70")},
                             [&](const QString &type, QString *err) {
                                 LirEventContext c{dump, book, progress, version, job.now};
                                 if (type == QLatin1String("Oper90C"))
                                     return readOper90C(c, err);
                                 if (type == QLatin1String("Oper90B"))
                                     return readOper90B(c, err);
                                 return readOper70(c, err);
                             });
    } else {
        walk.setEventHandler({QStringLiteral("OverLoad"), QStringLiteral("CiclKadr")},
                             [&](const QString &type, QString *err) {
                                 OgEventContext c{dump, book, progress, version};
                                 return type == QLatin1String("OverLoad") ? readOgOverloads(c, err) : readOgFrames(c, err);
                             });
    }
    const bool ok = walk.run(job.description, error);
    if (warnings)
        *warnings = walk.warnings();
    return ok;
}

ReportOutcome buildRecorderReport(const RecorderReportJob &job, ReportProgress &progress)
{
    ReportOutcome out;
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
    if (!plainName(templateName))
        return failed(kOpenWorkbookFailed, kOpenWorkbookFailed + QStringLiteral("\nВ описании ") + job.description.fileName
                                               + QStringLiteral(" не указан шаблон отчета."));
    if (!book.open(QDir(job.programDir).filePath(templateName), &error))
        return failed(kOpenWorkbookFailed, kOpenWorkbookFailed + QLatin1Char('\n') + error);
    if (!book.selectSheet(1, &error))
        return failed(error, error);

    QStringList warnings;
    const bool filled = fillRecorderReport(job, book, progress, &warnings, &error);
    out.warnings = warnings;
    if (!filled)
        return failed(error, error == QStringLiteral("Файл не найден.") ? QString() : error);

    const QFileInfo target(job.outputPath);
    if (!QDir().mkpath(target.absolutePath()))
        return failed(QStringLiteral("Не удается создать папку ") + target.absolutePath(),
                      QStringLiteral("Не удается создать папку ") + target.absolutePath());
    if (!book.save(job.outputPath, &error))
        return failed(error, error);
    out.ok = true;
    out.status = QStringLiteral("Отчет создан.");
    out.outputPath = job.outputPath;
    return out;
}

} // namespace vnt
