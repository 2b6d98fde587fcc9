#pragma once
// The subcommands of vnt-report. Each command file registers itself with a static
//   const bool registered = vntreport::registerCommand({...});
// so commands can be added without touching the dispatcher.

#include <QStringList>

#include <functional>

namespace vntreport {

// Exit codes shared by the commands.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1, // the work failed (message on stderr)
    ExitUsage = 2,   // bad command line
};

struct Command
{
    QString name;    // e.g. "decode"
    QString synopsis; // one line for the overview, e.g. "decode FILE [--kind 1..5]"
    QString help;    // full Russian/English help text shown by `vnt-report NAME --help`
    std::function<int(const QStringList &args)> run; // args after the command name
};

bool registerCommand(const Command &command);

// Prints text to stderr / stdout as UTF-8.
void printError(const QString &text);
void printOut(const QString &text);

} // namespace vntreport
