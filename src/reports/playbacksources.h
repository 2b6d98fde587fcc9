#pragma once
// The files played back in the RPT mode, as record sources: recorder dumps read by seeking
// (never loaded whole) and CSV reports read through a sparse index of line starts (the file stays
// on disk; only the lines asked for are read).

#include "crane/playback.h"
#include "reports/recorddecoders.h"
#include "reports/reportfiles.h"
#include "zkt/zktstate.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vnt {

// Whether `path` can be read as a file for analysis: it must exist and be a regular file (or a
// link to one). Folders, pipes, devices such as /dev/zero and sockets are refused with a Russian
// message before anything opens them (opening a pipe would wait for a writer, a device never ends).
bool checkRegularFile(const QString &path, QString *error);

// A recorder dump open for reading. Reads go through a small block cache, so the 51 records of a
// playback tick cost one or two reads of the file. A position past the end reads nothing.
class DumpReader
{
public:
    DumpReader() = default;
    DumpReader(const DumpReader &) = delete;
    DumpReader &operator=(const DumpReader &) = delete;

    // Opens the file read-only; false with a Russian message when it cannot be read (missing,
    // not a regular file, no permission).
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    qint64 size() const { return m_size; }
    QString path() const { return m_file.fileName(); }

    // Reads `len` bytes at `offset` into `dst`. Returns false (dst untouched) when they do not all
    // lie in the file.
    bool read(qint64 offset, int len, uint8_t *dst);

private:
    static constexpr qint64 kBlock = 64 * 1024;
    QFile m_file;
    qint64 m_size = 0;
    QByteArray m_cache;
    qint64 m_cacheStart = -1;
};

// Fixed-size record dumps. Record n lies at firstOffset + recordSize * n; frames that are not
// wholly in the file, or fail their validity test, decode to nothing.
class RecorderDumpSource : public RecordSource
{
public:
    enum class Format { Lir90, Og2c, Ogm240 };

    RecorderDumpSource(Format format, std::unique_ptr<DumpReader> reader, int frameCount, qint64 firstOffset);

    int frameCount() const override { return m_frameCount; }
    // ЛИР-90 dumps offer records 1..frameCount() (the record counter's range); the others
    // 1..frameCount()-1.
    int lastFrame() const override { return m_format == Format::Lir90 ? m_frameCount : m_frameCount - 1; }
    bool decodeRecord(int frame, CraneState &state) override;
    // "Запись №<n>. Нет данных" for an empty slot, else the record's date and time.
    QString recordTimeText(int frame) override;

    Format format() const { return m_format; }
    qint64 recordOffset(int frame) const;
    int recordSize() const { return m_format == Format::Ogm240 ? kOgm240RecordSize : kLirRecordSize; }
    // Frames whose record lies wholly in the file.
    int framesInFile() const;
    DumpReader &reader() { return *m_reader; }

    // The current year's last two digits, for the ОГМ240 pointer text (tests fix it).
    void setCurrentYearOfCentury(int yy) { m_yearOfCentury = yy; }

private:
    bool readRecord(int frame, uint8_t *buf);

    Format m_format;
    std::unique_ptr<DumpReader> m_reader;
    int m_frameCount;
    qint64 m_firstOffset;
    int m_yearOfCentury;
};

// Frame counts and offsets of the dump kinds.
constexpr int kRpkFrames = 7260;
constexpr int kRpsFrames = 270872;
constexpr qint64 kRpsFirstOffset = 32800;
constexpr int kBinFrames = 262144;

// ".rpk" (exactly, lower case) is the short ЛИР dump read from offset 0; any other ЛИР dump
// (".rps", also ".RPK") is read from 32800.
bool isExactRpk(const QString &path);

// ОГМ240 header facts found in the file.
struct Ogm240Header
{
    QString formatName;      // 20 bytes at 18, up to the first zero
    QString craneName;       // 20 bytes at 69, up to the first zero
    bool markerFound = false;
    qint64 markerOffset = -1;
    quint32 statedCount = 0; // the 32-bit count after the marker
    qint64 firstOffset = 0;  // marker + 17
    int usableCount = 0;     // records of the stated count that really lie in the file
    bool supportedFormat() const { return formatName.contains(QStringLiteral("ОГМ240-14")); }
};
// `progress` (bytes searched of the file's size) is called every megabyte of the marker search;
// returning false stops the search (the marker then counts as not found).
Ogm240Header readOgm240Header(DumpReader &reader, const std::function<bool(qint64 done, qint64 total)> &progress = {});

// A CSV report. The file is not held in memory: loading reads it once to count its lines and note
// where every 16th line starts, and each line asked for is read from the file (a small block
// cache serves the 51 lines of a playback tick). UTF-16 files are turned into UTF-8 text in memory
// once when loaded. A line longer than 1 MB is cut there.
class ReportCsvSource : public RecordSource, public ZktRecordSource
{
public:
    enum class Kind { Trace, Sensors };

    // Progress of a load: bytes read of the file's size. Returning false stops the load.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    ReportCsvSource();
    ~ReportCsvSource() override;
    ReportCsvSource(const ReportCsvSource &) = delete;
    ReportCsvSource &operator=(const ReportCsvSource &) = delete;

    // Opens and indexes the file. False with a Russian message when it cannot be read; false with
    // an empty message when `progress` stopped it.
    bool load(const QString &path, Kind kind, QString *error, const Progress &progress = {});
    // The same from bytes (tests, benchmarks).
    void setBytes(QByteArray bytes, Kind kind);

    // Lines - 1 (line 0 is the header); 0 for an empty file.
    int frameCount() const override { return m_lines > 0 ? m_lines - 1 : 0; }
    // Every data line is played: records 1..lines-1.
    int lastFrame() const override { return frameCount(); }
    int lineCount() const { return m_lines; }
    bool decodeRecord(int frame, CraneState &state) override;
    QString recordTimeText(int frame) override;

    // What the last decodeRecord() found; with BadField, the message of lastErrorText().
    CsvDecodeResult lastResult() const { return m_last; }
    QString lastErrorText() const;
    QString decodeError() const override { return lastErrorText(); }

    // A line as text (decoded in the file's encoding), without its line break.
    QString lineText(int line);
    QString path() const { return m_path; }
    Kind kind() const { return m_kind; }

    // A ЗКТ sensors file: its lines are not crane samples and decode to nothing as such; they
    // decode as ЗКТ samples through decodeZktRecord().
    void setZktLines(bool zkt) { m_zkt = zkt; }
    bool decodeZktRecord(int frame, ZktState &state) override;
    QString zktDecodeError() const override { return m_zktError; }
    bool zktLines() const { return m_zkt; }

    // Decodes the text columns of this file's lines.
    QString fieldText(QByteArrayView bytes) const;

    // Bytes of the index kept in memory (benchmarks).
    qint64 indexBytes() const { return qint64(m_index.capacity() * sizeof(qint64)); }

    static constexpr int kIndexStride = 16;
    static constexpr qint64 kMaxLineBytes = 1 << 20;

private:
    void reset(Kind kind);
    bool buildIndex(const Progress &progress);
    // Up to `len` bytes at `offset` (fewer at the end of the data); valid until the next call.
    QByteArrayView span(qint64 offset, qint64 len);
    // The line starting at `start`: where its text ends and where the next line starts. With
    // `maxLength` >= 0 the scan stops that far on (the text end is then capped there and -1
    // returned: the next start is unknown).
    qint64 scanLine(qint64 start, qint64 *contentEnd, qint64 maxLength = -1);
    qint64 lineStart(int line);
    QByteArrayView lineBytes(int line);

    QString m_path;
    Kind m_kind = Kind::Sensors;
    bool m_utf8 = false;
    // The data: the file from m_dataStart on, or m_bytes when it is held in memory.
    std::unique_ptr<QFile> m_file;
    QByteArray m_bytes;
    bool m_inMemory = true;
    qint64 m_dataStart = 0; // after a byte-order mark
    qint64 m_size = 0;      // bytes of data
    QByteArray m_buf;       // file mode: bytes at m_bufStart
    qint64 m_bufStart = -1;
    std::vector<qint64> m_index; // start of lines 0, 16, 32, ...
    int m_lines = 0;
    int m_cursorLine = -1; // the last line looked up and where it starts
    qint64 m_cursorStart = 0;

    bool m_zkt = false;
    QString m_zktError;
    CsvDecodeResult m_last;
    int m_lastFrame = -1;
    QByteArray m_scratch;
    std::vector<QByteArrayView> m_fields;
    LocalOffsetCache m_offsets;
};

// The file a playback source reads (a dump or a CSV report); empty for other sources. The report
// button uses it to find the file being played.
QString sourceFilePath(RecordSource *source);

} // namespace vnt
