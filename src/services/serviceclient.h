#pragma once
// The one shape of a telematics service client.
//
// A client is a request/answer translator and nothing else: it turns the station's questions
// (log in, list the objects, the object's model, one live poll, one report, log out) into its
// service's requests, sends each through the ServiceTransport it is given, and reads the answers.
// It keeps only its session. Everything around the requests belongs to ServiceDriver
// (servicedriver.h): pacing between requests, the abandon time-out, back-off after network
// failures, when a login may be tried, session renewal, the stale rule, the status texts, masking
// secrets in every text shown, and writing report files.
//
// Contract of every call:
// - synchronous; all calls of one client come from one thread (a worker thread or vnt-report);
// - the result says how the call ended (CallResult) with a Russian text; a client never retries,
//   never sleeps and never logs in on its own: a call that finds the session gone answers
//   SessionExpired, and the driver decides;
// - every request goes through transport(), with HttpRequest::maxBytes set to kJsonAnswerLimit for
//   JSON calls and kExportAnswerLimit for report files;
// - texts quoted from a server are passed through shortServerText();
// - times handed out are true UTC Unix seconds (ServiceObject::lastMessageUtc) or already local
//   display texts made with the time rules (CraneSample::time).

#include "crane/chartwindow.h"
#include "crane/cranestate.h"
#include "services/httppost.h"
#include "services/objectlist.h"
#include "zkt/zktstate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vnt {

// The picked object of a service.
struct ServiceSelection
{
    QString id;
    QString name;
};

// What the report settings leave for a service's download.
struct ReportRequest
{
    int kind = 0;              // Wialon: 0 none, 1 the three analysis tables, 2 one PDF document
    QString start = QStringLiteral("0"); // UTC Unix seconds, "0" = no period chosen
    QString end = QStringLiteral("0");
    QString templateName;      // kind 2: the server template to export
};

// How a call ended.
enum class CallResult {
    Ok,
    NoAnswer,       // time-out, refused or dropped connection: the network or the server is away
    ServerError,    // the server answered with an HTTP error status or an error body (code)
    AuthRefused,    // the service refused the login (revoked or expired key, wrong password)
    SessionExpired, // the session is no longer valid; a new login may help
    BadAnswer,      // an answer the client cannot use (not JSON, members missing, too large)
    NotReady,       // the service did not finish the work in time (a report that stays "running")
    Cancelled,
    LocalError,     // on this computer: a key file without a token, a missing command template
};

struct CallStatus
{
    CallResult result = CallResult::Ok;
    int code = 0;  // ServerError: the HTTP status or the service's error number
    QString text;  // Russian, for the user (secrets are masked by the driver)

    bool ok() const { return result == CallResult::Ok; }
    static CallStatus success() { return {}; }
    static CallStatus failure(CallResult r, const QString &text, int code = 0) { return {r, code, text}; }
    // The usual reading of a failed HTTP exchange.
    static CallStatus ofAnswer(const HttpAnswer &a);
};

struct ServiceAccount
{
    QString userName;
    QString address; // the user's address as the service reports it
    QString userId;
};

struct ServiceObject
{
    QString id;
    QString name;
    QString hint;              // what the selection dialog filters on (per service)
    qint64 lastMessageUtc = 0; // 0: never sent a message
};

struct ObjectList
{
    QList<ServiceObject> objects;
    int itemCount = 0;          // elements of the service's list, usable or not
    QStringList reportTemplates; // server report templates offered for a document
};

// What the service says the object carries (the tables and views to set up).
struct ObjectModel
{
    bool lir90 = false; // "ЛИР-90С"
    bool og2c = false;  // "ОГ-2С"
    bool zkt = false;   // "ЗКТ"
};

// One live sample of a crane limiter: the 14 crane words of the newest message, its local time
// text, its position and the chart columns of the messages (right-aligned, newest in column 49).
struct CraneSample
{
    std::array<uint16_t, 14> words{};
    QString time;        // local "dd.mm.yyyy hh:mm:ss" of the message's UTC time
    QString coordinates; // "lat,lon"; empty without a position (the previous one stays)
    std::array<std::optional<ChartValues>, kChartWindowColumns> columns;
};

struct LiveSample
{
    std::optional<CraneSample> crane;
    std::optional<ZktState> zkt;
    // With `zkt`: the chart columns of the messages before the newest (right-aligned, column 49).
    std::array<std::optional<ChartValues>, kChartWindowColumns> zktColumns;
};

// One report file of a download, whole in memory until every part of the download has arrived.
struct ReportPayload
{
    QString fileName;            // a bare file name; the driver refuses anything else
    std::optional<QStringList> lines; // a table: written as the station's 8-bit text with CR LF
    QByteArray bytes;            // a document: written byte for byte
};

struct ReportDownload
{
    QList<ReportPayload> files;
    int analysisKind = 0; // the analysis file kind to open afterwards (0 = a document to show)
};

class DownloadSink
{
public:
    virtual ~DownloadSink() = default;
    virtual void progress(const QString &text, int percent) = 0;
};

// What the driver gives a client to send its requests through.
class ServiceTransport
{
public:
    virtual ~ServiceTransport() = default;
    virtual HttpAnswer send(const HttpRequest &request) = 0;
    virtual bool cancelled() const = 0;
    // A pause a service's own rule asks for (a report being built); returns early when cancelled.
    virtual void pause(int ms) = 0;
};

class ServiceClient
{
public:
    virtual ~ServiceClient() = default;

    virtual ServiceKind kind() const = 0;
    virtual QString serviceName() const = 0;       // as status lines name it: "Wialon"
    virtual QString address() const = 0;           // where the requests go
    virtual QStringList secrets() const = 0;       // texts never shown (tokens, passwords, sessions)
    virtual int minRequestGapMs() const { return 0; } // a service's pacing rule (ГЛОНАССSoft: 1000)
    virtual int livePeriodMs() const;                 // the live poll period (ГЛОНАССSoft: 3000)

    virtual bool hasSession() const = 0;
    virtual void forgetSession() = 0;

    virtual CallStatus logIn(ServiceAccount *account) = 0;
    virtual CallStatus listObjects(ObjectList *list) = 0;
    virtual CallStatus objectModel(const QString &objectId, ObjectModel *model) = 0;
    virtual CallStatus poll(const QString &objectId, LiveSample *sample) = 0;
    // Runs the report(s) of the request; `progress` gets the service's progress texts and percents.
    virtual CallStatus downloadReport(const ReportRequest &request, const ServiceSelection &selection,
                                      DownloadSink &progress, ReportDownload *download) = 0;
    // Ends the session; `answerText` gets the server's answer (or the failure text).
    virtual CallStatus logOut(QString *answerText) = 0;

    void attach(ServiceTransport *transport) { m_transport = transport; }

protected:
    ServiceTransport &transport() { return *m_transport; }

private:
    ServiceTransport *m_transport = nullptr;
};

// Stores a crane sample into the frame copy, the crane state and the chart window (the live
// poll's step); a sample without a position keeps the previous coordinates.
void applyCraneSample(const CraneSample &sample, QByteArray &frameCopy, CraneState &state, ChartWindow &window,
                      int &currentFrame);

} // namespace vnt
