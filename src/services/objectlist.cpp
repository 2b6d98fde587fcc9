/*
 * Builds the entries of an object list from an object's last-message time, maps their status to
 * pictures and marks, writes their report lines, filters them in the selection dialogs, and tells
 * each service its indicators and logo image. makeObjectListItem computes the age once, derives
 * the status from it and stores the image index. The other status functions read that stored
 * status later.
 */
#include "services/objectlist.h"

#include "base/timerules.h"

namespace vnt {

ObjectStatus objectStatusForAge(qint64 age)
{
    // The bounds are 0..119 s online, 120..600 s stopped and 601 s on silent; a negative age
    // counts as online.
    if (age < 120)
        return ObjectStatus::Online;
    if (age <= 600)
        return ObjectStatus::Stopped;
    return ObjectStatus::Silent;
}

QString ageText(qint64 age)
{
    // Picks the largest whole unit, rounding down: 3599 s gives "59 мин. назад, ", 3600 s gives "1
    // ч. назад, " and 86400 s gives "1 дн. назад, ". A negative age falls through to the seconds
    // text.
    if (age > 59) {
        if (age > 3599) {
            if (age > 86399)
                return QString::number(age / 86400) + QStringLiteral(" дн. назад, ");
            return QString::number(age / 3600) + QStringLiteral(" ч. назад, ");
        }
        return QString::number(age / 60) + QStringLiteral(" мин. назад, ");
    }
    return QString::number(age) + QStringLiteral(" сек. назад, ");
}

QString statusIcon(ObjectStatus s)
{
    switch (s) {
    case ObjectStatus::Online: return QStringLiteral("ui_crane64_on");
    case ObjectStatus::Stopped: return QStringLiteral("ui_crane64_stop");
    default: return QStringLiteral("ui_crane64_off");
    }
}

int statusImageIndex(ObjectStatus s)
{
    switch (s) {
    case ObjectStatus::Online: return 1;
    case ObjectStatus::Stopped: return 2;
    default: return 0;
    }
}

int statusGlyphImage(ObjectStatus s)
{
    switch (s) {
    case ObjectStatus::Online: return 7;
    case ObjectStatus::Stopped: return 8;
    default: return 6;
    }
}

EntryMark statusMark(ObjectStatus s)
{
    switch (s) {
    case ObjectStatus::Online: return EntryMark::Check;
    case ObjectStatus::Stopped: return EntryMark::Detail;
    default: return EntryMark::None;
    }
}

ObjectListItem makeObjectListItem(const QString &name, const QString &id, qint64 lastLocal, qint64 nowLocal)
{
    ObjectListItem item;
    item.title = name;
    item.id = id;
    item.hint = name;
    item.subtitle = QStringLiteral("Идентификатор ID: ") + id;
    // A non-numeric id, such as a GUID, gives tag 0.
    item.tag = id.toLongLong();
    item.ageSeconds = nowLocal - lastLocal;
    item.description = QStringLiteral("Последнее сообщение поступило ") + ageText(item.ageSeconds) +
                       formatDateTimeText(lastLocal);
    item.status = objectStatusForAge(item.ageSeconds);
    item.imageIndex = statusImageIndex(item.status);
    return item;
}

QString objectListLine(const ObjectListItem &item)
{
    // Indexed by int(status), so the order must follow the enum: Silent 0, Stopped 1, Online 2.
    static const char *const names[] = {"silent", "stopped", "online"};
    QString name = item.title;
    if (name.contains(QLatin1Char(';')) || name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('\n')) ||
        name.contains(QLatin1Char('\r'))) {
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    QString age = ageText(item.ageSeconds);
    age.chop(2); // the list's ", " before the date
    // An empty id falls back to the numeric tag. Example: id "42", title a;b and age 130 s give
    // 42;"a;b";2 мин. назад;stopped.
    return QStringLiteral("%1;%2;%3;%4").arg(item.id.isEmpty() ? QString::number(item.tag) : item.id, name, age, QString::fromLatin1(names[int(item.status)]));
}

bool entryPassesFilter(const QString &hint, EntryMark mark, const QString &text, bool onlineOnly)
{
    // The online test relies on statusMark giving Check only for Online.
    if (!text.isEmpty() && !hint.contains(text, Qt::CaseSensitive))
        return false;
    if (onlineOnly && mark != EntryMark::Check)
        return false;
    return true;
}

QList<ServiceKind> indicatorsDisabledOnConnect(ServiceKind kind)
{
    using K = ServiceKind;
    // A service's own indicator is never in its list.
    switch (kind) {
    case K::AvtoGraf: return {K::Wialon, K::FortMonitor, K::Glonass, K::Gelios};
    case K::FortMonitor: return {K::Wialon, K::Glonass};
    case K::Gelios: return {K::Wialon, K::FortMonitor, K::Glonass};
    case K::Glonass: return {K::Wialon, K::FortMonitor};
    case K::Wialon: return {K::FortMonitor, K::Glonass};
    }
    return {};
}

int serviceLogoImage(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::AvtoGraf: return 15;
    case ServiceKind::FortMonitor: return 13;
    case ServiceKind::Gelios: return 14;
    case ServiceKind::Glonass: return 10;
    case ServiceKind::Wialon: return 9;
    }
    return 9;
}

} // namespace vnt
