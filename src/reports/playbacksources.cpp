#include "reports/playbacksources.h"

#include "base/textcodec.h"
#include "base/timerules.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vnt {

// ---------------------------------------------------------------- DumpReader

bool DumpReader::open(const QString &path, QString *error)
{
    close();
    const QFileInfo info(path);
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (!info.exists())
        return fail(QStringLiteral("файл не найден."));
    if (info.isDir())
        return fail(QStringLiteral("это папка, а не файл."));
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
    if (!m_file.isOpen() || offset < 0 || len <= 0 || offset > m_size - len)
        return false;
    if (m_cacheStart < 0 || offset < m_cacheStart || offset + len > m_cacheStart + m_cache.size()) {
        const qint64 start = offset - offset % kBlock;
        const qint64 want = std::max<qint64>(kBlock, offset + len - start);
        m_cache.resize(want);
        if (!m_file.seek(start)) {
            m_cacheStart = -1;
            return false;
        }
        const qint64 got = m_file.read(m_cache.data(), want);
        if (got < 0) {
            m_cacheStart = -1;
            return false;
        }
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
    return path.endsWith(QStringLiteral(".rpk"), Qt::CaseSensitive);
}

RecorderDumpSource::RecorderDumpSource(Format format, std::unique_ptr<DumpReader> reader, int frameCount,
                                       qint64 firstOffset)
    : m_format(format), m_reader(std::move(reader)), m_frameCount(std::max(0, frameCount)),
      m_firstOffset(firstOffset), m_yearOfCentury(QDate::currentDate().year() % 100)
{
}

qint64 RecorderDumpSource::recordOffset(int frame) const
{
    return m_firstOffset + qint64(recordSize()) * frame;
}

int RecorderDumpSource::framesInFile() const
{
    const qint64 room = m_reader->size() - m_firstOffset;
    if (room < recordSize())
        return 0;
    return int(std::min<qint64>(room / recordSize(), std::numeric_limits<int>::max()));
}

bool RecorderDumpSource::readRecord(int frame, uint8_t *buf)
{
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
    const QString empty = QStringLiteral("Запись №") + QString::number(frame) + QStringLiteral(". Нет данных");
    if (!readRecord(frame, buf))
        return empty;
    switch (m_format) {
    case Format::Lir90:
        return lirRecordValid(buf) ? lirRecordTimeText(buf) : empty;
    case Format::Og2c:
        return lirRecordValid(buf) ? og2cRecordTimeText(buf) : empty;
    case Format::Ogm240: {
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
    len = int(std::min<qint64>(len, std::max<qint64>(0, reader.size() - offset)));
    if (len <= 0 || !reader.read(offset, len, buf))
        return {};
    int n = 0;
    while (n < len && buf[n] != 0)
        ++n;
    return fromCp1251(QByteArrayView(reinterpret_cast<const char *>(buf), n));
}

} // namespace

Ogm240Header readOgm240Header(DumpReader &reader)
{
    Ogm240Header h;
    h.formatName = zeroTerminatedText(reader, 18, 20);
    h.craneName = zeroTerminatedText(reader, 69, 20);
    // The marker: the first "tpchr" at a position below size - 6.
    static const uint8_t marker[5] = {'t', 'p', 'c', 'h', 'r'};
    const qint64 size = reader.size();
    const qint64 chunk = 64 * 1024;
    QByteArray buf;
    for (qint64 pos = 0; pos < size - 6 && !h.markerFound; pos += chunk) {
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
    h.firstOffset = h.markerOffset + 17;
    if (reader.read(h.markerOffset + 13, 4, count))
        h.statedCount = quint32(count[0]) | quint32(count[1]) << 8 | quint32(count[2]) << 16 | quint32(count[3]) << 24;
    const qint64 room = std::max<qint64>(0, size - h.firstOffset) / kOgm240RecordSize;
    h.usableCount = int(std::min<qint64>({qint64(h.statedCount), room, qint64(std::numeric_limits<int>::max())}));
    return h;
}

// ---------------------------------------------------------------- CSV reports

bool ReportCsvSource::load(const QString &path, Kind kind, QString *error)
{
    const QFileInfo info(path);
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (!info.exists())
        return fail(QStringLiteral("файл не найден."));
    if (info.isDir())
        return fail(QStringLiteral("это папка, а не файл."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(f.errorString());
    setBytes(std::move(bytes), kind);
    m_path = path;
    return true;
}

void ReportCsvSource::setBytes(QByteArray bytes, Kind kind)
{
    m_kind = kind;
    m_offsets = {};
    m_last = {};
    m_lastFrame = -1;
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
    index();
}

void ReportCsvSource::index()
{
    m_starts.clear();
    const char *s = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    m_starts.reserve(size_t(n / 64 + 2));
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const void *hit = std::memchr(s + i, '\n', size_t(n - i));
        // A bare CR also ends a line; look for one before the next LF.
        const qsizetype lf = hit ? static_cast<const char *>(hit) - s : n;
        const void *cr = std::memchr(s + i, '\r', size_t(lf - i));
        if (cr) {
            const qsizetype c = static_cast<const char *>(cr) - s;
            m_starts.push_back(start);
            i = (c + 1 < n && s[c + 1] == '\n') ? c + 2 : c + 1;
            start = i;
            continue;
        }
        if (!hit)
            break;
        m_starts.push_back(start);
        i = lf + 1;
        start = i;
    }
    if (start < n)
        m_starts.push_back(start);
    m_lines = int(std::min<size_t>(m_starts.size(), size_t(std::numeric_limits<int>::max() - 1)));
    m_starts.push_back(n);
}

QByteArrayView ReportCsvSource::lineBytes(int line) const
{
    if (line < 0 || line >= m_lines)
        return {};
    const qsizetype b = m_starts[size_t(line)];
    qsizetype e = m_starts[size_t(line) + 1];
    const char *s = m_bytes.constData();
    if (e > b && s[e - 1] == '\n')
        --e;
    if (e > b && s[e - 1] == '\r')
        --e;
    return QByteArrayView(s + b, e - b);
}

QString ReportCsvSource::fieldText(QByteArrayView bytes) const
{
    return decodeBytes(m_utf8 ? TextEncoding::Utf8 : TextEncoding::Cp1251, bytes);
}

QString ReportCsvSource::lineText(int line) const
{
    return fieldText(lineBytes(line));
}

namespace {
QString utf8Text(QByteArrayView b) { return QString::fromUtf8(b); }
QString cp1251Text(QByteArrayView b) { return fromCp1251(b); }
} // namespace

bool ReportCsvSource::decodeRecord(int frame, CraneState &state)
{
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
    for (char c : std::as_const(m_scratch))
        blank = blank && c == ' ';
    if (blank) {
        m_last.status = CsvDecodeStatus::Empty;
        return false;
    }
    splitReportFields(m_scratch, m_fields);
    const FieldTextDecoder text = m_utf8 ? utf8Text : cp1251Text;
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
    m_zktError = QStringLiteral("Файл %1, строка %2 (запись № %3): %4. Воспроизведение остановлено.")
                     .arg(QFileInfo(m_path).fileName())
                     .arg(frame + 1)
                     .arg(frame)
                     .arg(why);
    return false;
}

QString ReportCsvSource::lastErrorText() const
{
    if (m_last.status != CsvDecodeStatus::BadField)
        return {};
    const QString name = m_kind == Kind::Trace ? traceColumnName(m_last.column) : sensorsColumnName(m_last.column);
    const QString where = QStringLiteral("Файл %1, строка %2 (запись № %3), столбец %4%5")
                              .arg(QFileInfo(m_path).fileName())
                              .arg(m_lastFrame + 1)
                              .arg(m_lastFrame)
                              .arg(m_last.column + 1)
                              .arg(name.isEmpty() ? QString() : QStringLiteral(" (") + name + QStringLiteral(")"));
    if (size_t(m_last.column) >= m_fields.size())
        return where + QStringLiteral(": столбца нет в строке. Воспроизведение остановлено.");
    return where + QStringLiteral(": \"") + m_last.fieldText +
           QStringLiteral("\" не является целым числом. Воспроизведение остановлено.");
}

QString ReportCsvSource::recordTimeText(int frame)
{
    if (frame < 1 || frame >= m_lines)
        return {};
    QByteArray prepared;
    prepareReportLine(lineBytes(frame), m_kind == Kind::Trace ? ReportLineKind::Trace : ReportLineKind::Sensors,
                      prepared);
    std::vector<QByteArrayView> fields;
    splitReportFields(prepared, fields);
    if (fields.empty())
        return {};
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
    return {};
}

} // namespace vnt
