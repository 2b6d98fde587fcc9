#pragma once
// АвтоГРАФ (AutoGRAPH.NET JSON service): building its requests and reading its answers.
//
// Requests are GETs of "<base>/<Method>?session=<token>&…"; every answer but the login is JSON.
// Answers about devices are objects keyed by the device's GUID; sample times are UTC ISO texts,
// while the window bounds SD/ED of a request are read by the server in its own local time.

#include "services/serviceclient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace vnt::autograph {

// The crane parameters asked for (onlineParams), with the factor that makes a report integer.
struct Param
{
    const char *name;
    int factor;
};
constexpr int kParamCount = 15;
enum ParamIndex { PLc, PR, PQ, PG, PAl, PKOC, PN, PReg, PM, PDV, PVR, PERR, PTo, PQs, PCNT };
extern const std::array<Param, kParamCount> kParams;
// "Lc,R,Q,G,Al,KOC,N,Reg,M,DV,VR,ERR,To,Qs,CNT"
QString onlineParamsText();

using Query = QList<QPair<QString, QString>>;

// "<base>/<method>?<query>": the base as the key file gives it, joined with exactly one "/";
// every value percent-encoded ("+" as %2B, so a password keeps its plus signs).
QUrl methodUrl(const QString &base, const QString &method, const Query &query);

// The login token of a 200 answer: the value of a JSON string ("\"abc\"" -> abc), else the
// trimmed text. Empty when the server gave none.
QString tokenOfLogin(const QByteArray &body);

// GUIDs compared as the service may write them: any letter case, with or without braces.
QString normalGuid(const QString &id);
// The member of a GUID-keyed answer that belongs to `id`; an undefined value when there is none.
QJsonValue memberOf(const QJsonObject &answer, const QString &id);

// A time of the service (ISO, with or without "Z"; no zone = UTC) as UTC seconds; 0 for null,
// an absent or unreadable text and the "0001-01-01" no-data time.
qint64 serviceTimeUtc(const QJsonValue &v);
// The last data time of an online-info member: the first present of `first` ("_LastData" for the
// search and the live view, "LastData" for the download), the other one and "DT".
qint64 lastDataUtc(const QJsonObject &member, bool forDownload);

// A window bound as the server reads it: "yyyyMMdd-HHmm" of the UTC instant in the server's zone
// (`serverOffsetMin` minutes east of UTC). `roundUp` takes the next whole minute.
QString windowBound(qint64 utcSeconds, int serverOffsetMin, bool roundUp = false);

// A sample value times its factor, truncated toward zero after rounding away binary noise
// (0.29 * 100 gives 29, not 28); true/false give 1/0, null or text that is no number gives 0.
qint64 scaledValue(const QJsonValue &v, int factor);

// The samples of one device in a window, scaled; each value array as long as the times.
struct Samples
{
    QList<qint64> timesUtc;
    std::array<QList<qint64>, kParamCount> values;
    int size() const { return int(timesUtc.size()); }
};
// Reads GetTripTables for `id`: the first trip's "DT" and its "Values" matched by "Name" (a
// parameter the server left out gives 0s, short arrays are padded with 0). No trip or no "DT"
// gives no samples. Samples outside [fromUtc, toUtc] are dropped when toUtc > 0.
std::optional<Samples> parseTripTables(const QJsonObject &answer, const QString &id, QString *failure,
                                       qint64 fromUtc = 0, qint64 toUtc = 0);

// The live view of samples: the newest sample's crane words and local time, and the chart
// columns of the newest 50 samples (newest in the last column). No samples: nullopt.
std::optional<CraneSample> craneSampleOf(const Samples &s);

// The sensors report: its header line, then one line per sample in report form (UTC
// "yyyy-mm-dd hh:mm:ss"); of two neighbours with the same time and CNT only the later one.
QStringList sensorsLines(const Samples &s);

// A property value as the identification file writes it: a text as it stands, a number in plain
// decimal, true/false as 1/0, null or missing as empty.
QString propertyText(const QJsonValue &v);
// The identification report of a GetProperties answer for `id` (missing properties stay empty).
QStringList identificationLines(const QJsonObject &answer, const QString &id);

// The object list of EnumDevices and GetOnlineInfoAll.
std::optional<QList<ServiceObject>> parseDevices(const QJsonObject &devices, const QJsonObject &online,
                                                 int *itemCount, QString *failure);

} // namespace vnt::autograph
