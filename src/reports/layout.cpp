/*
 * Fills a spreadsheet from a binary dump as a report description directs. loadLirDescription and
 * loadOgDescription read the description from the program folder into a LayoutDescription whose
 * line() splits a line into fields. The LIR description is unscrambled, first with the configured
 * mask and then with the built-in one, and is accepted only when it names a workbook template.
 * LayoutInterpreter::run walks the description from its third line and routes each line by its
 * field 3 type: to a registered event handler, to addrCycle for a ring of records written as one
 * block, or to single for one cell. single and addrCycle write through ExcelLink after ensureSheet
 * selects the sheet. DumpFile zero-fills reads beyond the file and tallies requested against read
 * bytes, which DumpCoverage turns into a list of short areas.
 */
#include "reports/layout.h"

#include "base/scrambledtextfile.h"
#include "base/inifile.h"
#include "base/textcodec.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vnt {

namespace {

const QString kNoLibrary = QStringLiteral("Нет библиотеки.");

// A name read from a data file must stay a plain file name in the program folder.
bool isPlainFileName(const QString &name)
{
    // Rejects "." and "..", as well as any name containing '/', '\\' or ':'; for example
    // "sub/a.xltx" and "C:a.xltx" both fail.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1Char(':'));
}

// False when the file cannot be opened or when reading it reports an error; in the latter case
// bytes has already been replaced.
bool readDescriptionFile(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

} // namespace

// Test that decides whether a decoded description is readable: the template name must be a plain
// file name whose suffix, in any letter case, is xltx, xlsx, xltm or xlsm. "Report.XLTX" passes,
// "report.xls" fails.
bool describesTemplate(const LayoutDescription &description)
{
    const QString name = description.templateName();
    const QString suffix = QFileInfo(name).suffix().toLower();
    return isPlainFileName(name)
           && (suffix == QLatin1String("xltx") || suffix == QLatin1String("xlsx") || suffix == QLatin1String("xltm")
               || suffix == QLatin1String("xlsm"));
}

// Percent is clamped to 0..100 before comparing, so set(s, 150) after set(s, 100) does not call
// update again; update runs only when status or percent actually changes.
void ReportProgress::set(const QString &status, int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (status == m_status && percent == m_percent)
        return;
    m_status = status;
    m_percent = percent;
    if (update)
        update(status, percent);
}

LayoutLine LayoutDescription::line(int index) const
{
    LayoutLine l;
    if (index >= 0 && index < lines.size())
        l.fields = lines[index].split(separator);
    return l;
}

QStringList descriptionLines(const QString &text)
{
    QString t = text;
    const qsizetype zero = t.indexOf(QChar(0));
    if (zero >= 0)
        t.truncate(zero);
    return splitLines(t);
}

QString chooseLirDescription(const QString &programDir, const QString &model, const QString &version)
{
    // Looks up the entry keyed by version in the section named by model. "нет" marks a missing
    // entry, and only ЛИР-90С has a default for it. A name that is not plain comes back empty,
    // which loadLirDescription reports as kNoLibrary.
    IniFile ini(QDir(programDir).filePath(kVersionRpFile));
    QString name = ini.readString(model, version, QStringLiteral("нет"));
    if (name == QStringLiteral("нет"))
        name = model == QStringLiteral("ЛИР-90С") ? kLir90cDescription : QString();
    return isPlainFileName(name) ? name : QString();
}

bool loadLirDescription(const QString &programDir, const QString &model, const QString &version, uint8_t mask,
                        LayoutDescription &description, QString *error)
{
    const QString name = chooseLirDescription(programDir, model, version);
    QByteArray stored;
    if (name.isEmpty() || !readDescriptionFile(QDir(programDir).filePath(name), stored)) {
        if (error)
            *error = kNoLibrary;
        return false;
    }
    // Unscrambles the whole file with mask m, cuts it at the first NUL, decodes it as CP1251 and
    // splits it into tab-separated lines; it runs at most twice.
    const auto decode = [&](uint8_t m) {
        QByteArray text = unscrambleBytes(stored, m);
        if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
            text.truncate(zero);
        LayoutDescription d;
        d.lines = descriptionLines(fromCp1251(text));
        d.separator = QLatin1Char('\t');
        d.fileName = name;
        return d;
    };
    // The shipped descriptions are scrambled with the built-in mask; a "Ключ маски" set for the
    // deployment's key files need not fit them. Line 0 names the workbook template, which tells
    // whether a mask reads the file.
    description = decode(mask);
    if (describesTemplate(description))
        return true;
    // Retrying only makes sense with a different mask, since the same mask would give the same
    // text.
    if (mask != kDefaultScrambleMask) {
        LayoutDescription fallback = decode(kDefaultScrambleMask);
        if (describesTemplate(fallback)) {
            description = std::move(fallback);
            description.warnings << QStringLiteral("Описание %1 прочитано со встроенным ключом маски: "
                                                   "ключ маски из VNT.ini к нему не подходит.").arg(name);
            return true;
        }
    }
    // Here description still holds the text decoded with the caller's mask.
    if (error)
        *error = QStringLiteral("Описание %1 не читается: в первой строке нет имени шаблона отчета "
                                "(не подходит ни ключ маски из VNT.ini, ни встроенный).").arg(name);
    return false;
}

bool loadOgDescription(const QString &programDir, LayoutDescription &description, QString *error)
{
    QByteArray bytes;
    if (!readDescriptionFile(QDir(programDir).filePath(kOg2cDescription), bytes)) {
        if (error)
            *error = kNoLibrary;
        return false;
    }
    // Unlike the LIR description, this one is read without unscrambling or a template-name check,
    // and its fields are split on ';'.
    description.lines = descriptionLines(decodeText(bytes));
    description.separator = QLatin1Char(';');
    description.fileName = kOg2cDescription;
    return true;
}

// ---------------------------------------------------------------------------------------------

bool DumpFile::open(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // The size is taken once here; readInto bounds its reads by it.
    m_size = m_file.size();
    return true;
}

void DumpFile::readInto(qint64 offset, uint8_t *dest, int count)
{
    // dest is zeroed first, so bytes past the end read as 0. requested grows by every positive
    // count and inside only by the bytes actually read: 10 bytes starting 4 before the end add 10
    // and 4.
    std::memset(dest, 0, size_t(std::max(count, 0)));
    if (count <= 0)
        return;
    m_tally.requested += count;
    if (offset < 0 || offset >= m_size || !m_file.seek(offset))
        return;
    const qint64 got = m_file.read(reinterpret_cast<char *>(dest), count);
    m_tally.inside += std::max<qint64>(got, 0);
}

void DumpCoverage::end(const DumpFile &dump, const QString &area, qint64 at)
{
    const DumpFile::Tally now = dump.tally();
    // Counts only reads made since m_start. An area whose reads all landed inside the file is not
    // listed, and one with some bytes inside is marked as partial.
    const qint64 requested = now.requested - m_start.requested, inside = now.inside - m_start.inside;
    if (inside >= requested)
        return;
    m_missing << (inside == 0 ? QStringLiteral("%1 (с байта %2)").arg(area).arg(at)
                              : QStringLiteral("%1 (с байта %2, частично)").arg(area).arg(at));
}

QByteArray DumpFile::read(qint64 offset, int count)
{
    // Always returns count bytes (none for a negative count), zero wherever the file has no data.
    QByteArray out(std::max(count, 0), '\0');
    readInto(offset, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
    return out;
}

bool recordCheck(const uint8_t *record, int last)
{
    // A record is valid when its bytes 0..last add up, modulo 256, to 0xFF: {0x10, 0xEF} passes,
    // {0x10, 0xEE} does not.
    uint8_t sum = 0;
    for (int i = 0; i <= last; ++i)
        sum = uint8_t(sum + record[i]);
    return sum == 0xFF;
}

// ---------------------------------------------------------------------------------------------

bool parseDecimalScale(const QString &text, DecimalScale &scale)
{
    // Accepts an optional sign, then digits with at most one ',' or '.'. It stores the value as an
    // integer mantissa plus a count of decimals: "-0,05" gives -5 and 2, "5." gives 5 and 0, and
    // "," is rejected.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    qint64 mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        // Fifteen digits keep the mantissa below 10^15, so scaledText's 128-bit product cannot
        // overflow.
        if (++digits > 15)
            return false;
        mantissa = mantissa * 10 + (c.unicode() - '0');
        if (point)
            ++decimals;
    }
    if (digits == 0)
        return false;
    scale.mantissa = negative ? -mantissa : mantissa;
    scale.decimals = decimals;
    return true;
}

QString scaledText(qint64 value, const DecimalScale &scale)
{
    // Multiplies in 128 bits, writes the magnitude's digits and puts the comma before the last
    // decimals of them. For example, 1234 with mantissa 5 and 2 decimals gives 6170, then "61,70",
    // then "61,7" once trailing fraction zeros are dropped.
    const __int128 product = __int128(value) * scale.mantissa;
    const bool negative = product < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)(-product) : (unsigned __int128)product;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(mag % 10)));
        mag /= 10;
    } while (mag > 0);
    // Left-pads so at least one digit stays before the comma: 3 with 2 decimals becomes "003",
    // written "0,03".
    if (int(digits.size()) <= scale.decimals)
        digits.insert(0, size_t(scale.decimals + 1 - int(digits.size())), '0');
    std::string whole = digits.substr(0, digits.size() - size_t(scale.decimals));
    std::string frac = digits.substr(digits.size() - size_t(scale.decimals));
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    std::string out = whole;
    if (!frac.empty())
        out += ',' + frac;
    if (negative && out != "0")
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

CellValue numericText(const QString &text)
{
    // Numeric only for an optional '-', one or more digits and an optional ',' with at least one
    // digit after it, and nothing else. "-12,5" becomes 12.5, while "12,", ",5", "1.5" and "+1"
    // stay text.
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == QLatin1Char('-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        ++i;
        ++digits;
    }
    if (digits > 0 && i < n && text[i] == QLatin1Char(',')) {
        ++i;
        qsizetype frac = 0;
        while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            ++i;
            ++frac;
        }
        if (frac == 0)
            digits = 0;
    }
    if (digits == 0 || i != n)
        return CellValue::str(text);
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return CellValue::num(t.toDouble());
}

QString floatText(float value)
{
    // NaN and infinities give an empty string; the decimal point is turned into a comma to match
    // numericText.
    if (!std::isfinite(value))
        return QString();
    // The shortest plain decimal that reads back as the same value: no exponent form, which a
    // spreadsheet would keep as text ("1E-04").
    char buf[128];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc())
        return QString();
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

CellValue floatCell(float value)
{
    // Prints the float in its shortest form and reads that back as a double, so 0.1f becomes the
    // cell value 0.1 rather than its widened binary value 0.100000001490116.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return CellValue::num(d);
}

QString twoHex(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    const char s[2] = {digits[b >> 4], digits[b & 15]};
    return QString::fromLatin1(s, 2);
}

QString hexText(const QByteArray &bytes, const QString &separator)
{
    QString s;
    // Bytes are written last to first, each followed by separator, the last one included: {0x01,
    // 0xAB} with " " gives "AB 01 ".
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        s += twoHex(uint8_t(bytes[i])) + separator;
    return s;
}

QString timeText(quint64 seconds)
{
    // Hours do not wrap at 24: 90061 seconds gives "25:01:01".
    const quint64 h = seconds / 3600, m = seconds % 3600 / 60, sec = seconds % 60;
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
}

QString lirDateText(const QByteArray &bytes8, int size, const QString &model)
{
    const auto b = [&](int i) { return i < bytes8.size() ? uint8_t(bytes8[i]) : uint8_t(0); };
    if (model == QStringLiteral("ЛИР-70")) {
        // Each byte holds two decimal digits, tens in the high nibble masked to that digit's range
        // and units in the low nibble. The result reads "hh:mm dd.mm.20yy", and an all-zero date
        // gives an empty string.
        const int minT = (b(0) >> 4) & 7, minU = b(0) & 15;
        const int hT = (b(1) >> 4) & 3, hU = b(1) & 15;
        const int dT = (b(2) >> 4) & 3, dU = b(2) & 15;
        const int moT = (b(3) >> 4) & 1, moU = b(3) & 15;
        const int yT = (b(4) >> 4) & 15, yU = b(4) & 15;
        const QString text = QStringLiteral("%1%2:%3%4 %5%6.%7%8.20%9%10")
                                 .arg(hT).arg(hU).arg(minT).arg(minU).arg(dT).arg(dU)
                                 .arg(moT).arg(moU).arg(yT).arg(yU);
        return text == QLatin1String("00:00 00.00.2000") ? QString() : text;
    }
    // These two models print three bytes in hex in stored order. Other models swap the first two,
    // and for size 4 they print bytes 3 and 2 together as the last group.
    if (model == QStringLiteral("ЛИР-90Б") || model == QStringLiteral("ЛИР-90С"))
        return twoHex(b(0)) + QLatin1Char('.') + twoHex(b(1)) + QLatin1Char('.') + twoHex(b(2));
    if (size == 4)
        return twoHex(b(1)) + QLatin1Char('.') + twoHex(b(0)) + QLatin1Char('.') + twoHex(b(3)) + twoHex(b(2));
    return twoHex(b(1)) + QLatin1Char('.') + twoHex(b(0)) + QLatin1Char('.') + twoHex(b(2));
}

QString ogDateText(const uint8_t *b)
{
    // Bytes 2, 1 and 0 as zero-padded decimals: {24, 5, 3} gives "03.05.2024".
    return QStringLiteral("%1.%2.20%3").arg(b[2], 2, 10, QLatin1Char('0')).arg(b[1], 2, 10, QLatin1Char('0'))
        .arg(b[0], 2, 10, QLatin1Char('0'));
}

QString lir70FixedText(const uint8_t *b)
{
    // Five little-endian bytes with 16 fraction bits: {0x00, 0x80, 0x05, 0x00, 0x00} is 5 +
    // 128/256 = 5.5, written "5,5".
    const double v = double(b[4]) * 65536.0 + double(b[3]) * 256.0 + double(b[2]) + double(b[1]) / 256.0
                     + double(b[0]) / 65536.0;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// ---------------------------------------------------------------------------------------------

namespace {

enum class SingleType { Int, UShortInt, ShortInt, UChar, Char, Hex, Time, Data, Float, None };

SingleType singleType(const QString &name)
{
    static const std::pair<const char *, SingleType> types[] = {
        {"Int", SingleType::Int},   {"UShortInt", SingleType::UShortInt}, {"ShortInt", SingleType::ShortInt},
        {"UChar", SingleType::UChar}, {"Char", SingleType::Char},         {"Hex", SingleType::Hex},
        {"Time", SingleType::Time}, {"Data", SingleType::Data},           {"Float", SingleType::Float},
    };
    // Names match exactly and case-sensitively; anything else is None, which run passes over.
    for (const auto &t : types)
        if (name == QLatin1String(t.first))
            return t.second;
    return SingleType::None;
}

// The largest field 4 each type's buffer takes.
int bufferSize(SingleType t)
{
    // Char and Hex allow 50 bytes, the size of single's buffers, and Data's 8 matches the bytes
    // single hands to lirDateText. None allows 0.
    switch (t) {
    case SingleType::Int:
    case SingleType::Time:
    case SingleType::Float: return 4;
    case SingleType::UShortInt:
    case SingleType::ShortInt: return 2;
    case SingleType::UChar: return 1;
    case SingleType::Data: return 8;
    case SingleType::Char:
    case SingleType::Hex: return 50;
    case SingleType::None: break;
    }
    return 0;
}

CellValue textOut(const QString &prefix, const QString &body, const QString &suffix, bool numeric)
{
    // Only a bare number can become a numeric cell; with a prefix or suffix, such as "5" and " т",
    // the text "5 т" is written.
    if (numeric && prefix.isEmpty() && suffix.isEmpty())
        return numericText(body);
    return CellValue::str(prefix + body + suffix);
}

} // namespace

LayoutInterpreter::LayoutInterpreter(DumpFile &dump, ExcelLink &link, ReportProgress &progress, ReportFlavor flavor,
                                     const QString &model)
    : m_dump(dump), m_link(link), m_progress(progress), m_flavor(flavor), m_model(model)
{
}

// Types in this list reach the handler before the built-in AddrCycle and single handling, so
// listing one of those names overrides it.
void LayoutInterpreter::setEventHandler(const QStringList &types, EventHandler handler)
{
    m_eventTypes = types;
    m_eventHandler = std::move(handler);
}

bool LayoutInterpreter::number(const LayoutLine &line, int field, int index, qint64 &value, QString *error) const
{
    bool ok = false;
    // An empty or non-integer field fails; the message numbers description lines from 1.
    value = line.field(field).trimmed().toLongLong(&ok);
    if (!ok && error)
        *error = QStringLiteral("Ошибка в описании отчета, строка %1: поле %2 (\"%3\") не число.")
                     .arg(index + 1).arg(field).arg(line.field(field));
    return ok;
}

bool LayoutInterpreter::ensureSheet(int sheet, QString *error)
{
    // m_sheet caches the selected sheet and changes only after selectSheet succeeds.
    if (sheet == m_sheet)
        return true;
    if (!m_link.selectSheet(sheet, error))
        return false;
    m_sheet = sheet;
    return true;
}

bool LayoutInterpreter::run(const LayoutDescription &d, QString *error)
{
    m_sheet = 1;
    m_warnings.clear();
    m_linesPastEnd = 0;
    if (!m_link.selectSheet(1, error))
        return false;
    const int count = int(d.lines.size());
    if (m_flavor == ReportFlavor::Og)
        m_progress.setStatus(QStringLiteral("Загрузка данных из файла..."));
    for (int index = 2; index < count;) {
        if (m_progress.isCancelled()) {
            if (error)
                *error = QStringLiteral("Построение отчета прервано.");
            return false;
        }
        // LIR reports a percent per line, while OG only set its status once before the loop.
        if (m_flavor == ReportFlavor::Lir)
            m_progress.set(QStringLiteral("Загрузка данных из файла..."), index * 100 / count);
        const LayoutLine line = d.line(index);
        const QString type = line.field(3);
        if (m_eventHandler && m_eventTypes.contains(type)) {
            if (!m_eventHandler(type, error))
                return false;
            // 0 matches no sheet, so the next ensureSheet always selects again.
            m_sheet = 0; // the event reader picked its own sheets
            ++index;
        } else if (type == QLatin1String("AddrCycle")) {
            int consumed = 1;
            if (!addrCycle(d, index, consumed, error))
                return false;
            // consumed covers the AddrCycle line and its column lines, or only the line itself
            // when its column count is unusable.
            index += consumed;
        } else {
            if (singleType(type) != SingleType::None && !single(line, index, error))
                return false;
            ++index; // unknown types are passed over
        }
    }
    return ensureSheet(1, error);
}

bool LayoutInterpreter::single(const LayoutLine &line, int index, QString *error)
{
    const SingleType type = singleType(line.field(3));
    // A line without a sheet (field 6), or without either part of its cell reference (fields 7 and
    // 8), is passed over with no warning.
    if (line.field(7).trimmed().isEmpty() || line.field(8).trimmed().isEmpty() || line.field(6).trimmed().isEmpty())
        return true;
    qint64 addr = 0, addr2 = 0, size = 0, sheet = 0;
    if (!number(line, 1, index, addr, error))
        return false;
    // The address is checked before the other fields are parsed, so a line past the dump's end is
    // only counted, even when its other fields are malformed.
    if (addr >= m_dump.size()) {
        ++m_linesPastEnd;
        return true;
    }
    if (!number(line, 2, index, addr2, error) || !number(line, 4, index, size, error)
        || !number(line, 6, index, sheet, error))
        return false;
    // Records a warning and returns true, so run goes on with the next line.
    const auto skip = [&](const QString &why) {
        m_warnings << QStringLiteral("Строка %1 описания пропущена: %2.").arg(index + 1).arg(why);
        return true;
    };
    // The ЛИР-70 fixed-point Float reads its own five bytes whatever field 4 says.
    const bool lir70Fixed = type == SingleType::Float && m_flavor == ReportFlavor::Lir && m_model == QStringLiteral("ЛИР-70");
    // size must lie in 0..bufferSize(type), which also keeps reads within b1 and b2.
    if (!lir70Fixed && (size < 0 || size > bufferSize(type)))
        return skip(QStringLiteral("размер %1 больше допустимого для типа %2").arg(size).arg(line.field(3)));
    if (addr < 0 || addr2 < 0)
        return skip(QStringLiteral("отрицательный адрес"));

    const QString prefix = line.field(9), suffix = line.field(11);
    // The ЛИР-70 fixed value reads nothing here; it reads its five bytes below.
    const int n = lir70Fixed ? 0 : int(size);
    // As large as the largest size a type allows (bufferSize): a Char or Hex line may ask for 50.
    uint8_t b1[50] = {}, b2[50] = {};
    m_dump.readInto(addr, b1, n);
    // A second address of 0 means there is no second copy; b2 then stays zero and is not used.
    if (addr2 != 0)
        m_dump.readInto(addr2, b2, n);
    CellValue value;
    switch (type) {
    case SingleType::Int:
    case SingleType::UShortInt:
    case SingleType::ShortInt:
    case SingleType::UChar: {
        qint64 v1 = 0, v2 = 0;
        if (type == SingleType::Int) {
            v1 = int32_t(le32(b1));
            v2 = int32_t(le32(b2));
        } else if (type == SingleType::UShortInt) {
            v1 = le16(b1);
            v2 = le16(b2);
        } else if (type == SingleType::ShortInt) {
            v1 = les16(b1);
            v2 = les16(b2);
        } else {
            v1 = b1[0];
            v2 = b2[0];
        }
        // With a second copy, the larger of the two values is used.
        const qint64 v = addr2 != 0 ? std::max(v1, v2) : v1;
        // Only the exact text "1" writes the integer through textOut. Any other scale must parse
        // as a decimal, and the cell then gets float(scale) × v with no prefix or suffix: "0,1"
        // and 25 give 2.5.
        if (line.field(5) == QLatin1String("1")) {
            value = textOut(prefix, QString::number(v), suffix, true);
        } else {
            DecimalScale scale;
            if (!parseDecimalScale(line.field(5), scale)) {
                if (error)
                    *error = QStringLiteral("Ошибка в описании отчета, строка %1: масштаб \"%2\" не число.")
                                 .arg(index + 1).arg(line.field(5));
                return false;
            }
            QString t = line.field(5).trimmed();
            t.replace(QLatin1Char(','), QLatin1Char('.'));
            value = floatCell(t.toFloat() * float(v));
        }
        break;
    }
    case SingleType::Char: {
        const QByteArray raw = m_dump.read(addr, n);
        const qsizetype zero = raw.indexOf('\0');
        // The text stops at the first NUL and is decoded as CP1251.
        value = CellValue::str(prefix + fromCp1251(zero >= 0 ? raw.left(zero) : raw) + suffix);
        break;
    }
    case SingleType::Hex:
        // Bytes come out in reverse order, joined by field 10.
        value = CellValue::str(prefix + hexText(m_dump.read(addr, n), line.field(10)) + suffix);
        break;
    case SingleType::Time: {
        qint64 mult = 0;
        // Field 5 is an integer multiplier to seconds: a stored 30 with multiplier 2 shows
        // "0:01:00".
        if (!number(line, 5, index, mult, error))
            return false;
        if (mult < 0)
            return skip(QStringLiteral("отрицательный множитель времени"));
        const quint64 v = addr2 != 0 ? std::max(le32(b1), le32(b2)) : le32(b1);
        value = CellValue::str(prefix + timeText(v * quint64(mult)) + suffix);
        break;
    }
    case SingleType::Data: {
        // OG dates use the first three bytes and ignore prefix and suffix; LIR dates get all eight
        // bytes of b1 along with the line's size.
        if (m_flavor == ReportFlavor::Og)
            value = CellValue::str(ogDateText(b1));
        else
            value = CellValue::str(prefix + lirDateText(QByteArray(reinterpret_cast<const char *>(b1), 8), n, m_model)
                                   + suffix);
        break;
    }
    case SingleType::Float: {
        if (lir70Fixed) {
            uint8_t fx[5];
            m_dump.readInto(addr, fx, 5);
            value = numericText(lir70FixedText(fx));
            break;
        }
        float f1, f2;
        std::memcpy(&f1, b1, 4);
        std::memcpy(&f2, b2, 4);
        // With a second copy, f2 is taken when it is a number and f1 is NaN or smaller: NaN and 3
        // give 3, while 7 and NaN give 7.
        const float f = addr2 != 0 && !std::isnan(f2) && (std::isnan(f1) || f2 > f1) ? f2 : f1;
        // An erased value (all ones reads as NaN) or an infinity is no number: the cell stays empty.
        if (std::isfinite(f))
            value = textOut(prefix, floatText(f), suffix, true);
        break;
    }
    case SingleType::None: return true;
    }
    // The sheet number is clamped before the int cast so a huge value cannot wrap. The sheet is
    // selected only here, so a line that is skipped or fails leaves the current sheet unchanged.
    if (!ensureSheet(int(std::clamp<qint64>(sheet, -1, 1 << 20)), error))
        return false;
    return m_link.writeValue(line.field(7).trimmed() + QLatin1Char(':') + line.field(8).trimmed(), value, error);
}

bool LayoutInterpreter::addrCycle(const LayoutDescription &d, int index, int &consumed, QString *error)
{
    const LayoutLine line = d.line(index);
    // Header fields: 1 pointer address, 2 column line count n, 4 pointer size, 5 record count, 6
    // sheet, 7 and 8 target reference, 9 record size, 10 last checksummed byte, 11 address of the
    // ring's first record.
    consumed = 1;
    qint64 ptrAddr, n, ptrSize, records, sheet, recSize, checkLast, first;
    if (!number(line, 1, index, ptrAddr, error) || !number(line, 2, index, n, error))
        return false;
    const auto skip = [&](const QString &why) {
        m_warnings << QStringLiteral("Строка %1 описания пропущена: %2.").arg(index + 1).arg(why);
        return true;
    };
    if (n < 0 || index + n >= d.lines.size())
        return skip(QStringLiteral("в описании нет %1 строк столбцов").arg(n));
    // consumed is set as soon as n is known, so the n column lines are passed over even when the
    // table itself is skipped below.
    consumed = int(n) + 1;
    if (line.field(6).trimmed().isEmpty() || line.field(7).trimmed().isEmpty() || line.field(8).trimmed().isEmpty())
        return true;
    if (!number(line, 4, index, ptrSize, error) || !number(line, 5, index, records, error)
        || !number(line, 6, index, sheet, error) || !number(line, 9, index, recSize, error)
        || !number(line, 10, index, checkLast, error) || !number(line, 11, index, first, error))
        return false;
    if (ptrSize != 4 && ptrSize != 8)
        return skip(QStringLiteral("размер указателя %1 (должен быть 4 или 8)").arg(ptrSize));
    // recSize is held to 1..32, the size of rec, and checkLast must fall inside the record.
    if (recSize <= 0 || recSize > 32)
        return skip(QStringLiteral("размер записи %1 больше 32").arg(recSize));
    if (checkLast < 0 || checkLast >= recSize)
        return skip(QStringLiteral("последний байт проверки %1 вне записи").arg(checkLast));
    if (records < 0 || records > kMaxSheetRows)
        return skip(QStringLiteral("число записей %1").arg(records));
    if (first < 0 || ptrAddr < 0)
        return skip(QStringLiteral("отрицательный адрес"));

    enum class ColType { Int, DataTime, Bin, None };
    struct Column
    {
        qint64 offset = 0, size = 0;
        ColType type = ColType::None;
        DecimalScale scale;
        qint64 bit = 0, match = 0;
        QString text;
        int col = 0;
    };
    std::vector<Column> columns;
    int cols = int(n);
    // Column line fields: 1 offset in the record, 3 type, 4 size, 5 scale or bit number, 6 text or
    // match value, 7 zero-based column. A bad column or an unknown type drops just that column.
    for (int i = 1; i <= n; ++i) {
        const LayoutLine cl = d.line(index + i);
        Column c;
        const QString ctype = cl.field(3);
        qint64 colIndex = 0;
        if (!number(cl, 1, index + i, c.offset, error) || !number(cl, 4, index + i, c.size, error)
            || !number(cl, 7, index + i, colIndex, error))
            return false;
        if (colIndex < 0 || colIndex >= 16384 || c.offset < 0) {
            skip(QStringLiteral("столбец %1").arg(colIndex));
            continue;
        }
        c.col = int(colIndex);
        c.text = cl.field(6);
        if (ctype == QLatin1String("CycleInt")) {
            c.type = ColType::Int;
            if (c.size < 0 || c.size > 4) {
                m_warnings << QStringLiteral("Строка %1 описания пропущена: размер %2 больше 4.").arg(index + i + 1).arg(c.size);
                continue;
            }
            if (!parseDecimalScale(cl.field(5), c.scale)) {
                if (error)
                    *error = QStringLiteral("Ошибка в описании отчета, строка %1: масштаб \"%2\" не число.")
                                 .arg(index + i + 1).arg(cl.field(5));
                return false;
            }
        } else if (ctype == QLatin1String("CycleDataTime")) {
            c.type = ColType::DataTime;
        } else if (ctype == QLatin1String("CycleBin")) {
            c.type = ColType::Bin;
            if (!number(cl, 5, index + i, c.bit, error) || !number(cl, 6, index + i, c.match, error))
                return false;
            if (c.bit < 1 || c.bit > 8) {
                m_warnings << QStringLiteral("Строка %1 описания пропущена: номер бита %2.").arg(index + i + 1).arg(c.bit);
                continue;
            }
        } else {
            continue;
        }
        // cols grows to cover the highest column used, never going below n.
        cols = std::max(cols, c.col + 1);
        columns.push_back(c);
    }

    // records times cols is bounded before the grid is allocated.
    if (qint64(records) * cols > kMaxRingCells)
        return skip(QStringLiteral("таблица %1 x %2 ячеек больше допустимых %3").arg(records).arg(cols).arg(kMaxRingCells));

    // The stored write pointer and the first record to visit.
    uint8_t pb[8];
    m_dump.readInto(ptrAddr, pb, 8);
    qint64 start = 0;
    bool valid = false;
    qint64 p = 0;
    // A 4-byte pointer is a 16-bit value followed by its complement; an 8-byte one is a 32-bit
    // value plus a word that adds up to 0xFFFFFFFF with it.
    if (ptrSize == 4) {
        p = le16(pb);
        valid = le16(pb + 2) == uint16_t(~le16(pb));
    } else {
        p = le32(pb);
        valid = uint32_t(le32(pb) + le32(pb + 4)) == 0xFFFFFFFFu;
    }
    // The first record visited is the one holding the pointer: first 0x1000, recSize 16 and p
    // 0x1040 give record 4. An invalid pointer, one below first or one past the ring starts at
    // record 0.
    if (valid && p >= first)
        start = (p - first) / recSize;
    if (start >= records)
        start = 0; // a pointer outside the ring: read from the first record

    CellGrid grid(int(records), cols);
    int row = 0;
    // The ring is read in one piece, up to 64 MiB. bytesAt copies from it when a span lies inside,
    // and otherwise reads the dump directly.
    const QByteArray ring = m_dump.read(first, int(std::min<qint64>(records * recSize, 64LL << 20)));
    const auto bytesAt = [&](qint64 addr, qint64 size, uint8_t *dest) {
        const qint64 rel = addr - first;
        if (rel >= 0 && rel + size <= ring.size())
            std::memcpy(dest, ring.constData() + rel, size_t(size));
        else
            m_dump.readInto(addr, dest, int(size));
    };
    for (qint64 k = 0; k < records; ++k) {
        // Records are visited from start, wrapping after the last to record 0.
        const qint64 num = (start + k) % records;
        const qint64 recAddr = first + num * recSize;
        uint8_t rec[32];
        bytesAt(recAddr, recSize, rec);
        // A record failing the checksum adds no row, so rows stay packed and the grid's unused
        // rows stay empty.
        if (!recordCheck(rec, int(checkLast)))
            continue;
        for (const Column &c : columns) {
            uint8_t b[8] = {};
            // Int reads its size, Bin 1 byte and DataTime 6 bytes; b is zeroed, so shorter reads
            // leave the high bytes 0.
            bytesAt(recAddr + c.offset, c.type == ColType::Int ? c.size : (c.type == ColType::Bin ? 1 : 6), b);
            CellValue v;
            if (c.type == ColType::Int) {
                // Size 4 is signed, and shorter sizes read as unsigned, so two bytes 0xFF 0xFF
                // give 65535.
                const qint64 raw = c.size == 4 ? qint64(int32_t(le32(b))) : qint64(le32(b));
                v = numericText(scaledText(raw, c.scale));
            } else if (c.type == ColType::DataTime) {
                // Date bytes 0..2 in hex joined by dots; size 6 adds the time as bytes 5, 4 and 3.
                QString t = twoHex(b[0]) + QLatin1Char('.') + twoHex(b[1]) + QLatin1Char('.') + twoHex(b[2]);
                if (c.size == 6)
                    t += QLatin1Char(' ') + twoHex(b[5]) + QLatin1Char(':') + twoHex(b[4]) + QLatin1Char(':') + twoHex(b[3]);
                v = CellValue::str(t);
            } else if (((b[0] >> (c.bit - 1)) & 1) == c.match) {
                v = numericText(c.text);
            }
            grid.at(row, c.col) = std::move(v);
        }
        ++row;
    }
    if (!ensureSheet(int(std::clamp<qint64>(sheet, -1, 1 << 20)), error))
        return false;
    // Selects the sheet, clamped as in single, and writes the whole grid as one block at the
    // reference.
    return m_link.writeBlock(line.field(7).trimmed() + QLatin1Char(':') + line.field(8).trimmed(), std::move(grid), error);
}

} // namespace vnt
