/*
 * Builds the names and folder of CSV report files and prepares report lines for decoding. A path
 * joins the program folder's "Отчеты" subfolder, a file-safe object name, and either a kind word
 * with a time stamp or, for the Wialon table kinds, the cleaned server table name. Related reports
 * are found by swapping the kind word inside the file name alone. Lines are cleaned of quotes and
 * kind-specific characters, split into views over the cleaned bytes, and their integer columns
 * parsed within the signed 32-bit range.
 */
#include "reports/reportfiles.h"

#include "base/textcodec.h"

#include <QDir>
#include <QFileInfo>

namespace vnt {

QString reportSuffixWord(ReportKind kind)
{
    // reportFilePath joins this word only for Sensors, Identification and Events; the other kinds
    // take their names from wialonTableFilePath.
    switch (kind) {
    case ReportKind::Sensors: return QStringLiteral("_Датчики ");
    case ReportKind::Identification: return QStringLiteral("_Идентификация ");
    case ReportKind::Events: return QStringLiteral("_События ");
    case ReportKind::Trace: return QStringLiteral("_Трассировка сообщений");
    case ReportKind::CustomFields: return QStringLiteral("_Произвольные поля");
    case ReportKind::WialonEvents: return QStringLiteral("_События");
    }
    return {};
}

QString reportsFolder(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("Отчеты"));
}

QString reportTimeStamp(const QDateTime &localTime, StampPrecision precision)
{
    // The leading space parts the stamp from the kind word; hyphens part the time fields.
    return localTime.toString(precision == StampPrecision::Seconds ? QStringLiteral(" yyyy.MM.dd hh-mm-ss")
                                                                   : QStringLiteral(" yyyy.MM.dd hh-mm"));
}

QString fileSafeObjectName(const QString &objectName)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString out = objectName;
    for (QChar &c : out) {
        // Control characters, DEL and each refused character become '-': "A/B:1" becomes "A-B-1".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            c = u'-';
    }
    // The name part is never empty, even for an empty object name.
    if (out.isEmpty())
        out = QStringLiteral("-");
    return out;
}

QString reportFilePath(const QString &programDir, const QString &objectName, ReportKind kind, const QString &stamp)
{
    switch (kind) {
    case ReportKind::Trace:
        return wialonTableFilePath(programDir, objectName, QStringLiteral("Трассировка сообщений"));
    case ReportKind::CustomFields:
        return wialonTableFilePath(programDir, objectName, QStringLiteral("Произвольные поля"));
    case ReportKind::WialonEvents:
        return wialonTableFilePath(programDir, objectName, QStringLiteral("События"));
    default:
        break;
    }
    // For example "Кран 1" with Sensors gives "Кран 1_Датчики " + stamp + ".csv" in the reports
    // folder; the stamp is made file-safe too.
    return QDir(reportsFolder(programDir))
        .filePath(fileSafeObjectName(objectName) + reportSuffixWord(kind) + fileSafeObjectName(stamp) +
                  QStringLiteral(".csv"));
}

QString wialonTableName(const QString &serverTableName)
{
    QString name = serverTableName;
    // Every quote and every occurrence of "Э90С." is removed, not only a leading one.
    name.remove(u'"');
    name.remove(QStringLiteral("Э90С."));
    return name;
}

QString wialonTableFilePath(const QString &programDir, const QString &objectName, const QString &serverTableName)
{
    return QDir(reportsFolder(programDir))
        .filePath(fileSafeObjectName(objectName) + QStringLiteral("_") +
                  fileSafeObjectName(wialonTableName(serverTableName)) + QStringLiteral(".csv"));
}

bool writeReportFile(const QString &path, const QStringList &lines, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath creates each missing folder on the way; when it fails the lines are not written.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    return saveLineList(path, lines, error);
}

namespace {

QString replaceInFileName(const QString &path, const QString &from, const QString &to)
{
    // The later of '/' and '\\' marks the folder end; with neither, slash is -1 and the whole path
    // is the name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(slash + 1);
    // Every occurrence is replaced, but only in the file name, so a folder that holds the word
    // stays as it is.
    name.replace(from, to);
    return path.left(slash + 1) + name;
}

} // namespace

QString identificationPathOfSensors(const QString &sensorsPath)
{
    return replaceInFileName(sensorsPath, QStringLiteral("_Датчики"), QStringLiteral("_Идентификация"));
}

QString customFieldsPathOfTrace(const QString &tracePath)
{
    return replaceInFileName(tracePath, QStringLiteral("_Трассировка сообщений"), QStringLiteral("_Произвольные поля"));
}

QString eventsPathOfIdentification(const QString &identificationPath)
{
    // No leading underscore here, unlike the sensors-to-identification swap.
    return replaceInFileName(identificationPath, QStringLiteral("Идентификация"), QStringLiteral("События"));
}

QString eventsPathOfCustomFields(const QString &customFieldsPath)
{
    return replaceInFileName(customFieldsPath, QStringLiteral("Произвольные поля"), QStringLiteral("События"));
}

QString craneNameOfPath(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype cut = name.indexOf(u'_');
    // "Кран_Датчики.csv" gives "Кран"; a name without '_' is returned whole, extension included.
    return cut < 0 ? name : name.left(cut);
}

void prepareReportLine(QByteArrayView line, ReportLineKind kind, QByteArray &out)
{
    // The output never grows past the input, so it is sized up front and shrunk to n at the end.
    out.resize(line.size());
    char *d = out.data();
    qsizetype n = 0;
    const char *s = line.data();
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        char c = s[i];
        if (c == '"') {
            // In a Trace line the quoted text "0.00" becomes a bare 0; any other quote is simply
            // dropped.
            if (kind == ReportLineKind::Trace && i + 5 < size && s[i + 1] == '0' && s[i + 2] == '.' &&
                s[i + 3] == '0' && s[i + 4] == '0' && s[i + 5] == '"') {
                d[n++] = '0';
                i += 5;
            }
            continue;
        }
        // Sensors times arrive with T and Z separators, which become spaces.
        if (kind == ReportLineKind::Sensors && (c == 'T' || c == 'Z'))
            c = ' ';
        d[n++] = c;
    }
    out.resize(n);
}

void splitReportFields(QByteArrayView prepared, std::vector<QByteArrayView> &fields)
{
    fields.clear();
    const char *s = prepared.data();
    const qsizetype size = prepared.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (s[i] == ';') {
            // Fields are views into `prepared`, which must outlive them: "a;;b;" gives "a", "" and
            // "b".
            fields.emplace_back(s + start, i - start);
            start = i + 1;
        }
    }
    // A trailing ';' adds no empty last field, and an empty line gives no fields at all.
    if (start < size)
        fields.emplace_back(s + start, size - start);
}

QStringList splitReportLine(const QString &line, ReportLineKind kind)
{
    // The same steps on UTF-8 bytes; every character touched is ASCII.
    QByteArray prepared;
    // Multibyte UTF-8 sequences hold no ASCII bytes, so they pass through unchanged.
    prepareReportLine(line.toUtf8(), kind, prepared);
    std::vector<QByteArrayView> fields;
    splitReportFields(prepared, fields);
    QStringList out;
    out.reserve(qsizetype(fields.size()));
    for (QByteArrayView f : fields)
        out.append(QString::fromUtf8(f));
    return out;
}

bool parseReportInteger(QByteArrayView field, qint64 *value)
{
    const char *s = field.data();
    qsizetype b = 0;
    qsizetype e = field.size();
    // Only spaces are trimmed; a tab or other character fails the digit test.
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    bool negative = false;
    if (b < e && (s[b] == '-' || s[b] == '+')) {
        negative = s[b] == '-';
        ++b;
    }
    // An empty field or a bare sign is not a number.
    if (b == e)
        return false;
    // Leading zeros do not count towards the range; anything above 2^31 stops the loop early.
    constexpr quint64 limit = quint64(1) << 31;
    quint64 v = 0;
    for (qsizetype i = b; i < e; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        if (v <= limit)
            v = v * 10u + quint64(c - '0');
    }
    // "-2147483648" passes, while "2147483648" and anything longer fail; once v passes 2^31 it
    // stops growing, so the check still fails.
    if (v > (negative ? limit : limit - 1))
        return false;
    *value = negative ? -qint64(v) : qint64(v);
    return true;
}

} // namespace vnt
