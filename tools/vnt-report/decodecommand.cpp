// vnt-report decode FILE [--kind 1..5]: every valid frame of a recording as CSV, through the same
// file opener and decoders the station plays with.

#include "commands.h"

#include "reports/analysisfile.h"
#include "reports/decodetable.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace vntreport {

namespace {

// The same text is the registered help and is also appended to the error shown when no file is
// given.
const char *const kHelp =
    "vnt-report decode FILE [--kind 1..5]\n"
    "\n"
    "Печатает каждую действительную запись файла для анализа в виде CSV (UTF-8, строки через LF,\n"
    "разделитель \";\"): строка заголовка, затем по строке на запись в порядке записей.\n"
    "Prints every valid frame of FILE as CSV (UTF-8, LF, \";\"), a header line and one line per frame.\n"
    "\n"
    "Столбцы / columns:\n"
    "  frame;time;L;R;Q;G;V;AL;P;KOC_hi;KOC_lo;N;GH;M;DV_lo;DV_hi;VR_lo;VR_hi;ERR;CNT;coords\n"
    "  frame   номер записи, как его показывает счетчик записей (для CSV - номер строки, заголовок = 0)\n"
    "  time    \"dd.mm.yyyy hh:mm:ss\" как его дает расшифровка; время файлов датчиков переведено\n"
    "          из UTC в местное время по часовому поясу процесса (TZ); пусто, если не разобрано\n"
    "  L..P    16-битные величины со знаком (сырые, без масштаба); KOC_hi..ERR - байты 0..255\n"
    "  CNT     только у файлов датчиков, иначе пусто; coords - только у отчетов CSV, иначе пусто\n"
    "\n"
    "--kind: 1 трассировка Wialon, 2 датчики (Gelios, Fort Monitor, ГЛОНАССSoft, АвтоГРАФ),\n"
    "        3 дамп ЛИР-90 (.rpk/.rps), 4 дамп ОГ-2С (.bin), 5 дамп ОГМ240 (.lgk).\n"
    "        Без --kind вид определяется по имени: .rpk/.rps 3, .bin 4, .lgk 5,\n"
    "        \"Трассировка сообщений\" 1, \"Датчики\" 2.\n"
    "Диапазон записей: CSV 1..строк-1; .rpk 1..7260; другие дампы ЛИР 1..270872; .bin 1..262143;\n"
    ".lgk 1..(число записей - 1), только записи, которые действительно лежат в файле.\n"
    "Записи с неверной контрольной суммой, годом вне диапазона, за концом файла и пустые строки\n"
    "CSV не печатаются. Парный файл отчета для расшифровки не нужен; файл датчиков ЗКТ\n"
    "(заголовок не длиннее 49 символов) не расшифровывается (код 1).\n"
    "\n"
    "Коды выхода / exit codes: 0 готово; 1 файл не прочитан или его нельзя расшифровать;\n"
    "2 неверная командная строка; 3 поле CSV не является целым числом: напечатаны записи до него,\n"
    "сообщение с номером строки и столбца - в stderr.\n";

// Accepts one file argument and an optional --kind N in any order. Any other "--" option or a
// second file argument is a usage error (exit 2) before anything is opened.
int run(const QStringList &args)
{
    QString file;
    int kind = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--kind")) {
            bool ok = false;
            // If --kind is the last argument, ok stays false and this is a usage error. "--kind 6"
            // parses but fails the 1..5 range.
            kind = i + 1 < args.size() ? args.at(i + 1).toInt(&ok) : 0;
            if (!ok || kind < 1 || kind > 5) {
                printError(QStringLiteral("decode: --kind ждет число 1..5"));
                return ExitUsage;
            }
            // Skips the value consumed by --kind so it is not taken as the file.
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            printError(QStringLiteral("decode: неизвестный параметр ") + a);
            return ExitUsage;
        } else if (file.isEmpty()) {
            file = a;
        } else {
            printError(QStringLiteral("decode: лишний параметр ") + a);
            return ExitUsage;
        }
    }
    if (file.isEmpty()) {
        printError(QStringLiteral("decode: укажите файл\n\n") + QString::fromUtf8(kHelp));
        return ExitUsage;
    }
    // kind 0 means --kind was not given. The kind is then guessed from the file name, which also
    // yields 0 for an unknown name; that case is the usage error just below.
    if (kind == 0)
        kind = vnt::analysisKindOfName(file);
    if (kind == 0) {
        printError(QStringLiteral("decode: вид файла не определяется по имени %1, укажите --kind 1..5").arg(file));
        return ExitUsage;
    }

    // Name checks, device recognition and table loading are switched off; only the frame source
    // and its range are needed for decoding.
    vnt::AnalysisFileOpener::Options options;
    options.checkName = false;
    options.recogniseDevice = false;
    options.loadTables = false;
    // Nobody can answer a question here, so the trailing "\nПродолжить?" is replaced with a
    // statement, the text is printed to stderr, and true lets the opener go on.
    options.ask = [](const QString &question) {
        // Headless: read the file as an ОГМ240-14 file anyway, and say so.
        QString text = question;
        text.replace(QStringLiteral("\nПродолжить?"), QStringLiteral(" Файл читается как ОГМ240-14."));
        printError(text);
        return true;
    };
    const vnt::AnalysisFileOpener opener(options);
    // A relative FILE is resolved against the current directory before the opener sees it.
    vnt::AnalysisOpenResult opened = opener.open(QDir::current().absoluteFilePath(file), kind);
    if (opened.outcome != vnt::AnalysisOpenResult::Outcome::Opened) {
        // The no-data case is recognised only by comparing the message with the opener's own text.
        // It prints the CSV header and exits 0, so an empty report still yields a valid CSV.
        const bool noData = opened.message == vnt::AnalysisFileOpener::noDataForPeriodMessage();
        if (noData) {
            // A readable report without samples: the header alone, and why.
            std::fputs(vnt::decodeTableHeader(), stdout);
            std::fflush(stdout);
        }
        printError(opened.message.isEmpty() ? QStringLiteral("decode: файл не открыт") : opened.message);
        return noData ? ExitOk : ExitFailure;
    }
    // The file opened, but the opener left a message, such as the ОГМ240-14 note; it goes to
    // stderr and decoding continues.
    if (!opened.message.isEmpty())
        printError(opened.message);
    // A non-empty device type code marks a ЗКТ sensor file. The header is still printed, but the
    // exit code is 1, as the help states.
    if (!opened.deviceTypeCode.isEmpty()) {
        std::fputs(vnt::decodeTableHeader(), stdout);
        std::fflush(stdout);
        printError(QStringLiteral("decode: %1 - файл датчиков ЗКТ (заголовок не длиннее 49 символов); записи ЗКТ "
                                  "этой командой не расшифровываются.")
                       .arg(QFileInfo(file).fileName()));
        return ExitFailure;
    }
    // Writes the header and the frames firstFrame..lastFrame to stdout; invalid frames are skipped
    // there.
    const vnt::DecodeTableResult result =
        vnt::writeDecodeTable(*opened.source, opened.firstFrame, opened.lastFrame, stdout);
    // A non-empty error means a CSV field was not an integer. The rows before it are already on
    // stdout, and exit code 3 tells this apart from a failure to open.
    if (!result.error.isEmpty()) {
        printError(result.error);
        return 3;
    }
    // written is false when stdout could not be written, for example a closed pipe.
    if (!result.written) {
        printError(QStringLiteral("decode: ошибка записи в стандартный вывод"));
        return ExitFailure;
    }
    return ExitOk;
}

// The static initialiser runs registerCommand before main, so the dispatcher knows "decode"
// without naming this file.
const bool registered = registerCommand({
    QStringLiteral("decode"),
    QStringLiteral("decode FILE [--kind 1..5]   каждая действительная запись файла для анализа как CSV"),
    QString::fromUtf8(kHelp),
    run,
});

} // namespace

} // namespace vntreport
