#pragma once
// The Fort Monitor client on the one client shape (serviceclient.h): GET requests of the
// integration interface (fortmonitor.h), the data tokens and the report header from cmdFM.vnt.

#include "services/fortmonitor.h"
#include "services/requestform.h"
#include "services/serviceclient.h"

#include <memory>

namespace vnt {

class FortMonitorClient : public ServiceClient
{
public:
    // `base`: the interface base (fortmonitor::apiBase of key line 3).
    FortMonitorClient(CommandTemplateFile templates, QString base, QString login, QString password);

    ServiceKind kind() const override { return ServiceKind::FortMonitor; }
    QString serviceName() const override { return QStringLiteral("Fort Monitor"); }
    QString address() const override { return m_base; }
    // The password also as it stands percent-encoded in a request address (an error text may quote it).
    QStringList secrets() const override;
    bool hasSession() const override { return !m_session.isEmpty(); }
    void forgetSession() override { m_session.clear(); }

    CallStatus logIn(ServiceAccount *account) override;
    CallStatus listObjects(ObjectList *list) override;
    CallStatus objectModel(const QString &objectId, ObjectModel *model) override;
    CallStatus poll(const QString &objectId, LiveSample *sample) override;
    CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection, DownloadSink &progress,
                              ReportDownload *download) override;
    CallStatus logOut(QString *answerText) override;

private:
    CallStatus call(const QString &method, const fortmonitor::Query &query, QByteArray *body,
                    qint64 maxBytes = kJsonAnswerLimit, HttpAnswer *raw = nullptr);
    CallStatus objectInfo(const QString &objectId, fortmonitor::ObjectInfo *info);
    CallStatus objectData(const QString &objectId, qint64 from, qint64 to, qint64 maxBytes, QList<QStringList> *records);

    CommandTemplateFile m_templates;
    QString m_base;
    QString m_login;
    QString m_password;
    QString m_session;
};

// The Fort Monitor client of a key file's lines: login, password and the server (lines 1-3).
// nullptr with a Russian reason when a line is missing.
std::unique_ptr<ServiceClient> makeFortMonitorClient(const CommandTemplateFile &templates, const QStringList &keyLines,
                                                     QString *error);

} // namespace vnt
