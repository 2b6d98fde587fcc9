// vnt-fake-services: a local fake of the Wialon Hosting Remote API for demos, training and tests.
// Listens on 127.0.0.1 only and prints its address; a Wialon key file whose line 2 is that address
// points the station (and vnt-report) at it.

#include "fakeautograph.h"
#include "fakefortmonitor.h"
#include "fakegelios.h"
#include "fakeglonass.h"
#include "fakewialon.h"
#include "base/scrambledtextfile.h"
#include "services/keyfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Starts five fake servers one after another (Wialon, АвтоГРАФ, Fort Monitor, Gelios,
// ГЛОНАССSoft), all taking the same --fault and --slow-ms values. An unknown fault name ends the
// program with exit code 2 before any server starts. A server that cannot listen ends it with exit
// code 1, and the servers already started are destroyed with main's stack. Otherwise one address
// line per server is printed to stdout in that order, and the event loop serves all five until the
// process is stopped.
int main(int argc, char **argv)
{
    // The application object has to exist before the parser processes its arguments and before any
    // of the servers, which are QObjects served by its event loop.
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Local fake of the Wialon Hosting Remote API (127.0.0.1 only).\n"
        "Faults can also be switched while it runs: GET /fake/fault?set=NAME[&after=N][&name=FILE]\n"
        "(after: live polls before drop-session forgets every session; name: the file name cd-name\n"
        "gives exports). GET /fake/stats: logins, failed logins (also within the last minute),\n"
        "requests, open sessions and requests that reached the redirect's other origin.\n"
        "A fake of the АвтоГРАФ JSON service listens on a second port (--ag-port), printed on the\n"
        "second line; its faults are switched through its own /fake/fault."));
    p.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption tokenOpt(QStringLiteral("token"), QStringLiteral("The access token the fake accepts."), QStringLiteral("TOKEN"),
                                QStringLiteral("fake0demo0token0vnt"));
    QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("none|slow|http500|badjson|drop|never-ready|revoked|drop-session|redirect|cd-name|html-error|huge"), QStringLiteral("NAME"),
                                QStringLiteral("none"));
    QCommandLineOption slowOpt(QStringLiteral("slow-ms"), QStringLiteral("Delay of every answer with --fault slow (ms)."), QStringLiteral("MS"),
                               QStringLiteral("12000"));
    p.addOptions({portOpt, tokenOpt, faultOpt, slowOpt});
    // АвтоГРАФ: a second server on its own port (its faults switched through its own /fake/fault).
    QCommandLineOption agPortOpt(QStringLiteral("ag-port"), QStringLiteral("АвтоГРАФ fake: port (0 = any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption agUserOpt(QStringLiteral("ag-user"), QStringLiteral("АвтоГРАФ fake: the user name it accepts."), QStringLiteral("NAME"), QStringLiteral("demo"));
    QCommandLineOption agPasswordOpt(QStringLiteral("ag-password"), QStringLiteral("АвтоГРАФ fake: the password it accepts."), QStringLiteral("PASSWORD"),
                                     QStringLiteral("demo+vnt 1"));
    p.addOptions({agPortOpt, agUserOpt, agPasswordOpt});
    // Fort Monitor: its own port; its line "fortmonitor <base>" follows the Wialon line.
    QCommandLineOption fmPortOpt(QStringLiteral("fm-port"), QStringLiteral("Fort Monitor fake: port (0 = any free port)."), QStringLiteral("N"),
                                 QStringLiteral("0"));
    QCommandLineOption fmLoginOpt(QStringLiteral("fm-login"), QStringLiteral("Fort Monitor fake: the login it accepts."), QStringLiteral("LOGIN"),
                                  QStringLiteral("inspector_demo"));
    QCommandLineOption fmPasswordOpt(QStringLiteral("fm-password"), QStringLiteral("Fort Monitor fake: the password it accepts."),
                                     QStringLiteral("PASSWORD"), QStringLiteral("faoa3ygtp4xspsmwto"));
    p.addOptions({fmPortOpt, fmLoginOpt, fmPasswordOpt});
    // Gelios SDK fake: its own port; a Gelios key file holds the login, password, address and user ID.
    QCommandLineOption glPortOpt(QStringLiteral("gelios-port"), QStringLiteral("Port of the Gelios SDK fake (0 = any free port)."),
                                 QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption glLoginOpt(QStringLiteral("gelios-login"), QStringLiteral("The login the Gelios fake accepts."),
                                  QStringLiteral("LOGIN"), QStringLiteral("demo"));
    QCommandLineOption glPassOpt(QStringLiteral("gelios-password"), QStringLiteral("The password the Gelios fake accepts."),
                                 QStringLiteral("PASSWORD"), QStringLiteral("demo0gelios0vnt"));
    QCommandLineOption glUserOpt(QStringLiteral("gelios-user"), QStringLiteral("The user ID of the Gelios fake's account."),
                                 QStringLiteral("ID"), QStringLiteral("24279"));
    QCommandLineOption glKeyOpt(QStringLiteral("gelios-key"),
                                QStringLiteral("Write a Gelios key file (GL*.key, scrambled with the default mask) for this fake."),
                                QStringLiteral("FILE"));
    p.addOptions({glPortOpt, glLoginOpt, glPassOpt, glUserOpt, glKeyOpt});
    QCommandLineOption gsLoginOpt(QStringLiteral("gs-login"), QStringLiteral("ГЛОНАССSoft fake: the login it accepts."), QStringLiteral("LOGIN"),
                                  QStringLiteral("demo"));
    QCommandLineOption gsPasswordOpt(QStringLiteral("gs-password"), QStringLiteral("ГЛОНАССSoft fake: the password it accepts."),
                                     QStringLiteral("PASSWORD"), QStringLiteral("fake0demo0pass"));
    QCommandLineOption gsLifeOpt(QStringLiteral("gs-token-life"), QStringLiteral("ГЛОНАССSoft fake: token lifetime (s)."), QStringLiteral("S"),
                                 QStringLiteral("600"));
    p.addOptions({gsLoginOpt, gsPasswordOpt, gsLifeOpt});
    // process() prints the help and exits on --help, and prints an error and exits on an unknown
    // option, so no code below runs in those cases.
    p.process(app);

    bool ok = false;
    // ok is false for a name faultFromName does not know. The resulting single Fault value is
    // handed to every fake, so one --fault switches all five at start.
    const vnt::fake::Fault fault = vnt::fake::faultFromName(p.value(faultOpt), &ok);
    if (!ok) {
        std::fprintf(stderr, "unknown fault: %s\n", qPrintable(p.value(faultOpt)));
        return 2;
    }
    vnt::fake::FakeWialon server(p.value(tokenOpt));
    server.setFault(fault);
    // toInt gives 0 for text that is not a number. The delay is only used while the fault is slow.
    server.setSlowMs(p.value(slowOpt).toInt());
    // Port 0 lets the system pick any free port. listenLocal returns the port actually bound, or 0
    // on failure, so the printed line is the only way a caller learns a port chosen this way.
    const quint16 port = server.listenLocal(quint16(p.value(portOpt).toUInt()));
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(portOpt)));
        return 1;
    }
    // Each stdout line starts with a service word and then its address, so a reader can pick out
    // its service by that word. This line is flushed together with the АвтоГРАФ line below.
    std::printf("wialon http://127.0.0.1:%u/wialon/ajax.html\n", unsigned(port));
    vnt::fake::FakeAutograph autograph(p.value(agUserOpt), p.value(agPasswordOpt));
    autograph.setFault(fault);
    autograph.setSlowMs(p.value(slowOpt).toInt());
    const quint16 agPort = autograph.listenLocal(quint16(p.value(agPortOpt).toUInt()));
    if (agPort == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(agPortOpt)));
        return 1;
    }
    std::printf("autograph http://127.0.0.1:%u/ServiceJSON\n", unsigned(agPort));
    // stdout is usually block-buffered when piped, so without the flush a parent process waiting
    // for the address lines would not see them while the servers run.
    std::fflush(stdout);
    vnt::fake::FakeFortMonitor fortMonitor(p.value(fmLoginOpt), p.value(fmPasswordOpt));
    fortMonitor.setFault(fault);
    fortMonitor.setSlowMs(p.value(slowOpt).toInt());
    const quint16 fmPort = fortMonitor.listenLocal(quint16(p.value(fmPortOpt).toUInt()));
    if (fmPort == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(fmPortOpt)));
        return 1;
    }
    std::printf("fortmonitor http://127.0.0.1:%u/api/integration/v1\n", unsigned(fmPort));
    std::fflush(stdout);
    vnt::fake::FakeGelios gelios(p.value(glLoginOpt), p.value(glPassOpt), p.value(glUserOpt).toLongLong());
    gelios.setFault(fault);
    gelios.setSlowMs(p.value(slowOpt).toInt());
    const quint16 glPort = gelios.listenLocal(quint16(p.value(glPortOpt).toUInt()));
    if (glPort == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(glPortOpt)));
        return 1;
    }
    // The URL is built once, so the key file and the printed gelios line carry the same address.
    const QString glUrl = QStringLiteral("http://127.0.0.1:%1/sdk/").arg(glPort);
    if (p.isSet(glKeyOpt)) {
        QString error;
        const QString text = p.value(glLoginOpt) + QStringLiteral("\r\n") + p.value(glPassOpt) + QStringLiteral("\r\n") + glUrl +
                             QStringLiteral("\r\n") + p.value(glUserOpt) + QStringLiteral("\r\n");
        // The text is scrambled with the default mask. If writing fails, the message is printed
        // and the program exits with 1 before the ГЛОНАССSoft fake starts.
        if (!vnt::writeKeyFile(p.value(glKeyOpt), text, vnt::kDefaultScrambleMask, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(p.value(glKeyOpt)), qPrintable(error));
            return 1;
        }
    }
    std::printf("gelios %s\n", qPrintable(glUrl));
    std::fflush(stdout);
    // The ГЛОНАССSoft fake on a port of its own (its faults are switched through its own /fake/).
    vnt::fake::FakeGlonass glonass(p.value(gsLoginOpt), p.value(gsPasswordOpt));
    glonass.setFault(fault);
    glonass.setSlowMs(p.value(slowOpt).toInt());
    glonass.setTokenLifeSeconds(p.value(gsLifeOpt).toInt());
    // The ГЛОНАССSoft fake has no port option, so it always binds any free port.
    const quint16 gsPort = glonass.listenLocal(0);
    if (gsPort == 0) {
        std::fprintf(stderr, "cannot listen for the ГЛОНАССSoft fake on 127.0.0.1\n");
        return 1;
    }
    // Besides the base URL, this line lists the IDs the fake offers, joined with commas.
    std::printf("glonass http://127.0.0.1:%u/api/v3/ ids %s\n", unsigned(gsPort), qPrintable(glonass.listedIds().join(QLatin1Char(','))));
    std::fflush(stdout);
    // exec() blocks while all five servers answer requests, and its return value becomes the exit
    // code.
    return app.exec();
}
