// vnt-report xlsx: the recorder report workbook of a ЛИР-90 (.rpk) or ОГ-2С (.bin) dump, built by
// the same classes as the station's report button.

#include "commands.h"
#include "servicexlsx.h"

#include "base/settings.h"
#include "reports/workbookreport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vntreport {

namespace {

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The builder's progress on stderr. On a terminal one line that updates in place ("stage NN%");
// into a file or a pipe each stage once, without percentages. The builders' texts about starting
// and filling MS Excel do not describe what this tool does and are left out.
class ProgressLine
{
public:
    explicit ProgressLine(bool terminal) : m_terminal(terminal) {}
    ~ProgressLine() { clear(); }

    void update(const QString &status, int percent)
    {
        if (status.contains(QLatin1String("MS Excel")))
            return;
        if (!m_terminal) {
            if (status != m_stage)
                printError(status);
            m_stage = status;
            return;
        }
        const QString line = QStringLiteral("%1 %2%").arg(status).arg(percent);
        if (line == m_line)
            return;
        QString text = QLatin1Char('\r') + line;
        if (line.size() < m_line.size())
            text += QString(m_line.size() - line.size(), QLatin1Char(' '));
        put(text);
        m_line = line;
        m_stage = status;
    }
    // Ends the updating line so that what follows starts on a clean line.
    void clear()
    {
        if (!m_terminal || m_line.isEmpty())
            return;
        put(QLatin1Char('\r') + QString(m_line.size(), QLatin1Char(' ')) + QLatin1Char('\r'));
        m_line.clear();
    }

private:
    static void put(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    bool m_terminal;
    QString m_stage;
    QString m_line;
};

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

int run(const QStringList &args)
{
    QString dump, out, programDir = QCoreApplication::applicationDirPath();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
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
    if (!QFileInfo(programDir).isDir()) {
        printError(QStringLiteral("Нет папки программы ") + programDir);
        return ExitFailure;
    }
    if (isServiceReportFile(dump))
        return runServiceXlsx(dump, out, programDir);
    const vnt::RecorderKind kind = QFileInfo(dump).suffix() == QLatin1String("bin") ? vnt::RecorderKind::Og
                                                                                     : vnt::RecorderKind::Lir;
    const vnt::VntSettings settings = vnt::loadSettings(programDir);
    vnt::RecorderReportJob job;
    vnt::ReportRefusal refusal;
    if (!vnt::prepareRecorderReport(kind, programDir, dump, settings.scrambleMask, QDateTime::currentDateTime(), job,
                                    refusal)) {
        printError(refusal.message.isEmpty() ? refusal.status : refusal.message);
        return ExitFailure;
    }
    if (!out.isEmpty())
        job.outputPath = QFileInfo(out).absoluteFilePath();
    QString refused;
    if (const QFileInfo target(job.outputPath);
        target.exists() && target.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0
        && vnt::isInFolder(target, QCoreApplication::applicationDirPath()))
        refused = QStringLiteral("Отчет не записан в %1: это файл программы.").arg(QDir::toNativeSeparators(job.outputPath));
    if (!refused.isEmpty() || !vnt::checkReportOutput(job, job.outputPath, &refused)) {
        printError(refused);
        return ExitFailure;
    }

    vnt::ReportProgress progress;
    ProgressLine line(stderrIsTerminal());
    progress.update = [&](const QString &status, int percent) { line.update(status, percent); };
    const vnt::ReportOutcome outcome = vnt::buildRecorderReport(job, progress);
    line.clear();
    return reportOutcome(outcome);
}

const bool registered = registerCommand({QStringLiteral("xlsx"),
                                         QStringLiteral("xlsx DUMP|REPORT.csv [-o OUT.xlsx] [--program-dir DIR]"), kHelp, run});

} // namespace

} // namespace vntreport
