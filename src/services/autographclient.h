#pragma once
// The АвтоГРАФ client on the one client shape (serviceclient.h): GET requests of the
// AutoGRAPH.NET JSON service at the key file's base address, answers read by autograph.h.
//
// Key file lines: 1 the base address ("https://host/ServiceJSON" or a stand-alone service's
// root), 2 the user name, 3 the password, 4 (optional) the server's offset from UTC in minutes
// ("180" for Moscow time). The service reads the window bounds of a request in its own local
// time; without line 4 the server is taken to keep this computer's zone.

#include "services/autograph.h"
#include "services/serviceclient.h"

#include <QJsonDocument>

#include <memory>
#include <optional>

namespace vnt {

class AutographClient : public ServiceClient
{
public:
    AutographClient(QString base, QString user, QString password,
                    std::optional<int> serverOffsetMin = std::nullopt);

    ServiceKind kind() const override { return ServiceKind::AvtoGraf; }
    QString serviceName() const override { return QStringLiteral("АвтоГРАФ"); }
    QString address() const override { return m_base; }
    // The password and token also as a request address writes them (a network error may quote it).
    QStringList secrets() const override;
    bool hasSession() const override { return !m_token.isEmpty() && !m_schema.isEmpty(); }
    void forgetSession() override;

    CallStatus logIn(ServiceAccount *account) override;
    CallStatus listObjects(ObjectList *list) override;
    CallStatus objectModel(const QString &objectId, ObjectModel *model) override;
    CallStatus poll(const QString &objectId, LiveSample *sample) override;
    CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                              DownloadSink &progress, ReportDownload *download) override;
    CallStatus logOut(QString *answerText) override;

    // The live window: 15 minutes up to now while the object is sending, else the hour up to its
    // last data.
    static constexpr qint64 kLiveWindow = 15 * 60;
    static constexpr qint64 kIdleWindow = 3600;

    // The offset of the server's zone from UTC at `utcSeconds`, in minutes.
    int serverOffsetMin(qint64 utcSeconds) const;

private:
    // GETs `method` with the session (and schema) first; the JSON answer in `json`.
    CallStatus get(const QString &method, const autograph::Query &params, QJsonDocument *json);
    // The last data time of one object (GetOnlineInfo).
    CallStatus lastData(const QString &objectId, bool forDownload, qint64 *utc);
    CallStatus tripTables(const QString &objectId, qint64 fromUtc, qint64 toUtc, autograph::Samples *samples);

    QString m_base;
    QString m_user;
    QString m_password;
    std::optional<int> m_offsetMin;
    QString m_token;
    QString m_schema;
    // The live view's object and its last data time (UTC; -1 = not asked yet).
    QString m_liveId;
    qint64 m_liveLast = -1;
};

// The АвтоГРАФ client of a key file's lines, or nullptr with a Russian reason.
std::unique_ptr<ServiceClient> makeAutographClient(const QStringList &keyLines, QString *error);

} // namespace vnt
