#pragma once
// Recorder layout descriptions: text tables beside the program that say where a value lies in a
// recorder dump, how to read and format it, and which cell of which sheet of the report workbook
// it goes to. Lines 0 and 1 are headings (line 0 field 1 names the workbook template); the walk
// starts at line 2. ЛИР-90 descriptions are stored scrambled and TAB-separated and are chosen
// through VersionRP.ini by the limiter's model and firmware version; the ОГ-2С one is plain text
// separated by ";".
//
// Text forms used in every report (one rule everywhere):
//  - decimal fractions in texts are written with a decimal comma ("12,5"), whatever the machine's
//    locale, so a report reads the same on every computer; scales in a description may be
//    written with a comma or a point ("0,5" or "0.5");
//  - a scaled integer ("x 0.01") is the exact decimal of the product with trailing zeros dropped
//    (1234 x 0.01 -> 12,34; 1200 x 0.01 -> 12);
//  - a Float is its shortest decimal form that reads back as the same single-precision value;
//  - a cell whose text is a plain decimal number (sign, digits, decimal comma) is stored as a
//    number, as a spreadsheet would take it when typed in; dates, times, hex dumps and texts with
//    a prefix or a suffix stay texts.

#include "reports/workbook.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vnt {

inline const QString kVersionRpFile = QStringLiteral("VersionRP.ini");
inline const QString kLir90cDescription = QStringLiteral("rp90C.vnt");
inline const QString kOg2cDescription = QStringLiteral("rpOG2C.vnt");

// Progress of a report builder: status text and percentage. Builders call `update` whenever either
// changes; `cancelled` is polled between records.
struct ReportProgress
{
    std::function<void(const QString &status, int percent)> update;
    std::function<bool()> cancelled;

    void set(const QString &status, int percent);
    void setPercent(int percent) { set(m_status, percent); }
    void setStatus(const QString &status) { set(status, m_percent); }
    bool isCancelled() const { return cancelled && cancelled(); }

private:
    QString m_status;
    int m_percent = -1;
};

// One line of a description, split into fields numbered from 0.
struct LayoutLine
{
    QStringList fields;
    QString field(int i) const { return i >= 0 && i < fields.size() ? fields[i] : QString(); }
};

struct LayoutDescription
{
    QStringList lines;
    QChar separator = QLatin1Char('\t');
    QString fileName;
    QStringList warnings; // what the user should know about how it was read

    LayoutLine line(int index) const;
    // The workbook template's file name (line 0, field 1).
    QString templateName() const { return line(0).field(1).trimmed(); }
};

// The description file name for a ЛИР model and version (VersionRP.ini, default rp90C.vnt for
// ЛИР-90С); empty when there is none.
QString chooseLirDescription(const QString &programDir, const QString &model, const QString &version);
// Line 0 names a workbook template (a plain .xltx/.xlsx/.xltm/.xlsm file name): the text was read right.
bool describesTemplate(const LayoutDescription &description);
// Loads the ЛИР description (scrambled, TAB) or the ОГ-2С description (plain, ";"). False with
// "Нет библиотеки." when the file is missing or cannot be read. A ЛИР description that `mask`
// does not read is read with the built-in mask (with a warning in the description); when neither
// reads it the reason names the file.
bool loadLirDescription(const QString &programDir, const QString &model, const QString &version, uint8_t mask,
                        LayoutDescription &description, QString *error);
bool loadOgDescription(const QString &programDir, LayoutDescription &description, QString *error);
// Splits a description's text into lines (CR LF, LF or CR; the text ends at a zero byte).
QStringList descriptionLines(const QString &text);

// A recorder dump read by seeking; reads past the end give zero bytes.
class DumpFile
{
public:
    bool open(const QString &path);
    qint64 size() const { return m_size; }
    // `count` bytes at `offset`, zero-filled where the dump ends.
    QByteArray read(qint64 offset, int count);
    void readInto(qint64 offset, uint8_t *dest, int count);
    bool isOpen() const { return m_file.isOpen(); }

    // Bytes asked for since the dump was opened, and how many of them lay inside the file.
    struct Tally
    {
        qint64 requested = 0;
        qint64 inside = 0;
    };
    Tally tally() const { return m_tally; }

private:
    QFile m_file;
    qint64 m_size = 0;
    Tally m_tally;
};

// Areas of a dump that a report wanted but the file does not hold (a dump cut short): an area
// is checked by the bytes read for it between `begin` and `end`.
class DumpCoverage
{
public:
    void begin(const DumpFile &dump) { m_start = dump.tally(); }
    void end(const DumpFile &dump, const QString &area, qint64 at);
    // "перегрузки (с байта 234340), КДС (с байта 260344, частично)"; empty when every area was
    // inside the file.
    QString missingText() const { return m_missing.join(QStringLiteral(", ")); }
    bool anyMissing() const { return !m_missing.isEmpty(); }

private:
    DumpFile::Tally m_start;
    QStringList m_missing;
};

// One event area read in a scope: "перегрузки (с байта 234340)" is noted when the dump does not
// hold what was read for it. Without a coverage it does nothing.
class AreaScope
{
public:
    AreaScope(DumpCoverage *coverage, const DumpFile &dump, qint64 at, const QString &area)
        : m_coverage(coverage), m_dump(dump), m_name(area), m_at(at)
    {
        if (m_coverage)
            m_coverage->begin(m_dump);
    }
    ~AreaScope()
    {
        if (m_coverage)
            m_coverage->end(m_dump, m_name, m_at);
    }
    AreaScope(const AreaScope &) = delete;
    AreaScope &operator=(const AreaScope &) = delete;

private:
    DumpCoverage *m_coverage;
    const DumpFile &m_dump;
    QString m_name;
    qint64 m_at;
};

// Little-endian helpers over a byte buffer.
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t les16(const uint8_t *p) { return int16_t(le16(p)); }
inline uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
// The 8-bit sum of bytes 0..last is 0xFF.
bool recordCheck(const uint8_t *record, int last);

// A decimal factor such as "0,01" held exactly: value = mantissa x 10^-decimals.
struct DecimalScale
{
    qint64 mantissa = 1;
    int decimals = 0;
};
// "0,5", "0.01", "10", "-2,5"; false for anything else.
bool parseDecimalScale(const QString &text, DecimalScale &scale);
// value x scale as an exact decimal text with a decimal comma, trailing zeros dropped.
QString scaledText(qint64 value, const DecimalScale &scale);
inline QString scaledText(qint64 value, int decimals) { return scaledText(value, DecimalScale{1, decimals}); }
// A text that is a plain decimal number becomes a number cell, anything else a text cell.
CellValue numericText(const QString &text);
// The shortest decimal form of a single-precision value ("12,5", "1E+20").
QString floatText(float value);
// A single-precision product stored in a cell as its shortest decimal form.
CellValue floatCell(float value);

// Text forms of the single-value types.
QString hexText(const QByteArray &bytes, const QString &separator);
QString timeText(quint64 seconds);
QString twoHex(uint8_t b);
QString lirDateText(const QByteArray &bytes8, int size, const QString &model); // field 9/11 not included
QString ogDateText(const uint8_t *bytes3);
QString lir70FixedText(const uint8_t *bytes5);

enum class ReportFlavor { Lir, Og };

// The most cells a ring table (records x columns) of a description may have: far above any
// limiter's ring, far below what would exhaust memory.
constexpr qint64 kMaxRingCells = 2000000;

// Walks a description over a dump, writing through an ExcelLink. Event-memory lines (Oper90C,
// OverLoad, ...) go to `eventHandler`, which returns false (with an error) to end the walk.
class LayoutInterpreter
{
public:
    using EventHandler = std::function<bool(const QString &type, QString *error)>;

    LayoutInterpreter(DumpFile &dump, ExcelLink &link, ReportProgress &progress, ReportFlavor flavor,
                      const QString &model);
    void setEventHandler(const QStringList &types, EventHandler handler);

    // False with a Russian reason when the walk has to end (a non-number where a number belongs,
    // a sheet the template lacks, a cancelled build, an event reader's failure).
    bool run(const LayoutDescription &description, QString *error);
    // Lines passed over as description errors ("строка 12: ..."), for the user.
    QStringList warnings() const { return m_warnings; }
    // Single-value lines skipped because their address lies at or past the end of the dump.
    int linesPastEnd() const { return m_linesPastEnd; }

private:
    bool single(const LayoutLine &line, int index, QString *error);
    bool addrCycle(const LayoutDescription &d, int index, int &consumed, QString *error);
    bool number(const LayoutLine &line, int field, int index, qint64 &value, QString *error) const;
    bool ensureSheet(int sheet, QString *error);

    DumpFile &m_dump;
    ExcelLink &m_link;
    ReportProgress &m_progress;
    ReportFlavor m_flavor;
    QString m_model;
    QStringList m_eventTypes;
    EventHandler m_eventHandler;
    int m_sheet = 1;
    QStringList m_warnings;
    int m_linesPastEnd = 0;
};

} // namespace vnt
