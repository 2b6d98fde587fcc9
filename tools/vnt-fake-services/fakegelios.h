#pragma once
// A local fake of the Gelios SDK ("/sdk/", the fields login, pass, svc and params, as a form post
// or in the query string): get_user_info, get_units (with custom fields), get_unit_info,
// get_unit_msgs, report template names and notifications. Every request carries the login and
// password and is checked on its own (the SDK keeps no session). Answers escape non-ASCII as
// \uXXXX and "/" as "\/", as a PHP server does. A small fleet of cranes sends a message every 10 s
// following the device simulator's lift cycle; one crane is stopped, one silent for days, one has
// never sent anything, and one object of the server belongs to another account. get_unit_info of
// the stopped crane has only the documented members (no "lmsg", no "custom_fields"). The fault switches
// are those of the Wialon fake (those that apply: slow, http500, badjson, drop, revoked,
// html-error, huge).

#include "fakewialon.h"

#include <QAbstractHttpServer>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace vnt::fake {

struct FakeGeliosUnit
{
    qint64 id = 0;
    QString name;
    QString device;    // custom field "2.1 Тип ограничителя"
    qint64 lagSeconds; // age of the newest message; negative = never sent a message
    uint32_t seed = 1;
    bool otherAccount = false; // on the server, but not this login's
};

class FakeGelios : public QAbstractHttpServer
{
    Q_OBJECT
public:
    FakeGelios(QString login, QString password, qint64 userId, QObject *parent = nullptr);

    quint16 listenLocal(quint16 port = 0);
    quint16 port() const { return m_port; }
    void setFault(Fault f) { m_fault = f; }
    void setSlowMs(int ms) { m_slowMs = ms; }
    const QList<FakeGeliosUnit> &fleet() const { return m_fleet; }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const;

    static constexpr int kMessageStep = 10;
    // The message of a unit at time t (the shape of get_unit_msgs).
    static QJsonObject message(const FakeGeliosUnit &unit, qint64 t);
    // A JSON text with non-ASCII as \uXXXX and "/" as "\/".
    static QByteArray phpJson(const QJsonDocument &doc);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
    };
    Reply answer(const QString &svc, const QJsonDocument &params);
    Reply control(const QHttpServerRequest &request);
    void send(QTcpSocket *socket, const Reply &reply);
    const FakeGeliosUnit *unit(qint64 id) const; // this account's units only
    qint64 newestTime(const FakeGeliosUnit &u) const;
    QJsonObject unitObject(const FakeGeliosUnit &u) const;

    QString m_login;
    QString m_password;
    qint64 m_userId;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_slowMs = 12000;
    QList<FakeGeliosUnit> m_fleet;
    std::function<qint64()> m_clock;
    int m_logins = 0, m_failedLogins = 0, m_requests = 0;
};

} // namespace vnt::fake
