// vnt-report objects <service> --key KEYFILE: the account's objects with the age of their last message.

#include "commands.h"

#include "services/keyfile.h"
#include "wialoncli.h"

namespace vntreport {

namespace {

// Turns the driver's search callbacks into console output: user and log lines go to stderr and
// each object line to stdout, so stdout carries only the object list and can be piped or
// redirected.
class PrintSink : public vnt::ObjectSearchSink
{
public:
    void showUser(const QString &name, const QString &address) override
    {
        printError(QStringLiteral("Пользователь: ") + name + QStringLiteral(", IP: ") + address);
    }
    void log(const QString &line) override { printError(line); }
    void addEntry(const vnt::ObjectListItem &item) override { printOut(vnt::objectListLine(item) + QLatin1Char('\n')); }
};

int runObjects(const QStringList &args)
{
    ServiceCli cli;
    // The empty list means that only --key, --program-dir and --timeout may follow the service
    // word.
    if (!cli.parse(args, {}))
        return ExitUsage;
    QString error;
    auto driver = cli.makeDriver(&error);
    // On failure makeDriver returns null and fills error, which is printed unchanged.
    if (!driver) {
        printError(error);
        return ExitFailure;
    }
    PrintSink sink;
    // Logged through the sink, so the connection notice goes to stderr together with the search
    // progress.
    sink.log(QStringLiteral("Подключение к ") + driver->client().serviceName() + QStringLiteral("..."));
    const auto result = driver->searchObjects(sink);
    // The result is checked only after the search returns, so object lines already given to
    // addEntry stay on stdout even when a failure follows.
    if (!result.ok) {
        printError(result.failure);
        return ExitFailure;
    }
    return ExitOk;
}

// The registration runs when this file's statics are initialized and puts the command into the
// dispatcher's registry.
const bool registered = registerCommand({
    QStringLiteral("objects"),
    QStringLiteral("objects wialon --key KEYFILE [--timeout S]"),
    QStringLiteral("vnt-report objects SERVICE --key KEYFILE [--timeout S]\n"
                   "Печатает объекты учетной записи службы (wialon, glonass, gelios, autograph, fortmonitor), по строке на объект:\n"
                   "  ID;имя;давность последнего сообщения;online|stopped|silent\n"
                   "Имя с \";\", кавычкой или переводом строки берется в кавычки (кавычки удваиваются).\n"
                   "Ход поиска выводится в stderr. Строка 2 файла ключа Wialon с \"http\" задает адрес\n"
                   "сервера; у Gelios адрес в строке 3 файла ключа GL*.key; файл ключа ГЛОНАССSoft: логин,\n"
                   "пароль, адрес, номера объектов.\n"
                   "--timeout: сколько секунд ждать ответа на запрос (по умолчанию 30)."),
    runObjects,
});

} // namespace

} // namespace vntreport
