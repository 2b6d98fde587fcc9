#pragma once
// The live exchange of any service client: a worker thread that owns the client and its driver,
// logs in, asks the object's model, polls at the driver's pace and hands every result to the main
// window. It never touches a widget; it ends when asked to, logging out on the way.

#include "services/serviceclient.h"

#include <QPointer>
#include <QStringList>
#include <QThread>

#include <functional>

namespace vnt {

class TThread_DataObjAPI : public QThread
{
    Q_OBJECT
public:
    // Each runs on the main thread (hand-over), only while `owner` exists.
    struct Delivery
    {
        std::function<void(const ObjectModel &)> model;
        std::function<void(const LiveSample &, const QString &status)> sample;
        std::function<void(const QString &status)> status;
        std::function<void(const QString &warning)> warning;
        std::function<void(const QString &status)> refused; // the service refused the key: stop
        std::function<void(const QString &answer)> ended;   // the logout answer after a stop
    };

    TThread_DataObjAPI(QPointer<QObject> owner, ServiceKind kind, QStringList keyLines, QString programDir, QString address,
                       QString objectId, int timeoutMs, Delivery delivery);

protected:
    void run() override;

private:
    template <typename Fn>
    void toOwner(Fn fn);

    QPointer<QObject> m_owner;
    ServiceKind m_kind;
    QStringList m_keyLines;
    QString m_programDir;
    QString m_address;
    QString m_objectId;
    int m_timeoutMs;
    Delivery m_delivery;
};

} // namespace vnt
