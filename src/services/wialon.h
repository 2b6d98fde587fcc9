#pragma once
// Wialon Hosting answers and requests: the command numbers of cmdWialon.vnt, building a request
// from them and reading the answers. The client that sends them is WialonClient (wialonclient.h).

#include "crane/chartwindow.h"
#include "crane/cranestate.h"
#include "services/httppost.h"
#include "services/objectlist.h"
#include "services/requestform.h"
#include "services/serviceclient.h"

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
// A message time kept to the years 1970..9999 (0 below, the last second of 9999 above).
qint64 saneUnixTime(qint64 t);
// The error number of an error body {"error":N}: 0 for none (or 0), -1 for a value that is no number.
int errorCode(const QString &answer);
// A value as a JSON string literal, quotes included: "ЛИР-90 (КОНТРОЛЬ)" -> "\"ЛИР-90 (КОНТРОЛЬ)\"".
QString jsonStringLiteral(const QString &value);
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

// The live poll's answer: the crane sample of the newest message (its UTC time shown as local
// time) and the chart columns of all messages.
using PollResult = CraneSample;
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

// The folder of downloaded reports.
QString reportsDir(const QString &programDir);

} // namespace wialon
} // namespace vnt
