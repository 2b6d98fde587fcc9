#pragma once
// The one driver of every service client (serviceclient.h). It owns what lies around the
// requests, so that each client stays a request/answer translator:
//
// - pacing: at least the client's minRequestGapMs() between two requests, across every driver of
//   that service in the process;
// - the abandon rule: a request without an answer within the time-out (10 s live) is abandoned;
// - answer size limits and same-origin redirects (through the transport);
// - logins: the first login at once; after a failed login the next attempt waits a minute, so a
//   failing key or a dead network never makes more than one failed login a minute; after a good
//   login a renewal waits at least 10 s;
// - an authentication refusal stops: no further login, a Russian message, the live exchange ends;
// - session renewal: a call that finds the session expired logs in again (within the login rule)
//   and is repeated once;
// - back-off: after a poll without a good answer the next poll waits longer (2, 4, 8 … 60 s);
// - the status texts of the live poll ("Ответ сервера …", "Нет ответа сервера …",
//   "Ошибка сервера … N …", a refusal), and the stale rule (StaleRule below);
// - secrets (tokens, passwords, session ids) masked in every text it hands out;
// - report files: written only when the whole download arrived, only as bare .csv/.pdf names,
//   only into the reports folder, each through a temporary file renamed when whole.

#include "services/serviceclient.h"

#include <functional>
#include <memory>

namespace vnt {

// Time and waiting, replaceable in tests.
struct DriverClock
{
    std::function<qint64()> nowMs;            // a monotonic clock in ms
    std::function<void(int ms)> sleepMs;      // waits (and may return early when cancelled)
    std::function<bool()> cancelled;
    // The system clock: a service's request gap is then kept across every driver in the process.
    bool processWide = false;
    static DriverClock system(std::function<bool()> cancelled = {});
};

constexpr int kLivePeriodMs = 2000;      // Timer_API
constexpr int kLiveAbandonMs = 10000;    // a poll without an answer is abandoned
constexpr int kLoginGapMs = 60000;       // after a failed login, the next attempt a minute later at the earliest
constexpr int kRenewGapMs = 10000;       // after a good login, a renewal 10 s later at the earliest
constexpr int kMaxBackoffMs = 60000;

// The stale rule: after three poll periods without a good answer the view shows "НЕТ ДАННЫХ";
// the next good answer restores it.
class StaleRule
{
public:
    explicit StaleRule(int periodMs = kLivePeriodMs) : m_periodMs(periodMs) {}
    void start(qint64 nowMs) { m_lastGood = nowMs; }
    void good(qint64 nowMs) { m_lastGood = nowMs; }
    bool stale(qint64 nowMs) const { return nowMs - m_lastGood >= 3 * qint64(m_periodMs); }

private:
    int m_periodMs;
    qint64 m_lastGood = 0;
};

class ObjectSearchSink
{
public:
    virtual ~ObjectSearchSink() = default;
    virtual void showUser(const QString &name, const QString &address) = 0;
    virtual void log(const QString &line) = 0;
    virtual void addEntry(const ObjectListItem &item) = 0;
};

struct ObjectSearchResult
{
    bool ok = false;
    QString failure;
    QStringList templates; // server templates offered for the PDF report
};

struct DownloadResult
{
    bool ok = false;
    QString failure;
    QStringList files; // written files, full paths
    int percent = 0;
    int analysisKind = 0;
};

struct LivePoll
{
    std::optional<LiveSample> sample; // a good answer
    QString status;                   // the status line after this poll
    bool stopped = false;             // the service refused the login: the exchange must end
};

class ServiceDriver : private ServiceTransport
{
public:
    explicit ServiceDriver(std::unique_ptr<ServiceClient> client, DriverClock clock = DriverClock::system(),
                           int timeoutMs = 30000);
    ~ServiceDriver() override;

    ServiceClient &client() { return *m_client; }
    void setTimeoutMs(int ms);
    // Every text with the client's secrets replaced by "***", shortened for a status line.
    QString masked(const QString &text) const;

    // ---- one-shot work (object search, report download): logs in, works, logs out ----
    ObjectSearchResult searchObjects(ObjectSearchSink &sink);
    DownloadResult download(const ReportRequest &request, const ServiceSelection &selection, const QString &programDir,
                            DownloadSink &sink);

    // ---- any other call of the client (the ЗКТ commands): logs in when needed, renews an expired
    // session once, within the login rules ----
    CallStatus run(const std::function<CallStatus()> &call) { return withSession(call, true); }

    // ---- the live exchange ----
    // Logs in (within the login rule) and asks the object's model.
    CallStatus connectLive(const QString &objectId, ObjectModel *model);
    LivePoll pollLive(const QString &objectId);
    // How long to wait before the next poll (the period, longer after failures).
    int nextPollDelayMs() const { return m_nextDelayMs; }
    bool refused() const { return m_refused; }
    // Ends the session; the server's answer text.
    QString endSession();

    // Status texts (also used by the station's status line).
    QString goodStatus() const;
    QString failureStatus(const CallStatus &s) const;
    // The live status of a failed call: the failure, and when no session is open, when the next
    // login will be tried.
    QString liveStatus(const CallStatus &s) const;

    int loginAttempts() const { return m_loginAttempts; }

private:
    HttpAnswer send(const HttpRequest &request) override;
    bool cancelled() const override;
    void pause(int ms) override;

    CallStatus logIn(ServiceAccount *account);
    // Whether a login may be tried now; otherwise the ms to wait.
    qint64 loginWaitMs() const;
    // Runs fn with a session: logs in when needed; one renewal when fn finds the session expired.
    CallStatus withSession(const std::function<CallStatus()> &fn, bool mayWait);
    CallStatus masked(CallStatus s) const;

    std::unique_ptr<ServiceClient> m_client;
    DriverClock m_clock;
    std::unique_ptr<class BlockingPoster> m_poster;
    qint64 m_lastRequestMs = -1;
    qint64 m_lastLoginMs = -1;
    bool m_lastLoginOk = false;
    int m_loginAttempts = 0;
    bool m_refused = false;
    CallStatus m_refusal;
    int m_failures = 0;
    CallStatus m_lastFailure;
    int m_nextDelayMs = kLivePeriodMs;
};

// The reports folder of a program folder.
QString serviceReportsDir(const QString &programDir);
// A report file name as a service names it, made safe: the base name only (no folders, no
// drive), and only .pdf or .csv. Empty when the name is not acceptable.
QString acceptableReportName(const QString &serverName);
// A name in `dir` that is not yet taken: "name.pdf", "name (2).pdf", …
QString freeFileName(const QString &dir, const QString &name);

} // namespace vnt
