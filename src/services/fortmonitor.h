#pragma once
// Fort Monitor integration interface: building its GET requests and reading its JSON answers.
//
// The interface lives under "<server>/api/integration/v1/<method>"; the session id comes in the
// "SessionId" response header of "connect" and goes back in a "SessionId" request header. Times
// follow the "timezone" hours given at connect, which the client pins to 0, so every time read
// here is true UTC.

#include "services/httppost.h"
#include "services/serviceclient.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vnt::fortmonitor {

inline const QString kTemplateFile = QStringLiteral("cmdFM.vnt");
inline const QString kApiPath = QStringLiteral("/api/integration/v1");
constexpr int kReportColumns = 26; // time, L … CNT, latitude, longitude
constexpr qint64 kPollSpanSeconds = 3600;
constexpr qint64 kDefaultReportSeconds = 86400;

using Query = QList<QPair<QString, QString>>;

// The interface base of a key file's line 3: a server root gets "/api/integration/v1" appended;
// surrounding blanks and trailing slashes go. Empty when the line is not an http(s) address.
QString apiBase(const QString &keyLine);

// base + "/" + method, with the query items percent-encoded one by one (a value can never add or
// change an item: "&", "=", "+", "#" and "%" inside a password stay inside it).
QUrl methodUrl(const QString &base, const QString &method, const Query &query);

// Whether an answer body is a success: the JSON string "Ok", or an object whose "result" is "Ok".
bool answerOk(const QByteArray &body);
// A refusal that says the session is not (or no longer) valid.
bool sessionRefused(int httpStatus, const QByteArray &body);
// The "SessionId" response header (name matched case-insensitively; never a cookie line).
QString sessionIdOf(const HttpAnswer &answer);

// A service time: "yyyy-MM-dd hh:mm:ss", "T" or a blank, optional fraction and "Z". nullopt when
// the text is no time or lies before 1970 (the service's "0001-01-01 00:00:00" means no data).
std::optional<qint64> serviceTime(const QJsonValue &value);
// "yyyy-MM-dd hh:mm:ss" of UTC seconds, as the interface takes "from" and "to".
QString requestTime(qint64 utcSeconds);

// The "objects" of getobjectslist: every element that is an object with a "name"; `itemCount`
// gets the number of elements. nullopt (with a reason) when the answer has no "objects" array.
std::optional<QList<ServiceObject>> parseObjects(const QByteArray &body, int *itemCount, QString *failure);

struct ObjectInfo
{
    std::optional<qint64> lastData; // "dt"; nullopt: none or a time before 1970
    bool hasDt = false;             // the answer holds a "dt" at all
    std::optional<QList<QPair<QString, QString>>> properties; // "properties" name/val, when present
};
ObjectInfo parseObjectInfo(const QByteArray &body);

// The data tokens of command template line 1 (separated by commas, semicolons or blanks).
QStringList sensorTokens(const QString &line);

// One value of a record made fit for a report column: an integral number without ".0", a string
// without its quotes, null as "0", true/false as 1/0; a fraction is rounded. nullopt for a text
// that is not a number.
std::optional<QString> integerField(const QJsonValue &value);
// A coordinate as given (a number in its shortest form, a string as it stands, null as empty).
QString coordinateField(const QJsonValue &value);

// A record of "obj_data" as the 26 report fields (time "yyyy-MM-dd hh:mm:ss" UTC first). The
// record holds the time and then one value per token, or (the older shape) exactly one value per
// token with the time among them first. A record of any other length, a time that does not parse
// or a value that is not a number gives nullopt with a reason. Missing trailing columns are "0"
// (coordinates empty).
std::optional<QStringList> recordFields(const QJsonValue &record, int tokenCount, QString *failure);
// The "records" of an objdata answer as report fields; nullopt (with a reason) on a bad answer.
std::optional<QList<QStringList>> parseRecords(const QByteArray &body, int tokenCount, QString *failure);

// A report line of the fields: the time quoted, the rest as they are, joined by ";".
QString recordLine(const QStringList &fields);
// The live sample of the newest record and the chart columns of the last 50 (right-aligned).
CraneSample craneSampleOf(const QList<QStringList> &records);

// The identification file: "\"Имя\";\"Значение\";" and one "name;val;" line per property (a ";"
// or line break inside a name or value would cut the line into other columns: it becomes "," or
// a blank).
QStringList identificationLines(const QList<QPair<QString, QString>> &properties);

// The device the properties name: ОГ-2С when a value says so, else ЛИР-90С.
ObjectModel modelOf(const QList<QPair<QString, QString>> &properties);

} // namespace vnt::fortmonitor
