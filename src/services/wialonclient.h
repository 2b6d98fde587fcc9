#pragma once
// The Wialon Hosting client on the one client shape (serviceclient.h): requests built from the
// command blocks of cmdWialon.vnt, posted to "/wialon/ajax.html", answers read by wialon.h.

#include "services/requestform.h"
#include "services/serviceclient.h"
#include "services/wialon.h"

#include <memory>

namespace vnt {

class WialonClient : public ServiceClient
{
public:
    WialonClient(CommandTemplateFile templates, QString address, QString token);

    ServiceKind kind() const override { return ServiceKind::Wialon; }
    QString serviceName() const override { return QStringLiteral("Wialon"); }
    QString address() const override { return m_address; }
    QStringList secrets() const override { return {m_token, m_eid}; }
    bool hasSession() const override { return !m_eid.isEmpty(); }
    void forgetSession() override { m_eid.clear(); }

    CallStatus logIn(ServiceAccount *account) override;
    CallStatus listObjects(ObjectList *list) override;
    CallStatus objectModel(const QString &objectId, ObjectModel *model) override;
    CallStatus poll(const QString &objectId, LiveSample *sample) override;
    CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection, DownloadSink &progress,
                              ReportDownload *download) override;
    CallStatus logOut(QString *answerText) override;

    // How many status checks a report gets before it counts as never ready.
    static constexpr int kReportChecks = 10;

private:
    // Posts command n; the answer text, or the failure (session expired for error 1, the service's
    // error number for other error bodies).
    CallStatus call(int n, const wialon::Fills &fills, QString *text, qint64 maxBytes = kJsonAnswerLimit,
                    HttpAnswer *raw = nullptr);
    CallStatus runTemplate(const ReportRequest &request, const ServiceSelection &selection, const QString &name,
                           ReportPayload *file);

    CommandTemplateFile m_templates;
    QString m_address;
    QString m_token;
    QString m_eid;
};

// The Wialon client of a key file's lines: the token of line 1, the address of line 2 when it holds
// "http" (else `address`).
std::unique_ptr<ServiceClient> makeWialonClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                const QString &address);

} // namespace vnt
