#pragma once
// A local fake of the Fort Monitor integration interface ("/api/integration/v1/<method>", GET with
// query parameters): connect (the session in the "SessionId" response header), getobjectslist,
// objectinfo, fullobjinfo, objsensorslist, objdata, disconnect. Every call but connect needs the
// "SessionId" request header of a live session; a session unused for ten minutes is gone.
// Times follow the "timezone" hours given at connect. A small fleet of cranes sends a record every
// five seconds that follows the device simulator's lift cycle; one object is stopped, one has never
// sent anything ("0001-01-01 00:00:00"), and one exists on the server but not in this account.
// The fault switches are those of the Wialon fake (fakewialon.h); the ones that mean nothing here
// (never-ready, redirect, cd-name) leave the fake friendly.

#include "fakewialon.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace vnt::fake {

struct FakeFortObject
{
    qint64 id = 0;
    QString name;
    QString device;         // property "Ограничитель"
    qint64 lagSeconds = 0;  // age of the newest record; negative = never sent anything
    uint32_t seed = 1;
    bool inAccount = true;  // false: on the server, but not an object of this login
};

class FakeFortMonitor : public QAbstractHttpServer
{
    Q_OBJECT
public:
    FakeFortMonitor(QString login, QString password, QObject *parent = nullptr);

    quint16 listenLocal(quint16 port = 0);
    quint16 port() const { return m_port; }
    void setFault(Fault f) { m_fault = f; }
    void setSlowMs(int ms) { m_slowMs = ms; }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const;
    const QList<FakeFortObject> &fleet() const { return m_fleet; }

    static constexpr int kRecordStep = 5;            // seconds between stored records
    static constexpr int kSessionIdleSeconds = 600;
    static constexpr int kMaxRecords = 40000;        // a longer period is refused

    // The value of a data token ("s<sid>", "p<pid>") of an object at time t; null for a token that
    // names nothing.
    static QJsonValue tokenValue(const FakeFortObject &o, const QString &token, qint64 t);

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
        int tzHours = 0;
        qint64 lastUse = 0;
    };
    Reply answer(const QString &method, const QHttpServerRequest &request);
    Reply control(const QHttpServerRequest &request);
    void send(QTcpSocket *socket, const Reply &reply);
    const FakeFortObject *object(qint64 id) const;
    qint64 newestTime(const FakeFortObject &o) const;
    QString timeText(qint64 utc, int tzHours, bool iso) const;

    QString m_login, m_password;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_slowMs = 12000;
    int m_dropAfter = 3;
    int m_pollsSinceFault = 0;
    QList<FakeFortObject> m_fleet;
    QHash<QString, Session> m_sessions;
    std::function<qint64()> m_clock;
    int m_logins = 0, m_failedLogins = 0, m_requests = 0;
};

} // namespace vnt::fake
