#pragma once
// A local fake of the Wialon Hosting Remote API ("/wialon/ajax.html", form posts of svc, params and
// sid): token login, unit search, last messages, report resources, report run/status/export,
// logout, token list and a unit's custom fields. A small fleet of cranes sends messages that follow
// the device simulator's lift cycle; one unit is stopped, one silent, one has never sent anything.
// Fault switches make it slow, fail with HTTP 500, answer broken JSON, drop connections or never
// finish a report.

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonObject>
#include <QString>

namespace vnt::fake {

// none: a friendly server. slow: every answer late (--slow-ms). http500: HTTP 500. badjson: a cut
// JSON answer. drop: the connection closes without an answer. never-ready: a report stays
// "running". revoked: the token is refused (error 8). drop-session: after `after` live polls every
// session is forgotten (a server restart), once. redirect: every request is redirected (307) to
// another port of this computer, which counts what reaches it. cd-name: exports name their file as
// `name` says. html-error: HTTP 502 with a long HTML page. huge: a 20 MB answer.
enum class Fault { None, Slow, Http500, BadJson, Drop, NeverReady, Revoked, DropSession, Redirect, CdName, HtmlError, Huge };
Fault faultFromName(const QString &name, bool *ok = nullptr);
QString faultName(Fault f);

struct FakeUnit
{
    qint64 id = 0;
    QString name;
    QString device;     // custom field "Ограничитель": "ЛИР-90С" or "ОГ-2С"
    qint64 lagSeconds;  // age of the newest message; negative = never sent a message
    uint32_t seed = 1;
};

class FakeWialon : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit FakeWialon(QString token, QObject *parent = nullptr);

    // Listens on 127.0.0.1 (port 0 = any free one); returns the port or 0.
    quint16 listenLocal(quint16 port = 0);
    quint16 port() const { return m_port; }

    void setFault(Fault f) { m_fault = f; }
    void setDropAfter(int polls) { m_dropAfter = polls; }
    void setCdName(const QString &name) { m_cdName = name; }
    Fault fault() const { return m_fault; }
    void setSlowMs(int ms) { m_slowMs = ms; }
    const QList<FakeUnit> &fleet() const { return m_fleet; }

    // Server time (UTC seconds); tests may pin it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const;

    // The message of a unit at time t (the shape of messages/load_last).
    static QJsonObject message(const FakeUnit &unit, qint64 t);
    static constexpr int kMessageStep = 2; // seconds between stored messages

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Session
    {
        bool reportRun = false;
        int statusCalls = 0;
        bool applied = false;
        qint64 unitId = 0, from = 0, to = 0, templateId = 0;
    };
    Reply answer(const QString &svc, const QJsonObject &params, const QString &sid);
    Reply control(const QHttpServerRequest &request);
    Reply stats() const;
    bool listenOther();
    void send(QTcpSocket *socket, const Reply &reply);
    const FakeUnit *unit(qint64 id) const;
    qint64 newestTime(const FakeUnit &u) const;
    QByteArray exportTable(const Session &s, const QString &name) const;
    QString templateName(qint64 id) const;

    QString m_token;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_slowMs = 12000;
    QList<FakeUnit> m_fleet;
    QHash<QString, Session> m_sessions;
    int m_sessionCounter = 0;
    std::function<qint64()> m_clock;
    int m_dropAfter = 3;
    int m_pollsSinceFault = 0;
    QString m_cdName = QStringLiteral("../../VNT.ini");
    int m_logins = 0, m_failedLogins = 0, m_requests = 0, m_otherOriginRequests = 0;
    QList<qint64> m_failedLoginTimes;
    class QTcpServer *m_other = nullptr; // the other origin of the redirect fault
};

// A small valid one-page PDF document with the given text lines (ASCII).
QByteArray pdfDocument(const QStringList &lines);

} // namespace vnt::fake
