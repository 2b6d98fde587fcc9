#pragma once
// The project's programs as child processes of a test: the device simulator serving a
// pseudo-terminal, and the staged tools run to their end.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vnt::test {

// The device simulator (vnt-sim): it prints the pseudo-terminal it serves, the station opens that
// as its port. The process ends with the object.
class SimulatorProcess
{
public:
    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;
    ~SimulatorProcess();

    // Starts vnt-sim with `args` ("crane", "--seed", "7", ...) and waits for its terminal's path.
    bool start(const QStringList &args);

    QProcess process;
    QString path; // the pseudo-terminal, once started
};

// A program staged beside the station ("vnt-report").
QString stagedProgram(const QString &name);

struct ProgramRun
{
    int code = -1; // the exit code; -1 when the program did not end in time, -2 when it crashed
    QByteArray out, err;
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
};

// Runs `program` with `args` to its end (killed after `timeoutMs`), in `workDir` and with `env`
// where they are given.
ProgramRun runProgram(const QString &program, const QStringList &args, const QString &workDir = QString(),
                      const QProcessEnvironment &env = QProcessEnvironment(), int timeoutMs = 120000);

} // namespace vnt::test
