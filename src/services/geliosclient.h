#pragma once
// The Gelios SDK client on the one client shape (serviceclient.h): requests built from the command
// blocks of cmdGL.vnt, posted as forms with the key file's login and password, answers read by
// gelios.h. The SDK keeps no session: the "login" is the first request of every piece of work.

#include "services/gelios.h"
#include "services/requestform.h"
#include "services/serviceclient.h"

#include <QHash>

#include <functional>
#include <memory>

namespace vnt {

class GeliosClient : public ServiceClient
{
public:
    GeliosClient(CommandTemplateFile templates, QString address, QString login, QString password, QString userId);

    ServiceKind kind() const override { return ServiceKind::Gelios; }
    QString serviceName() const override { return QStringLiteral("Gelios"); }
    QString address() const override { return m_address; }
    QStringList secrets() const override { return {m_password}; }
    bool hasSession() const override { return m_loggedIn; }
    void forgetSession() override { m_loggedIn = false; }

    CallStatus logIn(ServiceAccount *account) override;
    CallStatus listObjects(ObjectList *list) override;
    CallStatus objectModel(const QString &objectId, ObjectModel *model) override;
    CallStatus poll(const QString &objectId, LiveSample *sample) override;
    CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection, DownloadSink &progress,
                              ReportDownload *download) override;
    CallStatus logOut(QString *answerText) override;

    // UTC seconds now; tests may pin it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The local time of the report file stamps; tests may pin it.
    void setLocalClock(std::function<QDateTime()> clock) { m_localClock = std::move(clock); }

private:
    CallStatus call(int n, const gelios::Fills &fills, QString *text);
    CallStatus unitInfo(const QString &objectId, QJsonObject *info);

    CommandTemplateFile m_templates;
    QString m_address;
    QString m_login;
    QString m_password;
    QString m_userId;
    bool m_loggedIn = false;
    QHash<QString, qint64> m_last; // per object: the end of the live window
    std::function<qint64()> m_clock;
    std::function<QDateTime()> m_localClock;
};

// The Gelios client of a key file's lines: 1 login, 2 password, 3 the address (the built-in one
// when empty), 4 the account's user ID.
std::unique_ptr<ServiceClient> makeGeliosClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                const QString &address);

} // namespace vnt
