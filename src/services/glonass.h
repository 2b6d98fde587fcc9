#pragma once
// ГЛОНАССSoft REST interface v3: request bodies, answers and the report lines built from them.
// Pure functions (no network); the client (glonassclient.h) sends what these build.

#include "crane/chartwindow.h"
#include "services/serviceclient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vnt::glonass {

inline const QString kTemplateFile = QStringLiteral("cmdGS.vnt");
// The service's login address; the base address is what stands before "auth/login".
inline const QString kDefaultAddress = QStringLiteral("https://hosting.glonasssoft.ru/api/v3/auth/login");
constexpr int kRequestGapMs = 1000;   // the service refuses requests less than a second apart
constexpr int kLivePeriodMs = 3000;   // a live poll every 3 s
constexpr int kCraneHeaderLine = 6;   // cmdGS.vnt: the header of a crane sensors file
constexpr int kZktHeaderLine = 7;     // cmdGS.vnt: the header of a ЗКТ sensors file

// The base address ("…/api/v3/") of a login or base address; an address without "http" gives
// the built-in one.
QString baseAddress(const QString &address);
QUrl resourceUrl(const QString &base, const QString &resource);

// A vehicle ID as JSON: all digits as a number, anything else as a string.
QJsonValue idValue(const QString &id);

struct KeyAccount
{
    QString login;
    QString password;
    QString base;         // base address
    QStringList vehicles; // the IDs from line 4 on, up to the first empty line
};
// The key file's lines: login, password, address, then the vehicle IDs.
KeyAccount keyAccount(const QStringList &keyLines, const QString &address);

QByteArray loginBody(const QString &login, const QString &password);
// The vehicle list body: a JSON array of the IDs. Empty with a reason for an ID that is not a number.
QByteArray lastDataBody(const QStringList &ids, QString *error);
QByteArray findBody(const QString &vehicleId);
QByteArray messagesBody(const QString &vehicleId, qint64 fromUtc, qint64 toUtc);
QByteArray commandBody(const QString &vehicleId, const QString &command);

// "yyyy-mm-ddThh:mm:ss.000Z" of UTC Unix seconds.
QString isoUtc(qint64 utcSeconds);
// An answer time (ISO 8601; fraction, "Z" or an offset optional, none = UTC) as UTC Unix
// seconds; 0 for null, unreadable or before 1970.
qint64 parseTime(const QJsonValue &value);

struct LoginAnswer
{
    QString authId;
    QString user;
    QString userId; // optional
};
std::optional<LoginAnswer> parseLogin(const QByteArray &body, QString *failure);

struct Vehicle
{
    QString id;
    QString number;
    qint64 recordUtc = 0;
};
std::optional<QList<Vehicle>> parseLastData(const QByteArray &body, QString *failure);

// "modelName" of the first element of the vehicles/find answer; empty when there is none.
QString parseModelName(const QByteArray &body);
ObjectModel modelOfName(const QString &modelName);

// The messages of a terminalMessages answer, oldest first: {"messages":[…]}, [{"messages":[…]},…]
// (joined) or a bare array of messages.
std::optional<QJsonArray> parseMessages(const QByteArray &body, QString *failure);
// A value the unit sent: inside "parameters", else at the message's top level; undefined if none.
QJsonValue parameter(const QJsonObject &message, const QString &name);
// The message's time: "deviceTime", else "serverTime" (UTC seconds, 0 if none).
qint64 messageTime(const QJsonObject &message);
// A value as a plain integer text: strings unquoted, fractions rounded, "0" when missing or not a number.
QString plainInteger(const QJsonValue &value);

// The 26-column crane sensors line of a message (UTC time "yyyy-mm-dd hh:mm:ss", each field
// followed by ";").
QString craneSensorsLine(const QJsonObject &message);
// The ЗКТ sensors line: time;level;status;threshold;latitude;longitude;speed;
QString zktSensorsLine(const QJsonObject &message);
// The live crane sample of an answer's messages: the words of the newest, the chart columns of
// the 50 before it (right-aligned). Empty when there is no message.
std::optional<CraneSample> craneSample(const QJsonArray &messages);

struct VehicleCard
{
    QString name;
    QStringList identificationLines; // with the header line
};
std::optional<VehicleCard> parseVehicleCard(const QByteArray &body, QString *failure);
// "ЗКТ" when the identification text names "ЗКТ-", else "ЛИР" when it names "ЛИР-90С", else empty.
QString deviceOfIdentification(const QStringList &lines);

// The command ID of a vehicles/cmd/create answer (a bare quoted string, or a number); empty if none.
QString parseCommandId(const QByteArray &body);
// The unit's answer text of a vehicles/cmd/{id}/answer answer; empty when not yet there.
QString parseCommandAnswer(const QByteArray &body);

} // namespace vnt::glonass
