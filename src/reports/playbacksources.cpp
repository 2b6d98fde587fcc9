#include "reports/playbacksources.h"

#include "base/textcodec.h"
#include "base/timerules.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vnt {

// ---------------------------------------------------------------- DumpReader

namespace {

QString openFailure(const QString &path, const QString &why)
{
    return QStringLiteral("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

// Refuses missing paths, folders, and anything that is not a regular file (pipe, device, socket)
// with an openFailure message. error may be null; the result alone then reports the failure.
bool checkRegularFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    QString why;
    if (!info.exists())
        why = QStringLiteral("файл не найден.");
    else if (info.isDir())
        why = QStringLiteral("это папка, а не файл.");
    else if (!info.isFile())
        why = QStringLiteral("это не обычный файл (канал, устройство или сокет), его нельзя открыть для анализа.");
    if (why.isEmpty())
        return true;
    if (error)
        *error = openFailure(path, why);
    return false;
}

// close() comes first, so a reopened reader never serves the previous file's cache. The size is
// taken once here, and read() bounds every request by it.
bool DumpReader::open(const QString &path, QString *error)
{
    close();
    auto fail = [&](const QString &why) {
        if (error)
            *error = openFailure(path, why);
        return false;
    };
    if (!checkRegularFile(path, error))
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(m_file.errorString());
    m_size = m_file.size();
    return true;
}

void DumpReader::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_size = 0;
    m_cache.clear();
    m_cacheStart = -1;
}

bool DumpReader::read(qint64 offset, int len, uint8_t *dst)
{
    // Writing the test as offset > m_size − len keeps offset + len from overflowing. A zero or
    // negative length fails.
    if (!m_file.isOpen() || offset < 0 || len <= 0 || offset > m_size - len)
        return false;
    // The cache holds one window starting at m_cacheStart. A request not wholly inside it reloads
    // from the block boundary at or below offset, with at least kBlock bytes and enough to cover
    // the request. Example: offset kBlock − 4 with len 8 loads from 0 with length kBlock + 4.
    if (m_cacheStart < 0 || offset < m_cacheStart || offset + len > m_cacheStart + m_cache.size()) {
        const qint64 start = offset - offset % kBlock;
        const qint64 want = std::max<qint64>(kBlock, offset + len - start);
        m_cache.resize(want);
        if (!m_file.seek(start)) {
            // Marking the cache empty keeps the resized but unfilled buffer from being served
            // later.
            m_cacheStart = -1;
            return false;
        }
        const qint64 got = m_file.read(m_cache.data(), want);
        if (got < 0) {
            m_cacheStart = -1;
            return false;
        }
        // Near the end of the file, only the bytes actually read stay in the cache.
        m_cache.resize(got);
        m_cacheStart = start;
        if (offset + len > start + got)
            return false; // the file shrank under us
    }
    std::memcpy(dst, m_cache.constData() + (offset - m_cacheStart), size_t(len));
    return true;
}

// ---------------------------------------------------------------- recorder dumps

bool isExactRpk(const QString &path)
{
    // Case-sensitive: a name ending in ".RPK" does not match.
    return path.endsWith(QStringLiteral(".rpk"), Qt::CaseSensitive);
}

// A negative frame count becomes 0. The year of the century is taken once here; it bounds Ogm240
// record years in recordTimeText.
RecorderDumpSource::RecorderDumpSource(Format format, std::unique_ptr<DumpReader> reader, int frameCount,
                                       qint64 firstOffset)
    : m_format(format), m_reader(std::move(reader)), m_frameCount(std::max(0, frameCount)),
      m_firstOffset(firstOffset), m_yearOfCentury(QDate::currentDate().year() % 100)
{
}

qint64 RecorderDumpSource::recordOffset(int frame) const
{
    // The 64-bit product keeps a large frame number from overflowing int.
    return m_firstOffset + qint64(recordSize()) * frame;
}

int RecorderDumpSource::framesInFile() const
{
    // Counts whole records only, so a partial trailing record is ignored; the count is capped at
    // INT_MAX.
    const qint64 room = m_reader->size() - m_firstOffset;
    if (room < recordSize())
        return 0;
    return int(std::min<qint64>(room / recordSize(), std::numeric_limits<int>::max()));
}

bool RecorderDumpSource::readRecord(int frame, uint8_t *buf)
{
    // Frames past the end fail in DumpReader::read, which checks the file size.
    if (frame < 0)
        return false;
    return m_reader->read(recordOffset(frame), recordSize(), buf);
}

bool RecorderDumpSource::decodeRecord(int frame, CraneState &state)
{
    uint8_t buf[kLirRecordSize];
    if (!readRecord(frame, buf))
        return false;
    switch (m_format) {
    case Format::Lir90: return decodeLirRecord(buf, state);
    case Format::Og2c: return decodeOg2cRecord(buf, state);
    case Format::Ogm240: return decodeOgm240Record(buf, state);
    }
    return false;
}

QString RecorderDumpSource::recordTimeText(int frame)
{
    uint8_t buf[kLirRecordSize];
    // Returned for unreadable or invalid records, e.g. "Запись №7. Нет данных" for frame 7.
    const QString empty = QStringLiteral("Запись №") + QString::number(frame) + QStringLiteral(". Нет данных");
    if (!readRecord(frame, buf))
        return empty;
    switch (m_format) {
    case Format::Lir90:
        return lirRecordValid(buf) ? lirRecordTimeText(buf) : empty;
    case Format::Og2c:
        return lirRecordValid(buf) ? og2cRecordTimeText(buf) : empty;
    case Format::Ogm240: {
        // The year is the low six bits of byte 0, and a year below 10 or above the current year of
        // the century means no data. Example: byte 0x4C gives year 12, which is accepted once the
        // year of the century is at least 12.
        const int year = buf[0] & 0x3F;
        return year < 10 || year > m_yearOfCentury ? empty : ogm240RecordTimeText(buf);
    }
    }
    return empty;
}

namespace {

QString zeroTerminatedText(DumpReader &reader, qint64 offset, int len)
{
    uint8_t buf[64] = {};
    // The length is clipped to the bytes left in the file, so a field near the end reads short
    // rather than failing. The text stops at the first zero byte and is decoded from CP1251. len
    // must stay within the 64-byte buffer.
    len = int(std::min<qint64>(len, std::max<qint64>(0, reader.size() - offset)));
    if (len <= 0 || !reader.read(offset, len, buf))
        return {};
    int n = 0;
    while (n < len && buf[n] != 0)
        ++n;
    return fromCp1251(QByteArrayView(reinterpret_cast<const char *>(buf), n));
}

} // namespace

Ogm240Header readOgm240Header(DumpReader &reader, const std::function<bool(qint64 done, qint64 total)> &progress)
{
    Ogm240Header h;
    h.formatName = zeroTerminatedText(reader, 18, 20);
    h.craneName = zeroTerminatedText(reader, 69, 20);
    // The marker: the first "tpchr" at a position below size - 6.
    static const uint8_t marker[5] = {'t', 'p', 'c', 'h', 'r'};
    const qint64 size = reader.size();
    const qint64 chunk = 64 * 1024;
    QByteArray buf;
    // Chunks advance by 64 KiB, but each read takes 4 more bytes, so a five-byte marker crossing a
    // chunk boundary is still seen whole.
    for (qint64 pos = 0; pos < size - 6 && !h.markerFound; pos += chunk) {
        // Progress is reported every 1 MiB, which is every 16th chunk. A false answer stops the
        // scan and returns the header with no marker.
        if (progress && pos > 0 && pos % (1 << 20) == 0 && !progress(pos, size))
            return h;
        const qint64 len = std::min<qint64>(chunk + 4, size - pos);
        buf.resize(len);
        if (!reader.read(pos, int(len), reinterpret_cast<uint8_t *>(buf.data())))
            break;
        for (qint64 i = 0; i + 5 <= len && pos + i < size - 6; ++i) {
            if (std::memcmp(buf.constData() + i, marker, 5) == 0) {
                h.markerFound = true;
                h.markerOffset = pos + i;
                break;
            }
        }
    }
    if (!h.markerFound)
        return h;
    uint8_t count[4];
    // A little-endian 32-bit record count lies at marker + 13, and the records start at marker +
    // 17.
    h.firstOffset = h.markerOffset + 17;
    if (reader.read(h.markerOffset + 13, 4, count))
        h.statedCount = quint32(count[0]) | quint32(count[1]) << 8 | quint32(count[2]) << 16 | quint32(count[3]) << 24;
    const qint64 room = std::max<qint64>(0, size - h.firstOffset) / kOgm240RecordSize;
    // Takes the smallest of the stated count, the whole records after firstOffset and INT_MAX.
    // Example: a stated count of 10 with room for 3 records gives 3.
    h.usableCount = int(std::min<qint64>({qint64(h.statedCount), room, qint64(std::numeric_limits<int>::max())}));
    return h;
}

// ---------------------------------------------------------------- CSV reports

ReportCsvSource::ReportCsvSource() = default;
ReportCsvSource::~ReportCsvSource() = default;

// Returns the source to an empty in-memory state: no file, no read window (m_bufStart −1), no
// index and no cursor. m_offsets and the last decode result are cleared too, so a new file starts
// fresh.
void ReportCsvSource::reset(Kind kind)
{
    m_kind = kind;
    m_offsets = {};
    m_last = {};
    m_lastFrame = -1;
    m_file.reset();
    m_bytes.clear();
    m_inMemory = true;
    m_dataStart = 0;
    m_size = 0;
    m_buf.clear();
    m_bufStart = -1;
    m_index.clear();
    m_lines = 0;
    m_cursorLine = -1;
    m_cursorStart = 0;
}

bool ReportCsvSource::load(const QString &path, Kind kind, QString *error, const Progress &progress)
{
    reset(kind);
    if (!checkRegularFile(path, error))
        return false;
    auto file = std::make_unique<QFile>(path);
    // A large report is indexed in a worker; the file is then read by the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        file->moveToThread(app->thread());
    if (!file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(path), file->errorString());
        return false;
    }
    m_path = path;
    const QByteArray head = file->peek(4);
    int bom = 0;
    const TextEncoding enc = detectTextEncoding(head, &bom);
    if (enc == TextEncoding::Utf16LE || enc == TextEncoding::Utf16BE) {
        // Rare: such a file is turned into UTF-8 text in memory once.
        const QByteArray bytes = file->readAll();
        if (file->error() != QFileDevice::NoError) {
            if (error)
                *error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(QDir::toNativeSeparators(path), file->errorString());
            return false;
        }
        // The converted data is UTF-8 with no BOM, so m_dataStart stays 0.
        m_bytes = decodeText(bytes).toUtf8();
        m_utf8 = true;
        m_size = m_bytes.size();
        m_inMemory = true;
    } else {
        // Anything not detected as UTF-8 is decoded as CP1251 by fieldText. The file stays open
        // and is read on demand through span, with offsets counted after the BOM.
        m_utf8 = enc == TextEncoding::Utf8;
        m_dataStart = bom;
        m_size = std::max<qint64>(0, file->size() - bom);
        m_file = std::move(file);
        m_inMemory = false;
    }
    // buildIndex fails only when progress asks it to stop. The source is emptied but keeps its
    // path, and the error is cleared so a caller can tell a cancel from an open failure.
    if (!buildIndex(progress)) {
        const QString keep = m_path;
        reset(kind);
        m_path = keep;
        if (error)
            error->clear();
        return false;
    }
    return true;
}

void ReportCsvSource::setBytes(QByteArray bytes, Kind kind)
{
    reset(kind);
    int bom = 0;
    const TextEncoding enc = detectTextEncoding(bytes, &bom);
    if (enc == TextEncoding::Utf16LE || enc == TextEncoding::Utf16BE) {
        m_bytes = decodeText(bytes).toUtf8();
        m_utf8 = true;
    } else {
        m_utf8 = enc == TextEncoding::Utf8;
        if (bom > 0)
            bytes.remove(0, bom);
        m_bytes = std::move(bytes);
    }
    m_size = m_bytes.size();
    // Without a progress callback indexing cannot be cancelled, so its result is not checked.
    buildIndex({});
}

QByteArrayView ReportCsvSource::span(qint64 offset, qint64 len)
{
    if (offset < 0 || offset >= m_size || len <= 0)
        return {};
    len = std::min(len, m_size - offset);
    if (m_inMemory)
        return QByteArrayView(m_bytes.constData() + offset, len);
    // File data goes through one reused window, m_buf, so a view returned here lasts only until
    // the next span call. The window starts at offset, is at least 64 KiB or len long, and stops
    // at the data end.
    if (m_bufStart < 0 || offset < m_bufStart || offset + len > m_bufStart + m_buf.size()) {
        constexpr qint64 kBlock = 64 * 1024;
        const qint64 want = std::min(std::max(len, kBlock), m_size - offset);
        m_buf.resize(want);
        // Cleared before seeking, so a failed seek or read leaves no stale window.
        m_bufStart = -1;
        if (!m_file || !m_file->seek(m_dataStart + offset))
            return {};
        const qint64 got = m_file->read(m_buf.data(), want);
        if (got <= 0)
            return {};
        m_buf.resize(got); // a file that shrank since it was indexed reads short
        m_bufStart = offset;
        len = std::min(len, got);
    }
    return QByteArrayView(m_buf.constData() + (offset - m_bufStart), len);
}

// Returns where the next line starts and sets contentEnd to the end of this line's content,
// without CR or LF. Example: "ab\r\ncd" from 0 gives contentEnd 2 and returns 4. With maxLength ≥
// 0, a line still running after maxLength bytes gives contentEnd start + maxLength and returns −1.
// The test runs only at each 16 KiB step, so callers clip again.
qint64 ReportCsvSource::scanLine(qint64 start, qint64 *contentEnd, qint64 maxLength)
{
    constexpr qint64 kChunk = 16 * 1024;
    qint64 p = start;
    while (p < m_size) {
        if (maxLength >= 0 && p - start >= maxLength) {
            // Only the first maxLength bytes are wanted: the rest of an overlong line is not read.
            *contentEnd = start + maxLength;
            return -1;
        }
        const QByteArrayView v = span(p, kChunk);
        if (v.isEmpty())
            break;
        const char *d = v.data();
        const size_t n = size_t(v.size());
        const void *lf = std::memchr(d, '\n', n);
        const size_t lfAt = lf ? size_t(static_cast<const char *>(lf) - d) : n;
        // A bare CR also ends a line; only one before the LF counts.
        const void *cr = std::memchr(d, '\r', lfAt);
        if (cr) {
            const qint64 at = p + (static_cast<const char *>(cr) - d);
            *contentEnd = at;
            // This span may refill the window; the chunk pointer d is not used afterwards.
            const QByteArrayView after = span(at + 1, 1);
            return at + 1 + ((!after.isEmpty() && after[0] == '\n') ? 1 : 0);
        }
        if (lf) {
            *contentEnd = p + qint64(lfAt);
            return p + qint64(lfAt) + 1;
        }
        p += qint64(n);
    }
    *contentEnd = std::max(start, std::min(p, m_size));
    return m_size;
}

bool ReportCsvSource::buildIndex(const Progress &progress)
{
    // One pass over the data in large blocks: count the lines (ended by LF, CR LF or a bare CR;
    // a last line without a break counts too) and note the start of every 16th.
    m_index.clear();
    m_lines = 0;
    constexpr qint64 kRead = 1 << 20;
    // Counting stops one below INT_MAX so m_lines fits an int; anything past that is not indexed.
    constexpr int kMaxLines = std::numeric_limits<int>::max() - 1;
    qint64 lineStart = 0;
    bool pendingCr = false;
    bool full = false;
    auto finishLine = [&](qint64 start) {
        if (m_lines % kIndexStride == 0)
            m_index.push_back(start);
        ++m_lines;
        full = m_lines >= kMaxLines;
    };
    QByteArray block;
    for (qint64 off = 0; off < m_size && !full; off += kRead) {
        QByteArrayView v;
        if (m_inMemory) {
            v = QByteArrayView(m_bytes.constData() + off, std::min(kRead, m_size - off));
        } else {
            block.resize(std::min(kRead, m_size - off));
            if (!m_file->seek(m_dataStart + off))
                break;
            const qint64 got = m_file->read(block.data(), block.size());
            if (got <= 0)
                break;
            v = QByteArrayView(block.constData(), got);
        }
        const char *d = v.data();
        const qsizetype n = v.size();
        qsizetype i = 0;
        // The previous block ended in CR, so an LF at the start of this block belongs to that
        // break.
        if (pendingCr) {
            pendingCr = false;
            if (n > 0 && d[0] == '\n')
                i = 1;
            lineStart = off + i;
        }
        while (i < n && !full) {
            const void *lf = std::memchr(d + i, '\n', size_t(n - i));
            const qsizetype lfAt = lf ? static_cast<const char *>(lf) - d : n;
            const void *cr = std::memchr(d + i, '\r', size_t(lfAt - i));
            if (cr) {
                const qsizetype c = static_cast<const char *>(cr) - d;
                finishLine(lineStart);
                if (c + 1 < n) {
                    i = d[c + 1] == '\n' ? c + 2 : c + 1;
                    lineStart = off + i;
                } else {
                    pendingCr = true; // the LF of a CR LF may start the next block
                    i = n;
                    lineStart = off + n;
                }
                continue;
            }
            // No break is left in this block, so the bytes from lineStart continue into the next
            // block.
            if (!lf)
                break;
            finishLine(lineStart);
            i = lfAt + 1;
            lineStart = off + i;
        }
        // A short read means the file shrank. m_size is cut to what was read, so later lookups
        // stay inside it.
        if (n < std::min(kRead, m_size - off)) {
            m_size = off + n; // the file shrank while being read
            break;
        }
        // A false answer cancels indexing, and load then empties the source.
        if (progress && !progress(std::min(off + n, m_size), m_size))
            return false;
    }
    // Only a final line without a break is added here, so data ending in a break gets no empty
    // extra line. Empty data has 0 lines and an empty index.
    if (!full && lineStart < m_size)
        finishLine(lineStart);
    m_index.shrink_to_fit();
    m_cursorLine = -1;
    return true;
}

qint64 ReportCsvSource::lineStart(int line)
{
    const int base = line / kIndexStride * kIndexStride;
    qint64 start = m_index[size_t(line / kIndexStride)];
    int at = base;
    // Lines are mostly asked for in order: walk on from the last one when it is on the way.
    if (m_cursorLine >= base && m_cursorLine <= line) {
        at = m_cursorLine;
        start = m_cursorStart;
    }
    qint64 end = 0;
    while (at < line) {
        start = scanLine(start, &end);
        ++at;
    }
    m_cursorLine = line;
    m_cursorStart = start;
    return start;
}

QByteArrayView ReportCsvSource::lineBytes(int line)
{
    if (line < 0 || line >= m_lines)
        return {};
    // The content is cut to kMaxLineBytes. The view may point into the shared read window.
    const qint64 start = lineStart(line);
    qint64 end = start;
    scanLine(start, &end, kMaxLineBytes);
    return span(start, std::min(end - start, kMaxLineBytes));
}

QString ReportCsvSource::fieldText(QByteArrayView bytes) const
{
    // UTF-16 files were converted to UTF-8 on load, so these two decodings cover every file.
    return decodeBytes(m_utf8 ? TextEncoding::Utf8 : TextEncoding::Cp1251, bytes);
}

QString ReportCsvSource::lineText(int line)
{
    return fieldText(lineBytes(line));
}

namespace {
QString utf8Text(QByteArrayView b) { return QString::fromUtf8(b); }
QString cp1251Text(QByteArrayView b) { return fromCp1251(b); }
} // namespace

bool ReportCsvSource::decodeRecord(int frame, CraneState &state)
{
    // The frame is noted before any test, so lastErrorText can name it. Frames run from 1 to
    // m_lines−1, and a frame is its line index. ZKT files go through decodeZktRecord instead.
    m_lastFrame = frame;
    m_last = {};
    if (m_zkt || frame < 1 || frame >= m_lines) {
        m_last.status = CsvDecodeStatus::Empty;
        return false;
    }
    prepareReportLine(lineBytes(frame), m_kind == Kind::Trace ? ReportLineKind::Trace : ReportLineKind::Sensors,
                      m_scratch);
    // A line of blanks holds nothing either.
    bool blank = true;
    // An empty prepared line also counts as blank, since the loop leaves blank true.
    for (char c : std::as_const(m_scratch))
        blank = blank && c == ' ';
    if (blank) {
        m_last.status = CsvDecodeStatus::Empty;
        return false;
    }
    splitReportFields(m_scratch, m_fields);
    const FieldTextDecoder text = m_utf8 ? utf8Text : cp1251Text;
    // m_offsets carries over between lines and is cleared only by reset. m_scratch and m_fields
    // stay for lastErrorText.
    m_last = m_kind == Kind::Trace ? decodeTraceFields(m_fields, text, state)
                                   : decodeSensorsFields(m_fields, text, state, &m_offsets);
    return m_last.status == CsvDecodeStatus::Decoded;
}

bool ReportCsvSource::decodeZktRecord(int frame, ZktState &state)
{
    m_zktError.clear();
    if (!m_zkt || frame < 1 || frame >= m_lines)
        return false;
    QString why;
    if (DecodeZktSensorsLine(lineText(frame), state, &why))
        return true;
    // The line is shown 1-based and the record as the frame: frame 5 reads "строка 6 (запись №
    // 5)".
    m_zktError = QStringLiteral("Файл %1, строка %2 (запись № %3): %4. Воспроизведение остановлено.")
                     .arg(QFileInfo(m_path).fileName())
                     .arg(frame + 1)
                     .arg(frame)
                     .arg(why);
    return false;
}

QString ReportCsvSource::lastErrorText() const
{
    // Only a BadField result has a message; empty and decoded lines give empty text.
    if (m_last.status != CsvDecodeStatus::BadField)
        return {};
    const QString name = m_kind == Kind::Trace ? traceColumnName(m_last.column) : sensorsColumnName(m_last.column);
    const QString where = QStringLiteral("Файл %1, строка %2 (запись № %3), столбец %4%5")
                              .arg(QFileInfo(m_path).fileName())
                              .arg(m_lastFrame + 1)
                              .arg(m_lastFrame)
                              .arg(m_last.column + 1)
                              .arg(name.isEmpty() ? QString() : QStringLiteral(" (") + name + QStringLiteral(")"));
    // A column index past the split fields means the line was too short; otherwise the bad field's
    // text is quoted.
    if (size_t(m_last.column) >= m_fields.size())
        return where + QStringLiteral(": столбца нет в строке. Воспроизведение остановлено.");
    return where + QStringLiteral(": \"") + m_last.fieldText +
           QStringLiteral("\" не является целым числом. Воспроизведение остановлено.");
}

QString ReportCsvSource::recordTimeText(int frame)
{
    if (frame < 1 || frame >= m_lines)
        return {};
    // Uses its own buffers, so m_scratch and m_fields, which lastErrorText reads, keep what the
    // last decodeRecord left.
    QByteArray prepared;
    prepareReportLine(lineBytes(frame), m_kind == Kind::Trace ? ReportLineKind::Trace : ReportLineKind::Sensors,
                      prepared);
    std::vector<QByteArrayView> fields;
    splitReportFields(prepared, fields);
    if (fields.empty())
        return {};
    // Trace lines show their first field as written. Sensors lines hold UTC time, shown in local
    // time; a time that does not parse gives empty text.
    if (m_kind == Kind::Trace)
        return fieldText(fields[0]);
    qint64 utc = 0;
    if (!parseUtcTimeText(fields[0].data(), fields[0].size(), &utc))
        return {};
    return formatDateTimeText(utcToLocalSeconds(utc));
}

QString sourceFilePath(RecordSource *source)
{
    if (auto *dump = dynamic_cast<RecorderDumpSource *>(source))
        return dump->reader().path();
    if (auto *csv = dynamic_cast<ReportCsvSource *>(source))
        return csv->path();
    // Other source kinds have no file and give an empty path.
    return {};
}

} // namespace vnt
