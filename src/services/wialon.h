#pragma once
// Wialon Hosting client logic: the command numbers of cmdWialon.vnt, building a request from them,
// reading the answers, the object search and the report download. Everything that waits for the
// network here is synchronous and meant for worker threads and vnt-report; the main window's live
// polling uses the same request building and parsing through WialonLive.

#include "crane/chartwindow.h"
#include "crane/cranestate.h"
#include "services/httppost.h"
#include "services/objectlist.h"
#include "services/requestform.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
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
    QString start = QStringLiteral("0"); // Unix seconds, "0" = no period chosen
    QString end = QStringLiteral("0");
    QString templateName;      // kind 2: the server template to export
};

namespace wialon {

enum Command : int {
    CmdLogin = 0,
    CmdUnits = 1,
    CmdLastMessages = 2,
    CmdReportResource = 3,
    CmdExecReport = 4,
    CmdLogout = 5,
    CmdReportStatus = 6,
    CmdBeforeReport = 7,
    CmdExportCsv = 8,
    CmdAfterReport = 9,
    CmdExportPdf = 10,
    CmdTokens = 11,
    CmdUnitData = 12,
};
constexpr int kCommandCount = 13;

inline const QString kTemplateFile = QStringLiteral("cmdWialon.vnt");
inline const QString kDefaultAddress = QStringLiteral("https://hst-api.wialon.com/wialon/ajax.html");
inline const QString kTraceTemplate = QStringLiteral("Э90С.Трассировка сообщений");
inline const QString kEventsTemplate = QStringLiteral("Э90С.События");
inline const QString kFieldsTemplate = QStringLiteral("Э90С.Произвольные поля");
constexpr int kPollMessages = 50;

using Fills = QList<QPair<QString, QString>>;

// Loads command n into the form and fills the placeholders in the given order.
bool buildRequest(const CommandTemplateFile &file, int n, const Fills &fills, RequestForm &form);

// Key file line 2 replaces the address when it contains "http".
QString addressFromKey(const QStringList &keyLines, const QString &current);
// A token a request can carry: not empty, printable, without quotes or backslashes.
bool tokenUsable(const QString &token);

// The Russian text of an answer that is an error body {"error":N} with N != 0, else empty.
QString errorBodyText(const QString &answer);

struct LoginInfo
{
    QString eid;
    QString userName; // "au"
    QString host;     // "host"
    QString userId;   // "user"."id"
};
// Without "eid" the whole answer is the failure text. An "eid" that is not a plain session name
// (letters, digits, '-', '_') is refused.
std::optional<LoginInfo> parseLogin(const QString &answer, QString *failure);

struct Unit
{
    QString name;
    QString id;
};
// Units of the list answer ("items" elements that are objects with "nm"); the whole answer is the
// failure text when there is no "items" array. `itemCount` gets the number of elements.
std::optional<QList<Unit>> parseUnits(const QString &answer, QString *failure, int *itemCount = nullptr);

// "t" of "messages"[0] (UTC seconds), 0 without messages.
qint64 parseLastMessageTime(const QString &answer);
// Names of "items"[0]."rep" members "0".."count-1" whose "n" holds "(".
QStringList parseTemplateList(const QString &answer);
// Resource id and the id of the template named exactly `name` (empty when not found).
struct ResourceInfo
{
    QString resourceId;
    QString templateId;
};
std::optional<ResourceInfo> parseResource(const QString &answer, const QString &name);
// True when the report status answer says "ready" (status 4, as a string or a number).
bool reportReady(const QString &answer);

// Which limiter the unit's descriptive data names.
struct UnitDevice
{
    bool lir90 = false; // "ЛИР-90С"
    bool og2c = false;  // "ОГ-2С"
};
UnitDevice parseUnitDevice(const QString &answer);

// The live poll's answer: the crane words of the newest message, its time and position, and the
// chart columns of all messages (right-aligned, newest in column 49).
struct PollResult
{
    std::array<uint16_t, 14> words{};
    QString time;        // ("t" + 10800 s) as "dd.mm.yyyy hh:mm:ss"
    QString coordinates; // "lat,lon", empty without a position
    std::array<std::optional<ChartValues>, kChartWindowColumns> columns;
};
std::optional<PollResult> parsePoll(const QString &answer, QString *failure);
// Stores the words into the frame copy, fills the sample, and writes the chart window.
void applyPoll(const PollResult &poll, QByteArray &frameCopy, CraneState &state, ChartWindow &window,
               int &currentFrame);

// The 18 chart values of one message's parameters, nullopt with fewer than 48 members.
std::optional<ChartValues> chartValuesOfParams(const QJsonObject &p);

// The token list answer as the administrator page shows it (times as local time).
QStringList tokenListLines(const QString &answer);

// Report file names (without folder). Characters that cannot stand in a file name are replaced.
QString tableFileName(const QString &templateName, const QString &unitName);
QString pdfFileName(const QString &templateName, const QString &unitName, const QDateTime &nowLocal);

// ---- synchronous client (worker threads, vnt-report) --------------------------------------------

class Client
{
public:
    Client(CommandTemplateFile templates, QString address, QString token, int timeoutMs = 30000);

    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    bool cancelled() const { return m_cancelled && m_cancelled(); }
    QString address() const { return m_address; }

    // Posts command n with the fills; the session placeholder is filled automatically once logged in.
    HttpAnswer post(int n, const Fills &fills = {});
    // A text answer, or nullopt with lastError() set (transport failure, HTTP error, missing command).
    std::optional<QString> postText(int n, const Fills &fills = {});

    std::optional<LoginInfo> login();
    void logout();
    QString session() const { return m_eid; }
    QString lastError() const { return m_error; }
    bool lastWasTransport() const { return m_transport; }

private:
    void setError(const QString &text, bool transport = false);

    CommandTemplateFile m_templates;
    QString m_address;
    QString m_token;
    BlockingPoster m_poster;
    std::function<bool()> m_cancelled;
    QString m_eid;
    QString m_error;
    bool m_transport = false;
};

// What the object search delivers while it runs.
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
ObjectSearchResult runObjectSearch(Client &client, ObjectSearchSink &sink);

class DownloadSink
{
public:
    virtual ~DownloadSink() = default;
    virtual void progress(const QString &text, int percent) = 0;
};

struct DownloadResult
{
    bool ok = false;
    QString failure;
    QStringList files; // written files, full paths
    int percent = 0;
};
// Runs the report(s) of the request and writes the files into programDir/Отчеты/.
DownloadResult runReportDownload(Client &client, const ReportRequest &request, const ServiceSelection &selection,
                                 const QString &programDir, DownloadSink &sink);

// The folder of downloaded reports.
QString reportsDir(const QString &programDir);

} // namespace wialon
} // namespace vnt
