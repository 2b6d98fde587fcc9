#pragma once
// The ГЛОНАССSoft client on the one client shape (serviceclient.h): JSON requests to the REST
// interface v3 with the token in the "X-Auth" header, answers read by glonass.h.
//
// The service blocks addresses that log in too often, so every client of one account in the
// process shares one token: a client that finds a token another thread got uses it, and a token
// that expired (401) is renewed by one login, which the others then take up. The one-request-a-
// second rule is kept by the driver's pacing, which is process-wide for this service.

#include "services/glonass.h"
#include "services/requestform.h"
#include "services/serviceclient.h"

#include <memory>

namespace vnt {

class GlonassClient : public ServiceClient
{
public:
    GlonassClient(glonass::KeyAccount account, CommandTemplateFile templates);

    ServiceKind kind() const override { return ServiceKind::Glonass; }
    QString serviceName() const override { return QStringLiteral("ГЛОНАССSoft"); }
    QString address() const override { return m_account.base; }
    QStringList secrets() const override;
    int minRequestGapMs() const override { return glonass::kRequestGapMs; }
    int livePeriodMs() const override { return glonass::kLivePeriodMs; }

    bool hasSession() const override;
    void forgetSession() override;

    CallStatus logIn(ServiceAccount *account) override;
    CallStatus listObjects(ObjectList *list) override;
    CallStatus objectModel(const QString &objectId, ObjectModel *model) override;
    CallStatus poll(const QString &objectId, LiveSample *sample) override;
    CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection, DownloadSink &progress,
                              ReportDownload *download) override;
    CallStatus logOut(QString *answerText) override;

    // ---- the ЗКТ command road ----
    // Sends a command text to the unit of `vehicleId`; `commandId` gets the service's command ID.
    CallStatus createCommand(const QString &vehicleId, const QString &command, QString *commandId);
    // Asks for the unit's answer to a command; an empty `answer` means not yet.
    CallStatus commandAnswer(const QString &commandId, QString *answer);

    // Forgets every shared token (tests).
    static void forgetSharedTokens();

private:
    CallStatus call(const QByteArray &method, const QString &resource, const QByteArray &body, QByteArray *answer,
                    qint64 maxBytes = kJsonAnswerLimit, int *status = nullptr);
    QString sharedKey() const;

    glonass::KeyAccount m_account;
    CommandTemplateFile m_templates;
    mutable QString m_token;
    QString m_failedToken; // the token a 401 ended, never taken up again
    ObjectModel m_model;
    QString m_modelOf;
};

// The ГЛОНАССSoft client of a key file's lines (login, password, address, vehicle IDs).
std::unique_ptr<ServiceClient> makeGlonassClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                 const QString &address);

} // namespace vnt
