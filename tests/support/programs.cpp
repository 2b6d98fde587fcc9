/*
 * Runs the project's programs as child processes of a test. SimulatorProcess starts the simulator
 * and reads the first line it prints as the terminal path. The process is stopped when the object
 * is destroyed. runProgram runs any program to its end and collects its exit code and both output
 * streams.
 */
#include "support/programs.h"

#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>

namespace vnt::test {

bool SimulatorProcess::start(const QStringList &args)
{
    process.start(QStringLiteral(VNT_SIM_PATH), args);
    if (!process.waitForStarted(5000))
        return false;
    // The path is the first line the simulator prints; this waits up to 5 s more for it while
    // pumping events.
    if (!waitFor([&] { return process.canReadLine(); }, 5000))
        return false;
    path = QString::fromLocal8Bit(process.readLine()).trimmed();
    return !path.isEmpty();
}

SimulatorProcess::~SimulatorProcess()
{
    // Asks politely first and kills only if the process has not ended within 3 s.
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
}

QString stagedProgram(const QString &name)
{
    return QFileInfo(QStringLiteral(VNT_EXE_PATH)).dir().filePath(name);
}

ProgramRun runProgram(const QString &program, const QStringList &args, const QString &workDir,
                      const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // An abnormal end gives -2; the timeout branch above returns the default -1 with empty output.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace vnt::test
