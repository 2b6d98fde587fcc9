#pragma once
// The administrator page's Wialon Hosting requests, sent without blocking the window: every request
// is asynchronous, bounded in size and time like every service request (httppost.h), and a request
// that belongs to an earlier session is ignored when it finally answers. The live exchange runs
// through the client driver instead (servicedriver.h).

#include "services/httppost.h"
#include "services/requestform.h"
#include "services/wialon.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vnt {

class WialonLive : public QObject
{
    Q_OBJECT
public:
    explicit WialonLive(QObject *parent = nullptr);
    ~WialonLive() override;

    void setTemplates(const CommandTemplateFile &templates) { m_templates = templates; }
    void setAddress(const QString &address) { m_address = address; }
    QString address() const { return m_address; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    QString session() const { return m_eid; }

    // Forgets the session and every request in flight (their answers are ignored).
    void reset();

    bool busy() const { return !m_inFlight.isEmpty(); }

    // Any command, for the administrator page; the session placeholder is filled when there is a
    // session. `requestText` (when given) gets the form's text with the token hidden.
    void post(int n, const wialon::Fills &fills, std::function<void(const HttpAnswer &)> done,
              QString *requestText = nullptr, qint64 maxBytes = kJsonAnswerLimit);
    void setSession(const QString &eid) { m_eid = eid; }
    // The text with the token (when known) replaced by "***".
    QString hideToken(const QString &text) const;

private:

    QNetworkAccessManager *m_nam;
    CommandTemplateFile m_templates;
    QString m_address = wialon::kDefaultAddress;
    QString m_eid;
    QString m_token;
    int m_timeoutMs = 10000;
    quint64 m_generation = 0;
    QList<QPointer<QNetworkReply>> m_inFlight;
};

} // namespace vnt
