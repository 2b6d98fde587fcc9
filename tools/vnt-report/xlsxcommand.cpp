// vnt-report xlsx: the recorder report workbook of a ЛИР-90 (.rpk) or ОГ-2С (.bin) dump, built by
// the same classes as the station's report button.

#include "commands.h"
#include "progressline.h"
#include "servicexlsx.h"

#include "base/settings.h"
#include "reports/workbookreport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vntreport {

namespace {

// This text is printed for --help and again after every command-line error of this command.
const QString kHelp = QStringLiteral(
    "usage: vnt-report xlsx DUMP|REPORT.csv [-o OUT.xlsx] [--program-dir DIR]\n"
    "\n"
    "Строит отчет Excel по дампу регистратора, как кнопка отчета станции:\n"
    "  DUMP.rpk  дамп ЛИР-90С / ЛИР-90Б / ЛИР-70: описание выбирается по модели и версии\n"
    "            из паспорта дампа через VersionRP.ini;\n"
    "  DUMP.bin  дамп ОГ-2С: описание rpOG2C.vnt.\n"
    "  REPORT.csv  отчет сервиса (*_Трассировка сообщений.csv Wialon или *_Датчики  ....csv):\n"
    "            книга по шаблону \"Отчет ВНТ ЛИР-90C.xltx\" с оперативной таблицей, информационной\n"
    "            картой (файл *_Произвольные поля / *_Идентификация) и журналом событий (*_События);\n"
    "            нет файла-пары - его лист остается как в шаблоне.\n"
    "Шаблон книги называет первая строка описания.\n"
    "\n"
    "  -o OUT.xlsx         куда записать книгу (по умолчанию\n"
    "                      DIR/Отчеты/<имя дампа> гггг.мм.дд чч-мм-сс.xlsx)\n"
    "  --program-dir DIR   папка программы с VersionRP.ini, описаниями, шаблонами .xltx и VNT.ini\n"
    "                      (маска описаний ЛИР); по умолчанию папка, где лежит vnt-report\n"
    "                      (в сборке это build/stage с подготовленными данными)\n"
    "\n"
    "Книга записывается только в файл .xlsx и никогда поверх дампа, шаблона, описания или\n"
    "другого файла папки программы.\n"
    "\n"
    "Ход работы печатается в stderr (в терминале - одной обновляемой строкой, иначе - по этапам),\n"
    "путь готовой книги - в stdout. Код выхода 0 - отчет создан, 1 - ошибка (сообщение в stderr;\n"
    "также когда в дампе нет ни одной области, которую читает описание), 2 - неверная командная\n"
    "строка.\n");

// Options may come in any order around the file argument; the first non-option word becomes the
// dump and a second one is an error. For example, "a.rpk -o r.xlsx b.rpk" fails on b.rpk.
int run(const QStringList &args)
{
    // Unlike the service commands, the default program folder is the executable's folder, not the
    // current folder.
    QString dump, out, programDir = QCoreApplication::applicationDirPath();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An -o or --output with nothing after it falls through to the next branches and is
        // reported as an unknown parameter, as is a --program-dir with no value.
        if ((a == QLatin1String("-o") || a == QLatin1String("--output")) && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == QLatin1String("--program-dir") && i + 1 < args.size()) {
            programDir = args[++i];
        } else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
            printError(QStringLiteral("Неизвестный параметр: ") + a + QStringLiteral("\n\n") + kHelp);
            return ExitUsage;
        } else if (dump.isEmpty()) {
            dump = a;
        } else {
            printError(QStringLiteral("Лишний параметр: ") + a + QStringLiteral("\n\n") + kHelp);
            return ExitUsage;
        }
    }
    if (dump.isEmpty()) {
        printError(QStringLiteral("Не указан дамп регистратора.\n\n") + kHelp);
        return ExitUsage;
    }
    // The folder is checked before routing, so both CSV reports and dumps need an existing program
    // folder.
    if (!QFileInfo(programDir).isDir()) {
        printError(QStringLiteral("Нет папки программы ") + programDir);
        return ExitFailure;
    }
    // Service reports are routed away before the dump's suffix is examined.
    if (isServiceReportFile(dump))
        return runServiceXlsx(dump, out, programDir);
    // Only the exact, case-sensitive suffix "bin" selects ОГ; every other suffix, including "BIN"
    // and "rpk", takes the ЛИР path.
    const vnt::RecorderKind kind = QFileInfo(dump).suffix() == QLatin1String("bin") ? vnt::RecorderKind::Og
                                                                                     : vnt::RecorderKind::Lir;
    // The settings are read from the chosen program folder and supply the scramble mask used to
    // read the ЛИР descriptions.
    const vnt::VntSettings settings = vnt::loadSettings(programDir);
    vnt::RecorderReportJob job;
    vnt::ReportRefusal refusal;
    // prepareRecorderReport receives the dump path as given, whereas runServiceXlsx makes its path
    // absolute first.
    if (!vnt::prepareRecorderReport(kind, programDir, dump, settings.scrambleMask, QDateTime::currentDateTime(), job,
                                    refusal)) {
        printError(refusal.message.isEmpty() ? refusal.status : refusal.message);
        return ExitFailure;
    }
    // The -o path replaces the job's default output path and is made absolute against the current
    // folder.
    if (!out.isEmpty())
        job.outputPath = QFileInfo(out).absoluteFilePath();
    QString refused;
    // An existing target that is not .xlsx and lies in the executable's folder is refused here.
    // This checks the executable's folder rather than --program-dir; for example, "-o
    // VersionRP.ini" run from that folder is refused.
    if (const QFileInfo target(job.outputPath);
        target.exists() && target.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0
        && vnt::isInFolder(target, QCoreApplication::applicationDirPath()))
        refused = QStringLiteral("Отчет не записан в %1: это файл программы.").arg(QDir::toNativeSeparators(job.outputPath));
    // The || short-circuits, so checkReportOutput runs only when the first check passed; when it
    // refuses, it fills refused, which is then printed.
    if (!refused.isEmpty() || !vnt::checkReportOutput(job, job.outputPath, &refused)) {
        printError(refused);
        return ExitFailure;
    }

    vnt::ReportProgress progress;
    ProgressLine line(stderrIsTerminal());
    // The reference capture of line holds because buildRecorderReport returns before line is
    // destroyed.
    progress.update = [&](const QString &status, int percent) { line.update(status, percent); };
    const vnt::ReportOutcome outcome = vnt::buildRecorderReport(job, progress);
    // The progress line is cleared before the outcome, so the status and path print on clean
    // lines.
    line.clear();
    return reportOutcome(outcome);
}

// The registration runs when this file's statics are initialized; kHelp also serves as the
// command's --help text.
const bool registered = registerCommand({QStringLiteral("xlsx"),
                                         QStringLiteral("xlsx DUMP|REPORT.csv [-o OUT.xlsx] [--program-dir DIR]"), kHelp, run});

} // namespace

} // namespace vntreport
