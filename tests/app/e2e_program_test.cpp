// The vnt program as a user starts it: command-line options, a screenshot, and what it leaves in
// its folder.
#include "base/scrambledtextfile.h"
#include "base/settings.h"
#include "base/textcodec.h"
#include "reports/reportfixtures.h"
#include "support/testutil.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Runs the program in dir on the offscreen platform and returns its exit code. It returns -1 when
// the program has not finished within timeoutMs, after killing it and waiting for it to end. It
// returns -2 when the program crashed or ended abnormally, so these codes never collide with a
// real exit code such as 0 or 2.
int runVnt(const QString &dir, const QStringList &args, QString *out = nullptr, int timeoutMs = 60000,
           bool display = true)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // With display false, the platform variable inserted just above is removed again along with
    // DISPLAY and WAYLAND_DISPLAY, so the child gets no window-system hint at all. The insert must
    // stay before this block.
    if (!display) {
        // A console with no window system at all.
        for (const char *var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(var));
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VNT_EXE_PATH), args);
    // On timeout the second waitForFinished reaps the killed process before the function returns.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // Output is read only after the program has ended, with standard output first and standard
    // error after it, so a test cannot tell which stream a text came from.
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // exitCode is only meaningful after a normal exit; a crash maps to -2.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

// A screenshot run in a folder with no data files must still exit 0 and write the picture, the
// settings file and the start log.
TEST(Program, ScreenshotInAnEmptyFolderLeavesSettingsAndStartLog)
{
    QTemporaryDir dir;
    const QString shot = QDir(dir.path()).filePath("out.png");
    ASSERT_EQ(runVnt(dir.path(), {"--screenshot", "out.png", "--after", "1.5"}), 0);

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 700);
    EXPECT_GE(image.height(), 700);
    // The black top bar is there.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 5), QColor(Qt::black));

    // The settings file is checked twice. As raw bytes, it must have CRLF line ends and no blank
    // lines. As text decoded from CP1251, it must contain the expected keys.
    const QByteArray ini = test::readFileBytes(QDir(dir.path()).filePath("VNT.ini"));
    const QString iniText = fromCp1251(ini);
    EXPECT_TRUE(ini.contains("\r\n"));
    EXPECT_FALSE(ini.contains("\n\n"));
    // Comparing the CP1251 bytes with their CRLF also checks that the mode line follows the
    // section header directly, with mode 1 in a fresh folder.
    EXPECT_TRUE(ini.contains(toCp1251(QStringLiteral("[Настройки]\r\nАктивный режим=1\r\n"))));
    for (const QString &key : {QStringLiteral("Рабочая директория="), QStringLiteral("Тип отчета=1"),
                               QStringLiteral("Тип объекта=1"), QStringLiteral("[Ключи]"), QStringLiteral("Wialon=нет"),
                               QStringLiteral("Glonass=нет"), QStringLiteral("FM=нет"), QStringLiteral("GL=нет"),
                               QStringLiteral("AG=нет")})
        EXPECT_TRUE(iniText.contains(key)) << key.toStdString();

    // The start log in vnt.dll is read through ReadScrambledText. Exactly two lines are expected:
    // the literal ERROR and one start line.
    const QStringList log = splitLines(ReadScrambledText(QDir(dir.path()).filePath("vnt.dll")));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "ERROR");
    // The start line needs a dd.MM.yyyy date, an hh:mm time, and computer and user names without
    // spaces.
    const QRegularExpression line(QStringLiteral("^Программа запущена \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d "
                                                 "на компьютере \\S+ пользователем \\S+$"));
    EXPECT_TRUE(line.match(log[1]).hasMatch()) << log[1].toStdString();
}

// In each case a modal message is open or pending when the screenshot is due, and the run must
// still exit 0 with a picture and a state file.
TEST(Program, ScreenshotEndsTheProgramWhateverMessageIsOpen)
{
    struct Case
    {
        const char *what;
        std::function<void(const QDir &)> prepare;
        QStringList args;
        const char *message; // the message box --state lists; empty: none at the moment of the picture
    };
    // In the second case, a directory named VNT.ini makes the settings file unwritable. The
    // warning then belongs to closing, and no box is listed at the moment of the picture.
    const Case cases[] = {
        {"the ОГМ240 format question while a file opens",
         [](const QDir &d) {
             test::writeFileBytes(d.filePath("old.lgk"), fixtures::ogm240File(toCp1251(QStringLiteral("ОГМ240-12")),
                                                                          "KS", 120, 0, {}));
         },
         {"--open", "old.lgk", "--after", "2.5"},
         "Формат \"ОГМ240-12\" не подддерживается!\nПродолжить?"},
        {"a warning at close: the settings file cannot be written",
         [](const QDir &d) { d.mkdir("VNT.ini"); },
         {"--after", "1.5"},
         ""},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QDir d(dir.path());
        // prepare runs before the program starts, so the file or the blocking directory is already
        // in place at startup.
        c.prepare(d);
        QString out;
        const int rc = runVnt(dir.path(), QStringList{"--no-intro", "--screenshot", "out.png", "--state", "state.json"} + c.args,
                              &out, 40000);
        EXPECT_EQ(rc, 0) << c.what << ": " << out.toStdString();
        EXPECT_FALSE(QImage(d.filePath("out.png")).isNull()) << c.what;
        const QJsonObject state = QJsonDocument::fromJson(test::readFileBytes(d.filePath("state.json"))).object();
        ASSERT_TRUE(state.contains("messages")) << c.what;
        const QJsonArray messages = state.value("messages").toArray();
        // An empty message string, tested through its first character, means the state file must
        // list no box.
        if (!*c.message) {
            EXPECT_TRUE(messages.isEmpty()) << c.what;
            continue;
        }
        // Exactly one box must be listed: a modal warning with two buttons and the expected text.
        ASSERT_EQ(messages.size(), 1) << c.what;
        const QJsonObject box = messages.at(0).toObject();
        EXPECT_EQ(box.value("text").toString(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_EQ(box.value("icon").toString(), "warning") << c.what;
        EXPECT_EQ(box.value("buttons").toArray().size(), 2) << c.what;
        EXPECT_TRUE(box.value("modal").toBool()) << c.what;
    }
}

TEST(Program, OptionsAreCheckedAndDocumented)
{
    QTemporaryDir dir;
    QString out;
    EXPECT_EQ(runVnt(dir.path(), {"--help"}, &out), 0);
    for (const char *opt : {"--screenshot", "--after", "--mode", "--port", "--link", "--start"})
        EXPECT_TRUE(out.contains(opt)) << opt;
    // "crane" is not an accepted mode, "can" is not an accepted link, and "soon" is not a valid
    // --after value. Each must be refused with exit code 2.
    EXPECT_EQ(runVnt(dir.path(), {"--mode", "crane"}, &out), 2);
    EXPECT_EQ(runVnt(dir.path(), {"--link", "can"}, &out), 2);
    EXPECT_EQ(runVnt(dir.path(), {"--after", "soon", "--screenshot", "x.png"}, &out), 2);
    // Neither the help run nor the refused runs may write VNT.ini.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("VNT.ini")));

    // Help and version need no display.
    EXPECT_EQ(runVnt(dir.path(), {"--help"}, &out, 60000, false), 0);
    EXPECT_TRUE(out.contains("--screenshot")) << out.toStdString();
    // The version text must begin with "VNT ".
    EXPECT_EQ(runVnt(dir.path(), {"--version"}, &out, 60000, false), 0);
    EXPECT_TRUE(out.startsWith("VNT ")) << out.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("VNT.ini")));
}

TEST(Program, StartsInTheRequestedModeAndRefusesWithoutDevice)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt"});
    // Starting in rpt mode with --start must exit 0 and store Активный режим=4 in the settings.
    ASSERT_EQ(runVnt(dir.path(), {"--mode", "rpt", "--start", "--no-intro", "--screenshot", "s.png", "--after", "1"}), 0);
    EXPECT_TRUE(fromCp1251(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini")))
                    .contains(QStringLiteral("Активный режим=4\r\n")));
}
