#pragma once
// The service family's shared rules: which service, the entries of an object list with their age
// text and status, the list filter, and which left-panel indicators a connection disables.

#include <QList>
#include <QString>

namespace vnt {

enum class ServiceKind { Wialon = 0, Glonass = 1, FortMonitor = 2, Gelios = 3, AvtoGraf = 4 };
constexpr int kServiceCount = 5;

enum class ObjectStatus { Silent, Stopped, Online };

// Online under 120 s, stopped from 120 s to 600 s, silent above.
ObjectStatus objectStatusForAge(qint64 ageSeconds);
// "59 сек. назад, ", "1 мин. назад, ", "2 ч. назад, ", "1 дн. назад, ".
QString ageText(qint64 ageSeconds);

// Pictures (compiled-in image names) and codes that follow the status.
QString statusIcon(ObjectStatus s);             // the list entry's icon
int statusImageIndex(ObjectStatus s);           // Gelios/Wialon entry image index: 1 online, 2 stopped, 0 silent
int statusGlyphImage(ObjectStatus s);           // ImageList_Main: 7 online, 8 stopped, 6 silent

enum class EntryMark { None, Check, Detail };
EntryMark statusMark(ObjectStatus s);

struct ObjectListItem
{
    QString title;
    QString id;          // the service's object ID as text (numeric or not)
    QString hint;
    QString subtitle;    // "Идентификатор ID: " + id
    QString description; // "Последнее сообщение поступило " + age text + local time
    ObjectStatus status = ObjectStatus::Silent;
    qint64 tag = 0;
    int imageIndex = 0;
    qint64 ageSeconds = 0;
};

// Builds an entry from the object's name, id and the local times of its last message and of now.
ObjectListItem makeObjectListItem(const QString &name, const QString &id, qint64 lastLocalSeconds,
                                  qint64 nowLocalSeconds);

// One line of `vnt-report objects`: "ID;name;age;online|stopped|silent" (the ID as the service
// writes it: a number, or a GUID for АвтоГРАФ). A name holding ";", a
// quote or a line break is quoted (quotes doubled), so every line keeps its four fields.
QString objectListLine(const ObjectListItem &item);

// The filter of the selection dialogs: visible when the hint holds the text (case-sensitive; an
// empty text matches all) and, with "На связи", only online entries.
bool entryPassesFilter(const QString &hint, EntryMark mark, const QString &text, bool onlineOnly);

// The indicators a confirmed connection through `kind` disables (and a disconnect enables again).
QList<ServiceKind> indicatorsDisabledOnConnect(ServiceKind kind);

// ImageList_Main index of a service's logo (the glyph when not connected).
int serviceLogoImage(ServiceKind kind);

} // namespace vnt
