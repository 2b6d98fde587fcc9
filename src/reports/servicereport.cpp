/*
 * Builds the service report workbook from a downloaded Sensors or Trace report CSV and its
 * optional identification and events partner files. prepareServiceReport checks the chosen file
 * and keeps only partner paths that exist. buildServiceReport then opens the template and loads a
 * ServiceOperationalTable, which holds the text as UTF-8 with line start offsets. Every line is
 * checked, and the totals are read from the last non-blank line. It fills sheet 1 with totals and
 * card texts and sheet 2 with the event log, then saves while streaming the table rows into sheet
 * 3. The table's fields() fills m_fields, which integer() and row() read, so they must follow
 * fields() for the same line.
 */
#include "reports/servicereport.h"

#include "base/textcodec.h"
#include "reports/recorddecoders.h"
#include "reports/reportfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace vnt {

namespace {

// Used both as the failure status and as the head of the failure message.
const QString kOpenWorkbookFailed = QStringLiteral("Ошибка открытия книги Microsoft Excel!");
// Compared by equality after a failure to tell a cancellation from an error, so that a cancelled
// build shows no message box text.
const QString kCancelled = QStringLiteral("Построение отчета прервано.");

// Where each value stands in a line of the kind (Part of the report file layout).
struct Columns
{
    // Zero-based field indexes in a prepared line; -1 marks a value the kind does not have.
    int time, al, l, r, p, q, g, v, n, gh, m, err, koc, dv, vr;
    int lat, lon, coords; // Sensors: latitude and longitude; Trace: one coordinates text
    int to, qs, ht, c20, c50, c80, c100, c255;
};
// Sensors layout: latitude and longitude sit in fields 24 and 25 with no single coordinates text,
// and the totals sit in fields 15 to 22.
constexpr Columns kSensorsColumns{0, 13, 1, 2, 14, 3, 4, 5, 7, 8, 9, 12, 6, 10, 11, 24, 25, -1,
                                  15, 16, 17, 18, 19, 20, 21, 22};
// Trace layout: the coordinates come as one text in field 50, and latitude and longitude are
// absent.
constexpr Columns kTraceColumns{0, 20, 16, 22, 21, 23, 24, 25, 27, 28, 29, 19, 26, 17, 18, -1, -1, 50,
                                39, 41, 42, 43, 44, 45, 46, 47};

// Any kind other than 1 reads with the Sensors layout.
const Columns &columnsOf(int kind) { return kind == 1 ? kTraceColumns : kSensorsColumns; }

// Only the part after the last "/" or "\" is changed. With no separator, slash is -1 and the whole
// path is treated as the name, e.g. "a_Датчики.csv" -> "a_Идентификация.csv".
QString replaceInFileName(const QString &path, const QString &from, const QString &to)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    name.replace(from, to);
    return path.left(slash + 1) + name;
}

// Both separator kinds count; a path without one is returned whole.
QString fileNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// Cuts a text at any of the separators, as a line list built from it with every separator turned
// into a line break: an empty text gives nothing, a separator at the very end no empty last part.
QStringList splitAt(const QString &text, QStringView separators)
{
    // Empty parts between two adjacent separators are kept: "a;;b" gives "a", "", "b".
    QStringList parts;
    if (text.isEmpty())
        return parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text.at(i))) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    if (start < text.size())
        parts << text.mid(start);
    return parts;
}

// An empty text gives an empty cell rather than an empty string cell.
CellValue textCell(const QString &text) { return text.isEmpty() ? CellValue() : CellValue::str(text); }

// Writes the byte most significant bit first into cells at..at+7, e.g. 0xA0 -> 1,0,1,0,0,0,0,0.
// The caller must leave room for eight cells.
void putBits(std::vector<CellValue> &cells, int at, int byte)
{
    for (int i = 0; i < 8; ++i)
        cells[size_t(at + i)] = CellValue::num((byte >> (7 - i)) & 1);
}

// Keeps the reader's own error text when it set one and only supplies a generic message otherwise.
bool loadLines(const QString &path, QStringList &lines, QString *error)
{
    if (!loadLineList(path, lines, error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("Не удается прочитать файл ") + QDir::toNativeSeparators(path);
        return false;
    }
    return true;
}

} // namespace

// Resolved against the program folder when the report is built.
QString serviceReportTemplateName() { return QStringLiteral("Отчет ВНТ ЛИР-90C.xltx"); }

// Kind 1 (Trace) maps to the custom fields file, any other kind maps to identification. Only the
// file name is changed, never the folders.
QString serviceIdentificationPath(int kind, const QString &sourcePath)
{
    return kind == 1 ? replaceInFileName(sourcePath, QStringLiteral("Трассировка сообщений"), QStringLiteral("Произвольные поля"))
                     : replaceInFileName(sourcePath, QStringLiteral("Датчики"), QStringLiteral("Идентификация"));
}

// The events file is the identification or custom fields partner with its word replaced by
// "События".
QString serviceEventsPath(int kind, const QString &identificationPath)
{
    return replaceInFileName(identificationPath, kind == 1 ? QStringLiteral("Произвольные поля") : QStringLiteral("Идентификация"),
                             QStringLiteral("События"));
}

// The checks run in order: empty path, then a ".csv" suffix (compared case-sensitively, so ".CSV"
// is refused), then existence. Partner paths that are not existing files stay empty, and the build
// later skips their sheets.
bool prepareServiceReport(int kind, const QString &programDir, const QString &chosenPath, const QDateTime &now,
                          ServiceReportJob &job, ReportRefusal &refusal)
{
    if (chosenPath.isEmpty()) {
        refusal.status = QStringLiteral("Откройте файл для создания отчета!");
        refusal.message = QStringLiteral("Выберите файл для создания отчета!");
        return false;
    }
    const QFileInfo info(chosenPath);
    if (info.suffix().isEmpty() || QLatin1Char('.') + info.suffix() != QLatin1String(".csv")) {
        refusal.status = QStringLiteral("Сохраните файл в формате \".csv\"!");
        refusal.message = QStringLiteral("Ошибка созадния отчета!\nСохраните файл в формате \".csv\"!");
        return false;
    }
    if (!info.isFile()) {
        refusal.status = QStringLiteral("Файл не найден.");
        refusal.message = QStringLiteral("Выберите файл для создания отчета!\nФайл не найден: ") + QDir::toNativeSeparators(chosenPath);
        return false;
    }
    // Resets the job so no path from an earlier preparation survives.
    job = ServiceReportJob();
    // Any kind other than 1 is stored as 2 (Sensors).
    job.kind = kind == 1 ? 1 : 2;
    job.sourcePath = chosenPath;
    job.programDir = programDir;
    job.outputPath = defaultReportPath(programDir, chosenPath, now);
    const QString ident = serviceIdentificationPath(job.kind, chosenPath);
    const QString events = serviceEventsPath(job.kind, ident);
    job.identificationPath = QFileInfo(ident).isFile() ? ident : QString();
    job.eventsPath = QFileInfo(events).isFile() ? events : QString();
    return true;
}

// Minutes become "H:MM:00" with unpadded hours: 125 -> "2:05:00", -61 -> "-1:01:00".
QString operatingTimeText(qint64 minutes)
{
    const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
    const quint64 m = minutes < 0 ? 0 - quint64(minutes) : quint64(minutes); // no overflow at the smallest value
    return sign + QString::number(m / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(m % 60, 2, 10, QLatin1Char('0'))
           + QStringLiteral(":00");
}

// ---------------------------------------------------------------------------------------------

bool ServiceOperationalTable::load(const QString &path, int kind, QString *error)
{
    // Reads the whole file at once. An open or read failure reports the native path and the device
    // error.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удается открыть файл ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                     + f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Не удается прочитать файл ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                     + f.errorString();
        return false;
    }
    setBytes(bytes, kind, QFileInfo(path).fileName());
    return true;
}

// Any kind other than 1 is stored as 2.
void ServiceOperationalTable::setBytes(const QByteArray &bytes, int kind, const QString &name)
{
    m_kind = kind == 1 ? 1 : 2;
    m_name = name;
    int bom = 0;
    // UTF-8 input is kept as it is without its byte-order mark; any other encoding is decoded and
    // re-encoded to UTF-8, so all later byte work sees UTF-8.
    const TextEncoding enc = detectTextEncoding(bytes, &bom);
    if (enc == TextEncoding::Utf8)
        m_text = bytes.mid(bom);
    else
        m_text = decodeText(bytes).toUtf8();
    // Line starts: CR LF, a bare LF or a bare CR ends a line; a final break makes no empty line.
    m_starts.clear();
    const char *s = m_text.constData();
    const qsizetype n = m_text.size();
    // Only a capacity hint; the vector grows as needed.
    m_starts.reserve(size_t(n / 64 + 2));
    qsizetype start = 0;
    // m_starts gets each line's start plus a final sentinel n, e.g. "a\r\nb\nc" (n = 6) gives 0,
    // 3, 5, 6, which is three lines.
    for (qsizetype i = 0; i < n;) {
        const void *lfHit = std::memchr(s + i, '\n', size_t(n - i));
        const qsizetype lf = lfHit ? static_cast<const char *>(lfHit) - s : n;
        // A CR is searched only before the next LF, so a CR ending a line is found before any
        // later LF. A CR followed directly by LF consumes both.
        const void *crHit = std::memchr(s + i, '\r', size_t(lf - i));
        if (crHit) {
            const qsizetype cr = static_cast<const char *>(crHit) - s;
            i = cr + 1 < n && s[cr + 1] == '\n' ? cr + 2 : cr + 1;
        } else if (lfHit) {
            i = lf + 1;
        } else {
            break;
        }
        m_starts.push_back(start);
        start = i;
    }
    if (start < n)
        m_starts.push_back(start);
    m_starts.push_back(n);
}

// Out-of-range lines give an empty view. Bounds come from the sentinel, and the trailing LF then
// CR are trimmed so the view holds only the content.
QByteArrayView ServiceOperationalTable::lineBytes(int line) const
{
    if (line < 0 || line + 1 >= int(m_starts.size()))
        return {};
    const char *s = m_text.constData();
    qsizetype b = m_starts[size_t(line)], e = m_starts[size_t(line) + 1];
    if (e > b && s[e - 1] == '\n')
        --e;
    if (e > b && s[e - 1] == '\r')
        --e;
    return QByteArrayView(s + b, e - b);
}

// Line and column are shown 1-based, with the column's name added when the kind's name table knows
// it.
QString ServiceOperationalTable::where(int line, int column) const
{
    const QString name = m_kind == 1 ? traceColumnName(column) : sensorsColumnName(column);
    return QStringLiteral("Файл %1, строка %2, столбец %3%4")
        .arg(m_name)
        .arg(line + 1)
        .arg(column + 1)
        .arg(name.isEmpty() ? QString() : QStringLiteral(" (") + name + QLatin1Char(')'));
}

// Splits a line as the report readers do (a quoted "0.00" becomes 0, quotes dropped, ";" cuts);
// false when the line holds nothing but blanks.
bool ServiceOperationalTable::fields(int line, QString *)
{
    // Both kinds use the Trace preparation. The views in m_fields point into m_scratch, so they
    // stay valid only until the next fields() call.
    prepareReportLine(lineBytes(line), ReportLineKind::Trace, m_scratch);
    bool blank = true;
    for (const char c : std::as_const(m_scratch))
        blank = blank && c == ' ';
    // An empty line counts as blank too. m_fields is cleared so callers can see the line had no
    // fields.
    if (blank) {
        m_fields.clear();
        return false;
    }
    splitReportFields(m_scratch, m_fields);
    return true;
}

// Reads m_fields, so fields() must have been run on the same line. A missing column and a
// non-integer text give different messages.
bool ServiceOperationalTable::integer(int line, int column, qint64 &value, QString *error) const
{
    if (size_t(column) >= m_fields.size()) {
        if (error)
            *error = where(line, column) + QStringLiteral(": столбца нет в строке. Отчет не создан.");
        return false;
    }
    if (!parseReportInteger(m_fields[size_t(column)], &value)) {
        if (error)
            *error = where(line, column) + QStringLiteral(": \"") + QString::fromUtf8(m_fields[size_t(column)])
                     + QStringLiteral("\" не является целым числом. Отчет не создан.");
        return false;
    }
    return true;
}

bool ServiceOperationalTable::row(int line, std::vector<CellValue> &cells, QString *error)
{
    // Every call starts from kServiceTableColumns empty cells, so a blank line returns true with
    // an all-empty row.
    cells.assign(size_t(kServiceTableColumns), CellValue());
    if (!fields(line, error))
        return true; // an empty line: an empty row
    const Columns &c = columnsOf(m_kind);
    qint64 al, l, r, p, q, g, v, n, gh, m, err, koc, dv, vr;
    // All fourteen integer columns must parse even if only part of each is used. The first failure
    // in this order stops with its error.
    if (!integer(line, c.al, al, error) || !integer(line, c.l, l, error) || !integer(line, c.r, r, error)
        || !integer(line, c.p, p, error) || !integer(line, c.q, q, error) || !integer(line, c.m, m, error)
        || !integer(line, c.g, g, error) || !integer(line, c.v, v, error) || !integer(line, c.vr, vr, error)
        || !integer(line, c.koc, koc, error) || !integer(line, c.dv, dv, error) || !integer(line, c.n, n, error)
        || !integer(line, c.gh, gh, error) || !integer(line, c.err, err, error))
        return false;
    // Texts: a line that ends early (an empty last field is not written) has none.
    const auto textAt = [&](int column) {
        return size_t(column) < m_fields.size() ? m_fields[size_t(column)] : QByteArrayView();
    };
    // Keeps the low 16 bits as a signed value: 1234 -> 1234, 65535 -> -1, so al = 65535 gives
    // -0.01.
    const auto s16 = [](qint64 x) { return double(int16_t(uint16_t(x))); };
    if (!textAt(c.time).isEmpty())
        cells[0] = CellValue::str(textAt(c.time).toByteArray().toStdString());
    // Scaled values: the exact decimal (1234 -> 12.34), as the recorder reports hold them.
    cells[1] = CellValue::num(s16(al) / 100.0);
    cells[2] = CellValue::num(s16(l) / 100.0);
    cells[3] = CellValue::num(s16(r) / 100.0);
    // Tenths: p = 1234 gives 123.4.
    cells[4] = CellValue::num(s16(p) / 10.0);
    cells[5] = CellValue::num(s16(q) / 100.0);
    // Only the low byte is kept, so 0x1234 gives 52.
    cells[6] = CellValue::num(double(m & 0xFF));
    cells[7] = CellValue::num(s16(g) / 10.0);
    cells[8] = CellValue::num(0);
    // Read as unsigned 16 bits: 65535 gives 6553.5.
    cells[9] = CellValue::num(double(uint16_t(v)) / 10.0);
    // Six bytes fill columns 10 to 57 in eight-bit groups: vr high byte, koc high, koc low, dv
    // high, dv low, then vr low.
    putBits(cells, 10, int((vr >> 8) & 0xFF));
    putBits(cells, 18, int((koc >> 8) & 0xFF));
    putBits(cells, 26, int(koc & 0xFF));
    putBits(cells, 34, int((dv >> 8) & 0xFF));
    putBits(cells, 42, int(dv & 0xFF));
    putBits(cells, 50, int(vr & 0xFF));
    cells[58] = CellValue::num(double(n & 0xFF));
    cells[59] = CellValue::num(double(gh & 0xFF));
    cells[60] = CellValue::num(double(err & 0xFF));
    // Trace takes its one text. Sensors joins "lat, lon" only when the latitude column is in the
    // line; a missing longitude then gives "lat, ".
    std::string coords;
    if (c.coords >= 0) {
        coords = textAt(c.coords).toByteArray().toStdString();
    } else if (size_t(c.lat) < m_fields.size()) {
        coords = textAt(c.lat).toByteArray().toStdString();
        coords += ", ";
        coords += textAt(c.lon).toByteArray().toStdString();
    }
    if (!coords.empty())
        cells[61] = CellValue::str(std::move(coords));
    return true;
}

bool ServiceOperationalTable::check(ServiceTotals &totals, QString *error, const std::function<bool(int)> &step)
{
    std::vector<CellValue> cells;
    int last = -1;
    for (int line = 1; line < lineCount(); ++line) {
        if (step && !step(line)) {
            if (error)
                *error = kCancelled;
            return false;
        }
        if (!row(line, cells, error))
            return false;
        if (!m_fields.empty())
            last = line;
    }
    // With no non-blank data line, the totals stay zero and the check succeeds.
    totals = ServiceTotals();
    if (last < 0)
        return true;
    // Re-splits the last data line, because a blank line after it has cleared m_fields.
    fields(last, error);
    const Columns &c = columnsOf(m_kind);
    return integer(last, c.to, totals.to, error) && integer(last, c.qs, totals.qs, error)
           && integer(last, c.ht, totals.ht, error) && integer(last, c.c20, totals.c20, error)
           && integer(last, c.c50, totals.c50, error) && integer(last, c.c80, totals.c80, error)
           && integer(last, c.c100, totals.c100, error) && integer(last, c.c255, totals.c255, error);
}

// ---------------------------------------------------------------------------------------------

bool serviceEventLog(const QStringList &raw, CellGrid &grid)
{
    // The header line must name "Время события". Quotes and the listed unit suffixes are stripped
    // from every line before parsing.
    if (raw.isEmpty() || !raw.first().contains(QStringLiteral("Время события")))
        return false;
    QStringList lines = raw;
    for (QString &line : lines) {
        line.remove(QLatin1Char('"'));
        for (const QString &unit : {QStringLiteral(" %"), QStringLiteral(" т"), QStringLiteral(" м/с"), QStringLiteral(" м"),
                                    QStringLiteral(" град")})
            line.remove(unit);
    }
    // Each event takes 14 lines after the header, and a partial last block is dropped: 30 lines
    // give 2 events. The grid gets one extra empty row.
    const int events = int((lines.size() - 1) / 14);
    grid = CellGrid(events + 1, 13);
    static const QString kinds[] = {QStringLiteral("ОГРАНИЧЕНИЕ"), QStringLiteral("НЕИСПРАВНОСТЬ"), QStringLiteral("НАСТРОЙКА"),
                                    QStringLiteral("ПЕРЕГРУЗКА")};
    for (int e = 0; e < events; ++e) {
        // Line k (1..14) of event e, i.e. lines.at(14e + k).
        const auto block = [&](int k) -> const QString & { return lines.at(14 * e + k); };
        const QStringList head = splitAt(block(1), u";");
        grid.at(e, 0) = textCell(head.value(0));
        QString kind;
        // The last listed kind found in the second head field wins.
        for (const QString &k : kinds)
            if (head.value(1).contains(k))
                kind = k;
        grid.at(e, 1) = textCell(kind);
        for (int k = 4; k <= 9; ++k) {
            const QStringList parts = splitAt(QString(block(k)).replace(QLatin1Char('.'), QLatin1Char(',')), u":=");
            grid.at(e, k - 2) = parts.size() > 1 ? textCell(parts.at(1)) : CellValue::str(QStringLiteral("-"));
        }
        for (int k = 10; k <= 13; ++k) {
            const QStringList parts = splitAt(QString(block(k)).remove(QStringLiteral(".00")), u":=");
            grid.at(e, k - 2) = parts.size() > 1 ? textCell(QString(parts.at(1)).remove(QStringLiteral(".0")))
                                                 : CellValue::str(QStringLiteral("-"));
        }
        const QString mode = splitAt(block(14), u";:=").value(1);
        if (mode.contains(QStringLiteral("1.0")))
            grid.at(e, 12) = CellValue::str(QStringLiteral("Работа"));
        if (mode.contains(QStringLiteral("0.0")))
            grid.at(e, 12) = CellValue::str(QStringLiteral("Настройка"));
    }
    return true;
}

std::vector<std::pair<QString, QString>> serviceCardTexts(const QStringList &raw)
{
    std::vector<std::pair<QString, QString>> cells;
    if (raw.size() <= 13)
        return cells;
    // Fixed line-to-cell places. Empty values are returned too, and the caller skips them.
    static const std::pair<int, const char *> places[] = {{1, "I5"}, {2, "I6"}, {3, "I7"}, {4, "I10"},
                                                          {9, "I14"}, {10, "I16"}, {13, "I18"}};
    for (const auto &[line, cell] : places) {
        // The value is the field after the item's name ("1.1 Марка крана;КС-45717;" -> КС-45717).
        const QString value = splitAt(QString(raw.at(line)).remove(QLatin1Char('"')), u";").value(1);
        cells.emplace_back(QString::fromLatin1(cell), value);
    }
    return cells;
}

// ---------------------------------------------------------------------------------------------

ReportOutcome buildServiceReport(const ServiceReportJob &job, ReportProgress &progress)
{
    ReportOutcome out;
    // Returns a copy of out with the failure filled in, so each error path is a single return.
    const auto failed = [&](const QString &status, const QString &message) {
        out.ok = false;
        out.status = status;
        out.message = message;
        return out;
    };
    QString error;

    progress.set(QStringLiteral("Запуск MS Excel..."), 0);
    progress.setStatus(QStringLiteral("Открытие шаблона отчета в MS Excel..."));
    Workbook book;
    if (!book.open(QDir(job.programDir).filePath(serviceReportTemplateName()), &error))
        return failed(kOpenWorkbookFailed, kOpenWorkbookFailed + QLatin1Char('\n') + error);
    if (!book.selectSheet(1, &error))
        return failed(error, error);

    // Operational table (sheet 3): checked and totalled now, streamed into the sheet when saving.
    ServiceTotals totals;
    ServiceOperationalTable table;
    int rows = 0;
    const QString sourceName = fileNameOf(job.sourcePath);
    // The table is used only when the source name carries one of the two words and the file has
    // more than three lines. Otherwise rows stays 0 and the totals stay zero.
    if (sourceName.contains(QStringLiteral("Трассировка сообщений")) || sourceName.contains(QStringLiteral("Датчики"))) {
        if (!table.load(job.sourcePath, job.kind, &error))
            return failed(QStringLiteral("Файл не найден."), error);
        if (table.lineCount() > 3) {
            // Data lines only: the header is not counted.
            rows = table.lineCount() - 1;
            if (book.sheetCount() < 3) {
                const QString e = QStringLiteral("В шаблоне отчета нет листа 3.");
                return failed(e, e);
            }
            progress.set(QStringLiteral("Загрузка оперативной информации..."), 0);
            const bool ok = table.check(totals, &error, [&](int line) {
                progress.setPercent(int(qint64(line) * 100 / rows));
                return !progress.isCancelled();
            });
            if (!ok)
                return failed(error, error == kCancelled ? QString() : error);
            progress.set(QStringLiteral("Заполнение таблиц MS Excel..."), 0);
        }
    }

    // Information card (sheet 1).
    if (job.identificationPath.contains(QStringLiteral("Произвольные поля"))
        || job.identificationPath.contains(QStringLiteral("Идентификация"))) {
        progress.setStatus(QStringLiteral("Заполнение листа \"Информационна карта\"  MS Excel..."));
        bool ok = book.selectSheet(1, &error);
        ok = ok && book.writeValue(QStringLiteral("I27"), CellValue::num(double(totals.ht) / 10.0), &error);
        ok = ok && book.writeValue(QStringLiteral("I25"), CellValue::str(operatingTimeText(totals.to)), &error);
        ok = ok && book.writeValue(QStringLiteral("I26"), CellValue::num(double(totals.qs) / 100.0), &error);
        ok = ok && book.writeValue(QStringLiteral("G32"), CellValue::num(double(totals.c20)), &error);
        ok = ok && book.writeValue(QStringLiteral("G33"), CellValue::num(double(totals.c50)), &error);
        ok = ok && book.writeValue(QStringLiteral("G34"), CellValue::num(double(totals.c80)), &error);
        ok = ok && book.writeValue(QStringLiteral("G35"), CellValue::num(double(totals.c100)), &error);
        ok = ok && book.writeValue(QStringLiteral("G36"), CellValue::num(double(totals.c255)), &error);
        if (!ok)
            return failed(error, error);
        QStringList lines;
        if (!loadLines(job.identificationPath, lines, &error))
            return failed(error, error);
        for (const auto &[cell, text] : serviceCardTexts(lines))
            if (!text.isEmpty() && !book.writeValue(cell, CellValue::str(text), &error))
                return failed(error, error);
    }

    // Event log (sheet 2).
    if (job.eventsPath.contains(QStringLiteral("События"))) {
        QStringList lines;
        if (!loadLines(job.eventsPath, lines, &error))
            return failed(error, error);
        CellGrid grid;
        if (serviceEventLog(lines, grid)) {
            progress.setStatus(QStringLiteral("Загрузка журнала событий..."));
            // The grid has events + 1 rows, so for 2 events the range is A7:M9.
            const QString range = QStringLiteral("A7:M") + QString::number(grid.rows() - 1 + 7);
            progress.setStatus(QStringLiteral("Заполнение листа \"События\"  MS Excel..."));
            if (!book.selectSheet(2, &error) || !book.writeBlock(range, std::move(grid), &error))
                return failed(error, error);
        }
    }

    // Checked once more before anything is written to disk.
    if (progress.isCancelled())
        return failed(kCancelled, QString());
    const QFileInfo target(job.outputPath);
    if (!QDir().mkpath(target.absolutePath())) {
        const QString e = QStringLiteral("Не удается создать папку ") + QDir::toNativeSeparators(target.absolutePath());
        return failed(e, e);
    }
    bool saved;
    if (rows > 0) {
        // rows + 1 rows from A7: the last one is left empty.
        StreamedBlock block;
        block.sheet = 3;
        block.first = {kServiceTableFirstRow, 0};
        block.rows = rows + 1;
        block.cols = kServiceTableColumns;
        progress.set(QStringLiteral("Заполнение таблиц MS Excel..."), 0);
        // index runs from 0 to rows, and index rows stays empty. Progress and cancellation are
        // checked every 1024 rows, and index + 1 skips the header line.
        block.produce = [&](int index, std::vector<CellValue> &cells, QString *err) {
            if (index >= rows)
                return true;
            if ((index & 1023) == 0) {
                progress.setPercent(int(qint64(index) * 100 / rows));
                if (progress.isCancelled()) {
                    if (err)
                        *err = kCancelled;
                    return false;
                }
            }
            return table.row(index + 1, cells, err);
        };
        saved = saveWorkbookWithBlock(book, block, job.outputPath, &error);
    } else {
        // Without a table, the workbook is saved with only sheets 1 and 2 filled.
        saved = book.save(job.outputPath, &error);
    }
    if (!saved)
        return failed(error, error == kCancelled ? QString() : error);
    out.ok = true;
    out.status = QStringLiteral("Отчет создан.");
    out.outputPath = job.outputPath;
    return out;
}

} // namespace vnt
