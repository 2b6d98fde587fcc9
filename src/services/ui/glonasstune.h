#pragma once
// The ЗКТ tuning road through ГЛОНАССSoft: the transport thread of the tuning dialog that sends the
// command text to the vehicle's terminal (vehicles/cmd/create) and waits for the unit's answer
// (vehicles/cmd/{id}/answer), five times three seconds at most. It shares the account's token and
// the service's one-request-a-second pace with every other thread of the station.

#include "services/serviceclient.h"
#include "zkt/ui/zkt_tun.h"

#include <QPointer>
#include <QStringList>
#include <QThread>

namespace vnt {

class TThread_ZKT_TunGs : public QThread
{
    Q_OBJECT
public:
    TThread_ZKT_TunGs(TForm_ZKT_Tun *dialog, QStringList keyLines, QString programDir, QString address, QString vehicleId,
                      QObject *parent = nullptr);

    static constexpr int kPassMs = 100;
    static constexpr int kAnswerWaitMs = 3000;
    static constexpr int kAnswerAttempts = 5;

    // The remote road of the tuning dialog for a ГЛОНАССSoft vehicle.
    static ZktRemoteRoad road(const QStringList &keyLines, const QString &programDir, const QString &address,
                              const ServiceSelection &vehicle);

protected:
    void run() override;

private:
    QPointer<TForm_ZKT_Tun> m_dialog;
    QStringList m_keyLines;
    QString m_programDir;
    QString m_address;
    QString m_vehicleId;
};

} // namespace vnt
