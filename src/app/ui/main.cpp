// The station's entry: command-line options, the main window, the message loop, and an orderly
// end for reader threads that are still running when the window closes.
#include "base/settings.h"
#include "app/ui/vnt_main.h"
#include "app/ui/windowlayoutkeeper.h"
#include "app/ui/windowstate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <exception>

#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>
#endif

namespace {

// Shows exceptions that escape an event handler and carries on, as the toolkit's standard
// exception dialog would.
class VntApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            QMessageBox::critical(nullptr, QStringLiteral("VNT"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(nullptr, QStringLiteral("VNT"), QString());
        }
        return false;
    }
};

bool saveScreenshot(QWidget *window, const QString &path)
{
    QPixmap shot;
    // On a real (or virtual X) display, grab the screen area so embedded web views and dialogs
    // on top come out as the user sees them; elsewhere render the widgets.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->windowHandle()) {
        if (QScreen *screen = window->windowHandle()->screen()) {
            const QRect g = window->frameGeometry();
            shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
        }
    }
    if (shot.isNull() || shot.toImage().allGray()) {
        shot = window->grab();
        // Without a screen to grab, draw the open dialogs (a question, a warning) on top where
        // they stand over the window, so the picture shows what a user would see.
        QPainter painter(&shot);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top == window || !top->isVisible() || !qobject_cast<QDialog *>(top))
                continue;
            QPoint at = top->geometry().topLeft() - window->geometry().topLeft();
            if (!shot.rect().contains(QRect(at, top->size())))
                at = QPoint((shot.width() - top->width()) / 2, (shot.height() - top->height()) / 2);
            painter.drawPixmap(at, top->grab());
        }
    }
    return shot.save(path, "PNG");
}

// After the screenshot nothing may keep the program from ending: every open dialog (a question
// asked while opening a file, a warning) is closed as Escape would close it, also those that come
// up while the window closes (a settings file that cannot be written); the window then closes
// the normal way. Should the program still be running after kScreenshotExitMs, it ends anyway.
constexpr int kScreenshotExitMs = 15000;

void closeDialogs()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
            dialog->reject();
    }
}

void endAfterScreenshot(QWidget *window, const int *rc)
{
    auto *closer = new QTimer(qApp);
    closer->setInterval(50);
    QObject::connect(closer, &QTimer::timeout, qApp, &closeDialogs);
    closer->start();
    QTimer::singleShot(kScreenshotExitMs, qApp, [rc] {
        std::fprintf(stderr, "vnt: после снимка программа не завершилась за %d с; выход\n", kScreenshotExitMs / 1000);
        std::fflush(nullptr);
        std::_Exit(*rc ? *rc : 1);
    });
    closeDialogs();
    window->close();
}

// The command line: its options and their Russian descriptions.
struct Options
{
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
        QStringLiteral("Запустить, подождать (см. --after), сохранить PNG главного окна в <file> и закрыть окно."),
        QStringLiteral("file")};
    QCommandLineOption after{QStringLiteral("after"),
        QStringLiteral("Через сколько секунд после запуска делать снимок (по умолчанию 2, заставка включена)."),
        QStringLiteral("seconds"), QStringLiteral("2")};
    QCommandLineOption mode{QStringLiteral("mode"),
        QStringLiteral("Режим при запуске: info, usb, bt, api или rpt (как нажатие кнопки режима)."),
        QStringLiteral("mode")};
    QCommandLineOption port{QStringLiteral("port"),
        QStringLiteral("Последовательный порт терминала вместо поиска по имени устройства (например /dev/ttyUSB0 или COM5)."),
        QStringLiteral("path")};
    QCommandLineOption link{QStringLiteral("link"),
        QStringLiteral("Протокол порта из --port: ntc (терминал, 115200) или rs485 (ЗКТ на шине, 19200). По умолчанию ntc."),
        QStringLiteral("kind"), QStringLiteral("ntc")};
    QCommandLineOption start{QStringLiteral("start"), QStringLiteral("Включить обмен, как только окно открыто.")};
    QCommandLineOption noIntro{QStringLiteral("no-intro"), QStringLiteral("Не показывать заставку при запуске.")};
    QCommandLineOption open{QStringLiteral("open"),
        QStringLiteral("Открыть файл для анализа при запуске (режим RPT), как выбранный в окне открытия файла."),
        QStringLiteral("file")};
    QCommandLineOption kind{QStringLiteral("kind"),
        QStringLiteral("Вид файла из --open, номер фильтра окна открытия: 1 трассировка Wialon, 2 датчики, "
                       "3 дамп ЛИР-90 (.rpk/.rps), 4 дамп ОГ-2С (.bin), 5 дамп ОГМ240 (.lgk). Без него вид "
                       "определяется по имени файла."),
        QStringLiteral("1..5")};
    QCommandLineOption record{QStringLiteral("record"),
        QStringLiteral("Записывать сеанс в файлы отчета (папка Отчеты), как только --start включил обмен. "
                       "Запись заканчивается с обменом или при закрытии окна (также по SIGTERM и SIGINT).")};
    QCommandLineOption state{QStringLiteral("state"),
        QStringLiteral("Записать в <file> JSON с тем, что показывает окно: в момент снимка (--screenshot) или при закрытии окна."),
        QStringLiteral("file")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QStringLiteral(
            "VNT — станция мониторинга кранов.\n"
            "Запускается в папке с файлами данных (VNT.ini, таблицы, html/)."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({screenshot, after, mode, port, link, start, noIntro, open, kind, state, record});
    }
};

// True when the command line only asks for the help or the version text: those are printed
// without a window system, so they work on a console with no display.
bool onlyTextWanted(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

#ifndef Q_OS_WIN
// An unattended recording is ended by a signal (timeout, Ctrl+C, a service manager): the window
// is then closed the normal way, so the recording's files end cleanly and the settings are kept.
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

void closeOnStopSignals(QWidget *window)
{
    if (::pipe(g_stopPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_stopPipe[0], &c, 1);
        notifier->setEnabled(false);
        window->close();
    });
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
#endif

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("VNT"));
    QCoreApplication::setApplicationVersion(vnt::ownVersionText());
}

} // namespace

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    if (onlyTextWanted(argc, argv)) {
        // process() prints the text and ends the program.
        QCoreApplication console(argc, argv);
        setIdentity();
        QCommandLineParser parser;
        Options().addTo(parser);
        parser.process(console);
        return 0;
    }
    // The web engine's start-up report (its configuration, some 25 lines) goes to the info level;
    // warnings stay. QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    VntApplication app(argc, argv);
    setIdentity();

    QTranslator qtRu;
    if (qtRu.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtRu);

    QCommandLineParser parser;
    const Options opt;
    opt.addTo(parser);
    parser.process(app);

    vnt::StartOptions options;
    options.mode = parser.value(opt.mode).toLower();
    options.port = parser.value(opt.port);
    options.link = parser.value(opt.link).toLower();
    options.start = parser.isSet(opt.start);
    options.intro = !parser.isSet(opt.noIntro);
    options.record = parser.isSet(opt.record);
    if (options.record && !options.start) {
        std::fprintf(stderr, "vnt: --record записывает обмен, включенный --start; укажите оба\n");
        return 2;
    }
    static const QStringList modes = {"info", "usb", "bt", "api", "rpt"};
    if (!options.mode.isEmpty() && !modes.contains(options.mode)) {
        std::fprintf(stderr, "vnt: неизвестный режим '%s' (info, usb, bt, api, rpt)\n", qPrintable(options.mode));
        return 2;
    }
    if (options.link != QLatin1String("ntc") && options.link != QLatin1String("rs485")) {
        std::fprintf(stderr, "vnt: неизвестный протокол '%s' (ntc, rs485)\n", qPrintable(options.link));
        return 2;
    }
    if (parser.isSet(opt.open))
        options.openFile = QDir::current().absoluteFilePath(parser.value(opt.open));
    if (parser.isSet(opt.kind)) {
        bool kindOk = false;
        options.openKind = parser.value(opt.kind).toInt(&kindOk);
        if (!kindOk || options.openKind < 1 || options.openKind > 5 || options.openFile.isEmpty()) {
            std::fprintf(stderr, "vnt: --kind ждет число 1..5 и файл в --open\n");
            return 2;
        }
    }
    bool afterOk = false;
    const double after = parser.value(opt.after).toDouble(&afterOk);
    if (!afterOk || !(after >= 0 && after <= 86400)) { // a day at most: the delay becomes an int of ms
        std::fprintf(stderr, "vnt: --after ждет число секунд\n");
        return 2;
    }

    auto *window = new vnt::TForm_VNT_Main(options);
#ifndef Q_OS_WIN
    if (options.record)
        closeOnStopSignals(window);
#endif
    // Maximised, or where the user left it last time.
    window->layoutKeeper()->show();

    int screenshotRc = 0;
    const QString statePath = parser.isSet(opt.state) ? QDir::current().absoluteFilePath(parser.value(opt.state)) : QString();
    bool stateWritten = false;
    auto writeState = [&] {
        if (statePath.isEmpty() || stateWritten)
            return;
        stateWritten = true;
        QString error;
        if (!vnt::WindowStateWriter::write(window, statePath, &error)) {
            std::fprintf(stderr, "vnt: не удалось записать состояние окна %s: %s\n", qPrintable(statePath),
                         qPrintable(error));
            screenshotRc = 1;
        }
    };
    if (parser.isSet(opt.screenshot)) {
        const QString path = QDir::current().absoluteFilePath(parser.value(opt.screenshot));
        QTimer::singleShot(int(after * 1000), window, [window, path, &screenshotRc, &writeState] {
            writeState(); // the same moment as the picture
            if (!saveScreenshot(window, path)) {
                std::fprintf(stderr, "vnt: не удалось сохранить снимок %s\n", qPrintable(path));
                screenshotRc = 1;
            }
            endAfterScreenshot(window, &screenshotRc);
        });
    }
    window->runStartStep();
    window->applyStartOptions();

    // The window may already be closed (a screenshot taken during the intro).
    int rc = window->isVisible() ? app.exec() : 0;
    writeState(); // without a screenshot: as the window was when it closed

    // A reader asked to stop ends after its current pause or read; let it finish its hand-overs
    // for a short while, and never wait on it without a limit.
    QPointer<QThread> reader = window->readerThread();
    delete window;
    QDeadlineTimer deadline(4000);
    while (reader && reader->isRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    if (reader && reader->isRunning()) {
        std::fflush(nullptr);
        std::_Exit(rc ? rc : screenshotRc);
    }
    return rc ? rc : screenshotRc;
}
