#pragma once
// The main window's Wialon Hosting requests (connect, the 2-second poll, disconnect), sent without
// blocking the window: every request is asynchronous, a poll that has not answered within the
// time-out is abandoned, and a request that belongs to an earlier connection is ignored when it
// finally answers.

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

    struct Connected
    {
        bool ok = false;
        QString error;
        wialon::UnitDevice device;
    };
    // Login (command 0) and the unit's descriptive data (command 12).
    void connectUnit(const QString &token, const QString &objectId, std::function<void(const Connected &)> done);

    struct Polled
    {
        std::optional<wialon::PollResult> result;
        QString error;
    };
    // The last 50 messages (command 2).
    void poll(const QString &objectId, std::function<void(const Polled &)> done);
    // Ends the session (command 5); `done` gets the answer text (or the failure text).
    void disconnectSession(std::function<void(const QString &)> done);
    // Forgets the session and every request in flight (their answers are ignored).
    void reset();

    bool busy() const { return !m_inFlight.isEmpty(); }

    // Any command, for the administrator page; the session placeholder is filled when there is a
    // session. `requestText` (when given) gets the form's text with the token hidden.
    void post(int n, const wialon::Fills &fills, std::function<void(const HttpAnswer &)> done,
              QString *requestText = nullptr);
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
