// vnt-report download wialon --key KEYFILE --object ID|NAME [...]: the station's report download,
// headless: the same requests, the same files in the same place.

#include "commands.h"
#include "wialoncli.h"

#include "services/wialon.h"

#include <QDateTime>

namespace vntreport {

namespace {

// Sends progress to stderr so that stdout carries only the paths of the written files.
class ProgressSink : public vnt::DownloadSink
{
public:
    void progress(const QString &text, int percent) override
    {
        // The percent is right-aligned to three characters, for example "  5% text" and "100%
        // text".
        printError(QStringLiteral("%1% %2").arg(percent, 3).arg(text));
    }
};

// Reads "dd.MM.yyyy hh:mm" after trimming, as local time, and returns UTC epoch seconds. Any other
// shape, or an impossible date, gives nullopt.
std::optional<qint64> parseLocal(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy hh:mm"));
    if (!t.isValid())
        return std::nullopt;
    return t.toSecsSinceEpoch();
}

// Finds the object by id or exact name (and the report templates the service offers).
bool resolve(vnt::ServiceDriver &driver, const QString &object, vnt::ServiceSelection &sel, QStringList &templates,
             QString &error)
{
    // The search reports the user and log lines too; only the entries are kept.
    class Quiet : public vnt::ObjectSearchSink
    {
    public:
        void showUser(const QString &, const QString &) override {}
        void log(const QString &) override {}
        void addEntry(const vnt::ObjectListItem &item) override { items << item; }
        QList<vnt::ObjectListItem> items;
    } sink;
    const auto result = driver.searchObjects(sink);
    if (!result.ok) {
        error = result.failure;
        return false;
    }
    for (const auto &item : sink.items) {
        // An entry without a textual id is matched by its numeric tag instead.
        const QString id = item.id.isEmpty() ? QString::number(item.tag) : item.id;
        // The first entry whose id or exact title equals the argument wins, so duplicate titles
        // resolve to the earliest one listed.
        if (id == object || item.title == object) {
            sel = {id, item.title};
            break;
        }
    }
    // The templates are returned even when the object is missing, but the caller uses them only on
    // success.
    templates = result.templates;
    if (sel.id.isEmpty()) {
        error = QStringLiteral("Объект не найден: ") + object;
        return false;
    }
    return true;
}

int runDownload(const QStringList &args)
{
    ServiceCli cli;
    if (!cli.parse(args, {QStringLiteral("--object"), QStringLiteral("--from"), QStringLiteral("--to"),
                          QStringLiteral("--kind"), QStringLiteral("--template")}))
        return ExitUsage;
    if (!cli.has(QStringLiteral("--object"))) {
        printError(QStringLiteral("Не указан объект: --object ID|NAME"));
        return ExitUsage;
    }
    vnt::ReportRequest request;
    // Without --kind the three analysis tables are downloaded (kind 1); "pdf" gives kind 2, and
    // anything else is a usage error.
    const QString kind = cli.has(QStringLiteral("--kind")) ? cli.value(QStringLiteral("--kind")) : QStringLiteral("tables");
    if (kind == QLatin1String("tables"))
        request.kind = 1;
    else if (kind == QLatin1String("pdf"))
        request.kind = 2;
    else {
        printError(QStringLiteral("--kind: tables или pdf"));
        return ExitUsage;
    }
    // A period needs both ends. Giving only one of them is rejected rather than completed.
    if (cli.has(QStringLiteral("--from")) != cli.has(QStringLiteral("--to"))) {
        printError(QStringLiteral("Период задается обоими параметрами: --from и --to"));
        return ExitUsage;
    }
    if (cli.has(QStringLiteral("--from"))) {
        const auto from = parseLocal(cli.value(QStringLiteral("--from")));
        const auto to = parseLocal(cli.value(QStringLiteral("--to")));
        // An end before the start is rejected. An equal start and end is allowed and covers one
        // minute.
        if (!from || !to || *to < *from) {
            printError(QStringLiteral("Неверный период: ожидается \"дд.мм.гггг чч:мм\", начало не позже конца"));
            return ExitUsage;
        }
        request.start = QString::number(*from);
        // With --from and --to both "10:00" on the same day, end = start + 59, so the whole minute
        // 10:00:00..10:00:59 is requested.
        request.end = QString::number(*to + 59); // the last second of the end minute
    }

    QString error;
    // makeDriver returns null and fills error, for example when the key file cannot be used.
    auto driver = cli.makeDriver(&error);
    if (!driver) {
        printError(error);
        return ExitFailure;
    }
    vnt::ServiceSelection selection;
    QStringList templates;
    if (!resolve(*driver, cli.value(QStringLiteral("--object")), selection, templates, error)) {
        printError(error);
        return ExitFailure;
    }
    if (request.kind == 2) {
        // templates.value(0) is empty when the server offers no templates, which triggers the
        // error below.
        request.templateName = cli.has(QStringLiteral("--template")) ? cli.value(QStringLiteral("--template"))
                                                                      : templates.value(0);
        if (request.templateName.isEmpty()) {
            printError(QStringLiteral("На сервере нет шаблона отчета для документа"));
            return ExitFailure;
        }
    }
    ProgressSink sink;
    // Files are written under the program directory given on the command line; the result lists
    // their paths.
    const auto result = driver->download(request, selection, cli.programDir(), sink);
    if (!result.ok) {
        printError(result.failure);
        return ExitFailure;
    }
    // Each written path is printed on its own line, so scripts can read them from stdout.
    for (const QString &f : result.files)
        printOut(f + QLatin1Char('\n'));
    return ExitOk;
}

const bool registered = registerCommand({
    QStringLiteral("download"),
    QStringLiteral("download wialon --key KEYFILE --object ID|NAME [--from \"dd.mm.yyyy hh:mm\" --to \"dd.mm.yyyy hh:mm\"] "
                   "[--kind tables|pdf] [--template NAME] [--program-dir DIR] [--timeout S]"),
    QStringLiteral("vnt-report download wialon --key KEYFILE --object ID|NAME\n"
                   "    [--from \"dd.mm.yyyy hh:mm\" --to \"dd.mm.yyyy hh:mm\"] [--kind tables|pdf]\n"
                   "    [--template NAME] [--program-dir DIR] [--timeout S]\n"
                   "Загружает отчеты объекта так же, как станция: tables - три таблицы для анализа\n"
                   "(CSV), pdf - документ по шаблону сервера (по умолчанию первый шаблон с \"(\").\n"
                   "Без периода берутся сутки до последнего сообщения объекта. Время местное.\n"
                   "Файлы пишутся в DIR/Отчеты (DIR по умолчанию - текущая папка); ход загрузки\n"
                   "выводится в stderr, пути записанных файлов - в stdout. При ошибке код выхода 1,\n"
                   "и уже лежащие в Отчеты файлы остаются прежними.\n"
                   "gelios: только tables - файлы Идентификация, Датчики и События.\n"
                   "download glonass: файлы \"_Идентификация\" и \"_Датчики\" (без --kind); без периода -\n"
                   "сутки до текущего момента."),
    runDownload,
});

} // namespace

} // namespace vntreport
