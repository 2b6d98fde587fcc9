// vnt-report objects wialon --key KEYFILE: the account's units with the age of their last message.

#include "commands.h"

#include "services/keyfile.h"
#include "services/wialon.h"
#include "wialoncli.h"

namespace vntreport {

namespace {

class PrintSink : public vnt::wialon::ObjectSearchSink
{
public:
    void showUser(const QString &name, const QString &address) override
    {
        printError(QStringLiteral("Пользователь: ") + name + QStringLiteral(", IP: ") + address);
    }
    void log(const QString &line) override { printError(line); }
    void addEntry(const vnt::ObjectListItem &item) override
    {
        static const char *names[] = {"silent", "stopped", "online"};
        QString age = vnt::ageText(item.ageSeconds);
        age.chop(2); // the list's ", " before the date
        printOut(QStringLiteral("%1;%2;%3;%4\n").arg(QString::number(item.tag), item.title, age,
                                                     QString::fromLatin1(names[int(item.status)])));
    }
};

int runObjects(const QStringList &args)
{
    WialonCli cli;
    if (!cli.parse(args, {}))
        return ExitUsage;
    QString error;
    auto client = cli.makeClient(&error);
    if (!client) {
        printError(error);
        return ExitFailure;
    }
    PrintSink sink;
    sink.log(QStringLiteral("Подключение к Wialon Hosting..."));
    const auto result = vnt::wialon::runObjectSearch(*client, sink);
    if (!result.ok) {
        printError(result.failure);
        return ExitFailure;
    }
    return ExitOk;
}

const bool registered = registerCommand({
    QStringLiteral("objects"),
    QStringLiteral("objects wialon --key KEYFILE"),
    QStringLiteral("vnt-report objects wialon --key KEYFILE\n"
                   "Печатает объекты учетной записи Wialon Hosting, по строке на объект:\n"
                   "  ID;имя;давность последнего сообщения;online|stopped|silent\n"
                   "Ход поиска выводится в stderr. Строка 2 файла ключа с \"http\" задает адрес сервера."),
    runObjects,
});

} // namespace

} // namespace vntreport
