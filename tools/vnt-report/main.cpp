// vnt-report: headless batch work on the station's own logic classes (no widgets, no display).
// The dispatcher only; every subcommand lives in its own file and registers itself.

#include "commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vntreport {

namespace {

// A function-local static, so the vector is constructed on first use and is ready whichever file's
// registration runs first; registerCommand appends to it, and main and overview only read it.
std::vector<Command> &registry()
{
    static std::vector<Command> commands;
    return commands;
}

// Each write is flushed at once, so stderr progress and stdout results reach the console in the
// order they were written.
void write(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

QString overview()
{
    QString text = QStringLiteral("usage: vnt-report COMMAND [ARGS...]\n\ncommands:\n");
    // Sorting a copy keeps the registry in registration order; only the listing is alphabetical by
    // command name.
    auto commands = registry();
    std::sort(commands.begin(), commands.end(), [](const Command &a, const Command &b) { return a.name < b.name; });
    for (const Command &c : commands)
        text += QStringLiteral("  vnt-report ") + c.synopsis + QLatin1Char('\n');
    text += QStringLiteral("\n`vnt-report COMMAND --help` describes one command.\n");
    return text;
}

} // namespace

// The constant true lets each command file register from a namespace-scope const bool initializer.
bool registerCommand(const Command &command)
{
    registry().push_back(command);
    return true;
}

void printError(const QString &text)
{
    // A newline is appended only when missing, so "x" and "x\n" both print as exactly one line.
    write(stderr, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

void printOut(const QString &text)
{
    write(stdout, text);
}

} // namespace vntreport

int main(int argc, char **argv)
{
    using namespace vntreport;
    QCoreApplication app(argc, argv);
    // The program name is dropped, so args is the command name followed by that command's own
    // arguments.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printError(overview());
        // With no command, the overview goes to stderr with the usage exit code; an explicit
        // --help prints the same text to stdout with ExitOk.
        return ExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        printOut(overview());
        return ExitOk;
    }
    for (const Command &c : registry()) {
        if (c.name != name)
            continue;
        // A --help or -h anywhere among the command's arguments prints its help instead of running
        // it, even after other arguments.
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            printOut(c.help.endsWith(QLatin1Char('\n')) ? c.help : c.help + QLatin1Char('\n'));
            return ExitOk;
        }
        return c.run(args);
    }
    // The error message is in Russian ("Unknown command:"), followed by the overview.
    printError(QStringLiteral("Неизвестная команда: ") + name + QStringLiteral("\n\n") + overview());
    return ExitUsage;
}
