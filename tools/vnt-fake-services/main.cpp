// vnt-fake-services: a local fake of the Wialon Hosting Remote API for demos, training and tests.
// Listens on 127.0.0.1 only and prints its address; a Wialon key file whose line 2 is that address
// points the station (and vnt-report) at it.

#include "fakeglonass.h"
#include "fakewialon.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Local fake of the Wialon Hosting Remote API (127.0.0.1 only).\n"
        "Faults can also be switched while it runs: GET /fake/fault?set=NAME[&after=N][&name=FILE]\n"
        "(after: live polls before drop-session forgets every session; name: the file name cd-name\n"
        "gives exports). GET /fake/stats: logins, failed logins (also within the last minute),\n"
        "requests, open sessions and requests that reached the redirect's other origin."));
    p.addHelpOption();
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption tokenOpt(QStringLiteral("token"), QStringLiteral("The access token the fake accepts."), QStringLiteral("TOKEN"),
                                QStringLiteral("fake0demo0token0vnt"));
    QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("none|slow|http500|badjson|drop|never-ready|revoked|drop-session|redirect|cd-name|html-error|huge"), QStringLiteral("NAME"),
                                QStringLiteral("none"));
    QCommandLineOption slowOpt(QStringLiteral("slow-ms"), QStringLiteral("Delay of every answer with --fault slow (ms)."), QStringLiteral("MS"),
                               QStringLiteral("12000"));
    QCommandLineOption gsLoginOpt(QStringLiteral("gs-login"), QStringLiteral("ГЛОНАССSoft fake: the login it accepts."), QStringLiteral("LOGIN"),
                                  QStringLiteral("demo"));
    QCommandLineOption gsPasswordOpt(QStringLiteral("gs-password"), QStringLiteral("ГЛОНАССSoft fake: the password it accepts."),
                                     QStringLiteral("PASSWORD"), QStringLiteral("fake0demo0pass"));
    QCommandLineOption gsLifeOpt(QStringLiteral("gs-token-life"), QStringLiteral("ГЛОНАССSoft fake: token lifetime (s)."), QStringLiteral("S"),
                                 QStringLiteral("600"));
    p.addOptions({portOpt, tokenOpt, faultOpt, slowOpt, gsLoginOpt, gsPasswordOpt, gsLifeOpt});
    p.process(app);

    bool ok = false;
    const vnt::fake::Fault fault = vnt::fake::faultFromName(p.value(faultOpt), &ok);
    if (!ok) {
        std::fprintf(stderr, "unknown fault: %s\n", qPrintable(p.value(faultOpt)));
        return 2;
    }
    vnt::fake::FakeWialon server(p.value(tokenOpt));
    server.setFault(fault);
    server.setSlowMs(p.value(slowOpt).toInt());
    const quint16 port = server.listenLocal(quint16(p.value(portOpt).toUInt()));
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(p.value(portOpt)));
        return 1;
    }
    std::printf("wialon http://127.0.0.1:%u/wialon/ajax.html\n", unsigned(port));
    // The ГЛОНАССSoft fake on a port of its own (its faults are switched through its own /fake/).
    vnt::fake::FakeGlonass glonass(p.value(gsLoginOpt), p.value(gsPasswordOpt));
    glonass.setFault(fault);
    glonass.setSlowMs(p.value(slowOpt).toInt());
    glonass.setTokenLifeSeconds(p.value(gsLifeOpt).toInt());
    const quint16 gsPort = glonass.listenLocal(0);
    if (gsPort == 0) {
        std::fprintf(stderr, "cannot listen for the ГЛОНАССSoft fake on 127.0.0.1\n");
        return 1;
    }
    std::printf("glonass http://127.0.0.1:%u/api/v3/ ids %s\n", unsigned(gsPort), qPrintable(glonass.listedIds().join(QLatin1Char(','))));
    std::fflush(stdout);
    return app.exec();
}
