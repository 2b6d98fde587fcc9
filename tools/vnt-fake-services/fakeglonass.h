#pragma once
// A local fake of the ГЛОНАССSoft REST interface v3 ("/api/v3/…", JSON bodies, the token in the
// "X-Auth" header), written from the service's public API description: login, the last data of
// vehicles, the vehicle search, a vehicle's card, terminal messages and unit commands. It keeps
// the service's rules: a token expires after its lifetime (401), and requests less than a second
// apart are refused (429). The account holds cranes whose messages follow the device simulator's
// lift cycle, a ЗКТ truck whose unit answers commands like the simulated unit does, and one crane
// that the access key does not list (every request about it is counted). The fault switches are
// those of the Wialon fake that apply to a REST service.

#include "fakewialon.h"
#include "link/devicesim.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vnt::fake {

struct FakeVehicle
{
    qint64 id = 0;
    QString name;
    QString model;       // "ЛИР-90С" or "ЗКТ"
    qint64 lagSeconds;   // age of the newest message; negative = never sent one
    bool listed = true;  // named by the demo key
    uint32_t seed = 1;
};

class FakeGlonass : public QAbstractHttpServer
{
    Q_OBJECT
public:
    FakeGlonass(QString login, QString password, QObject *parent = nullptr);

    quint16 listenLocal(quint16 port = 0);
    quint16 port() const { return m_port; }
    void setFault(Fault f) { m_fault = f; }
    void setSlowMs(int ms) { m_slowMs = ms; }
    void setTokenLifeSeconds(int s) { m_tokenLife = s; }
    void setDropAfter(int polls) { m_dropAfter = polls; }
    const QList<FakeVehicle> &fleet() const { return m_fleet; }
    // The vehicle IDs a demo key lists (every vehicle but the one the key leaves out).
    QStringList listedIds() const;

    static constexpr int kMessageStep = 10;    // seconds between stored messages
    static constexpr int kMaxMessages = 3000;  // the newest messages of a longer period
    static constexpr int kMinGapMs = 1000;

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
    struct Command
    {
        qint64 vehicleId = 0;
        qint64 readyAtMs = 0;
        QString answer;
    };
    Reply answer(const QByteArray &method, const QString &resource, const QByteArray &body, const QByteArray &token);
    Reply control(const QHttpServerRequest &request);
    Reply stats() const;
    void send(QTcpSocket *socket, const Reply &reply);
    const FakeVehicle *vehicle(qint64 id);
    QJsonObject message(const FakeVehicle &v, qint64 t) const;
    QJsonArray messages(const FakeVehicle &v, qint64 from, qint64 to) const;
    qint64 newestTime(const FakeVehicle &v) const;
    double zktSeconds(qint64 t) const;

    QString m_login, m_password;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_slowMs = 12000;
    int m_tokenLife = 600;
    int m_dropAfter = 3;
    int m_pollsSinceFault = 0;
    QList<FakeVehicle> m_fleet;
    QHash<QByteArray, qint64> m_tokens; // token -> expiry (ms since epoch)
    QHash<QString, Command> m_commands;
    int m_commandCounter = 0;
    qint64 m_lastRequestMs = 0;
    qint64 m_started = 0;
    sim::ZktUnit m_unit;
    int m_logins = 0, m_failedLogins = 0, m_requests = 0, m_tooFast = 0, m_unlisted = 0, m_expired = 0, m_commandsMade = 0;
    QList<qint64> m_failedLoginTimes;
};

} // namespace vnt::fake
