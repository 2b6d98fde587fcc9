#pragma once
// A local fake of the АвтоГРАФ JSON service ("<base>/ServiceJSON/<Method>", GET with query
// parameters): Login (GET, or POST with a JSON body) answering the token as a quoted JSON string
// or an empty 403, EnumSchemas, EnumDevices, GetOnlineInfoAll, GetOnlineInfo, GetTripTables and
// GetProperties, each device answer keyed by the device's GUID. The token goes in "session=" (or
// the AG-TOKEN header); a token unknown, forgotten or idle for an hour is refused with 403. Window
// bounds SD/ED ("yyyyMMdd" or "yyyyMMdd-HHmm") are read in this computer's local time, as the
// service reads them in its own; sample times are UTC.
//
// A small crane fleet follows the device simulator's lift cycle: one crane sends now, one stopped
// five minutes ago, one has never sent anything, and one belongs to another account (the key does
// not name it: its GUID answers nothing). The fault switches are the Wialon fake's (fakewialon.h).

#include "fakewialon.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace vnt::fake {

struct FakeDevice
{
    QString id; // GUID
    QString name;
    qint64 lagSeconds; // age of the newest sample; negative = never sent
    uint32_t seed = 1;
    bool listed = true; // false: not in this account
};

class FakeAutograph : public QAbstractHttpServer
{
    Q_OBJECT
public:
    FakeAutograph(QString user, QString password, QObject *parent = nullptr);

    quint16 listenLocal(quint16 port = 0);
    quint16 port() const { return m_port; }
    void setFault(Fault f) { m_fault = f; }
    void setSlowMs(int ms) { m_slowMs = ms; }
    const QList<FakeDevice> &fleet() const { return m_fleet; }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const;

    static constexpr int kSampleStep = 2;      // seconds between stored samples
    static constexpr qint64 kIdleLimit = 3600; // a token unused this long is forgotten
    static constexpr qint64 kMaxWindow = 31 * 86400;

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
    Reply answer(const QString &method, const QHttpServerRequest &request);
    Reply login(const QHttpServerRequest &request);
    Reply control(const QHttpServerRequest &request);
    void send(QTcpSocket *socket, const Reply &reply);
    const FakeDevice *device(const QString &id) const;
    qint64 newestTime(const FakeDevice &d) const;
    QJsonObject onlineInfo(const FakeDevice &d) const;
    QJsonObject tripTable(const FakeDevice &d, qint64 from, qint64 to, const QStringList &params) const;

    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    int m_slowMs = 12000;
    int m_dropAfter = 3;
    int m_pollsSinceFault = 0;
    QList<FakeDevice> m_fleet;
    QHash<QString, qint64> m_sessions; // token -> last use (UTC seconds)
    std::function<qint64()> m_clock;
    int m_logins = 0, m_failedLogins = 0, m_requests = 0;
};

// The sample values of a device at time t, by parameter name, in the service's units.
QJsonObject autographSample(const FakeDevice &d, qint64 t);

} // namespace vnt::fake
