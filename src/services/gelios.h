#pragma once
// Gelios SDK answers and requests: the command numbers of cmdGL.vnt, building a request from them
// and reading the answers. The client that sends them is GeliosClient (geliosclient.h).
//
// Every request is one form of four fields ("login", "pass" and the two request lines of a command
// block) posted to the key file's address. The SDK sends times as UTC Unix seconds both ways,
// "lat"/"lon" as strings and "params"/"info" as strings that are read a second time.

#include "services/requestform.h"
#include "services/serviceclient.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vnt::gelios {

enum Command : int {
    CmdUnits = 1,      // get_units {"filtr_cf":""}
    CmdUnitInfo = 3,   // get_unit_info {"id_unit":<objID>}
    CmdMessages = 4,   // get_unit_msgs [{"id_unit":<objID>,"from":<TimeBig>,"to":<TimeEnd>,…}]
    CmdTemplates = 6,  // the account's report template names
    CmdEvents = 7,     // notifications of a period
    CmdLogin = 8,      // get_user_info {"id":<resID>}
};
constexpr int kBlockSize = 3; // title line, two request lines

inline const QString kTemplateFile = QStringLiteral("cmdGL.vnt");
inline const QString kDefaultAddress = QStringLiteral("https://admin.geliospro.com/sdk/");
constexpr int kValueCount = 23;       // V1 … V23 after "user_2u_1"
constexpr qint64 kLiveWindow = 900;    // the live poll shows the last 15 minutes
constexpr qint64 kRecentLimit = 3600;  // an object heard within the hour is followed up to now
constexpr qint64 kDefaultPeriod = 86400;

using Fills = QList<QPair<QString, QString>>;

// The form of command n: "login=", "pass=" and the command's two request lines with the
// placeholders filled in those lines only (a login or password is never searched for them).
// False when the file has no such command.
bool buildRequest(const CommandTemplateFile &file, int n, const QString &login, const QString &password,
                  const Fills &fills, RequestForm &form);

// The text of an error body {"error":"…"} (or {"error":N}), else empty.
QString errorText(const QString &answer);

// The login answer: an object with a "login" member and no "error". Otherwise nullopt and the
// whole answer as the failure text.
std::optional<QString> parseLogin(const QString &answer, QString *failure);

// A message time in UTC seconds; number or decimal string; 0 when absent or no time.
qint64 timeOf(const QJsonValue &v);
// The "time" of an object's "lmsg"; 0 when "lmsg" is null, [], {}, absent or has no time.
qint64 lastMessageTime(const QJsonObject &unit);

// Device text of an object: "ЗКТ" when its decoded texts hold "ЗКТ", else "ЛИР-90С" when they hold
// "ЛИР-90С", else its whole JSON text (non-ASCII kept as it is). The "info" string member is read
// as JSON too.
QString deviceText(const QJsonObject &unit);

struct Unit
{
    QString id;
    QString name;
    QString device;     // the device text
    qint64 lastUtc = 0; // 0: no message
};
// The object list: elements that are objects with "name". Without "hw_id" in the answer (and not
// an empty list) the whole answer is the failure text. `itemCount` gets the number of elements.
std::optional<QList<Unit>> parseUnits(const QString &answer, QString *failure, int *itemCount = nullptr);

// The element of a get_units answer whose "id" is `id` (number or text).
std::optional<QJsonObject> findUnit(const QString &answer, const QString &id);

// Report template names: {"reports":[{"name"}]} or a bare array of such objects.
QStringList parseTemplates(const QString &answer);

// get_unit_info: the object itself (or the first element of an array holding it).
std::optional<QJsonObject> parseUnitInfo(const QString &answer, QString *failure);

// The identification lines of an object's custom fields: "Имя;Значение;" then, for each item
// number "1.1 " … "1.8 ", "2.1 " … "2.6 ", "3.1 ", "3.2 " in this order, "name;value;" of every
// field whose name (without its "cf_" prefix) holds that number. Fields come as an object
// {"cf_<name>":"<value>"}, as a JSON string of one, or as an array of {"name","value"}.
QStringList identificationLines(const QJsonObject &unitInfo);

struct Message
{
    qint64 id = 0;
    qint64 time = 0; // UTC seconds
    QString lat;
    QString lon;
    std::array<std::optional<QString>, kValueCount> values; // V1 … V23; nullopt when not sent
};
// "params" as name/value pairs, in the order sent: a string "name:value;name:value;…" or an object.
QList<QPair<QString, QString>> paramPairs(const QJsonValue &params);
// V1 … V23 of a message's parameters: "user_2u_k" by name where the message names them so;
// otherwise the values of the pairs after "user_2u_1" in order. Nothing without "user_2u_1".
std::array<std::optional<QString>, kValueCount> sensorValues(const QJsonValue &params);

// The messages of a get_unit_msgs answer (an array; one object; or an array of per-object
// arrays), sorted by time, duplicates (same "id", or the same time without id) dropped.
std::optional<QList<Message>> parseMessages(const QString &answer, QString *failure);

// The Sensors file lines (header first). Missing values are written as "0".
QStringList sensorLines(const QList<Message> &messages);
inline const QString kSensorsHeader =
    QStringLiteral("Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CN;Широта;Долгота");

struct Event
{
    QString unitId;
    qint64 time = 0;
    QString text;
    QString coords;
};
// The events of a command 7 answer (an array, or {"events":[…]}); nullopt when not readable.
std::optional<QList<Event>> parseEvents(const QString &answer, QString *failure);
// The Events file lines of object `unitId` (header first); unit ids are compared as numbers.
QStringList eventLines(const QList<Event> &events, const QString &unitId);
inline const QString kEventsHeader = QStringLiteral("Время события;Текст события;Тип события");

// The live sample of a message window: the crane words and time of the newest message, the chart
// columns of the earlier ones (the newest 50 before it, right-aligned; columns without a message
// keep what they hold). nullopt for an empty window.
std::optional<CraneSample> craneSample(const QList<Message> &messages);

} // namespace vnt::gelios
