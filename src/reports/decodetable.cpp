/*
 * Turns a record source into the ';'-separated decode table. run decodes each frame of the range
 * into a fresh CraneState and appends its line through appendDecodeLine. It hands the buffer to a
 * flush callback whenever the buffer passes 1 MiB, and once more at the end. writeDecodeTable's
 * callback writes to a FILE, while decodeTable's appends to a caller's array. The optional CNT and
 * coords columns are chosen once, from the source's dynamic type.
 */
#include "reports/decodetable.h"

#include "reports/playbacksources.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vnt {

const char *decodeTableHeader()
{
    return "frame;time;L;R;Q;G;V;AL;P;KOC_hi;KOC_lo;N;GH;M;DV_lo;DV_hi;VR_lo;VR_hi;ERR;CNT;coords\n";
}

namespace {

// Writes the value and then the ';' that ends its field; 24 bytes hold any long long.
void appendNumber(QByteArray &out, long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
    out.append(';');
}

// Which optional columns a source fills.
void optionalColumns(RecordSource &source, bool *cnt, bool *coords)
{
    *cnt = false;
    *coords = false;
    // Only a ReportCsvSource fills coords, and only its Sensors kind fills CNT; every other source
    // leaves both empty.
    if (auto *csv = dynamic_cast<ReportCsvSource *>(&source)) {
        *coords = true;
        *cnt = csv->kind() == ReportCsvSource::Kind::Sensors;
    }
}

template <typename Flush>
DecodeTableResult run(RecordSource &source, int first, int last, QByteArray &buf, Flush flush)
{
    DecodeTableResult result;
    bool cnt = false, coords = false;
    optionalColumns(source, &cnt, &coords);
    buf.append(decodeTableHeader());
    for (int frame = std::max(first, 0); frame <= last; ++frame) {
        CraneState state;
        // A failure with an empty decodeError skips just that frame. A non-empty error ends the
        // table, and the final flush still writes the header and the earlier lines.
        if (!source.decodeRecord(frame, state)) {
            const QString error = source.decodeError();
            if (!error.isEmpty()) {
                result.error = error;
                break;
            }
            continue;
        }
        appendDecodeLine(buf, frame, state, cnt, coords);
        ++result.frames;
        // A failed mid-table flush returns at once with written false, so no later frame is
        // decoded.
        if (buf.size() > (1 << 20) && !flush(buf)) {
            result.written = false;
            return result;
        }
        // Stops before ++frame would overflow when last is INT_MAX.
        if (frame == std::numeric_limits<int>::max())
            break;
    }
    if (!flush(buf))
        result.written = false;
    return result;
}

} // namespace

void appendDecodeLine(QByteArray &out, int frame, const CraneState &s, bool withCnt, bool withCoordinates)
{
    appendNumber(out, frame);
    out.append(s.time.toUtf8());
    out.append(';');
    for (int v : {int(s.L), int(s.R), int(s.Q), int(s.G), int(s.V), int(s.AL), int(s.P)})
        appendNumber(out, v);
    for (int v : {s.KOC_hi, s.KOC_lo, s.N, s.GH, s.M, s.DV_lo, s.DV_hi, s.VR_lo, s.VR_hi, s.ERR})
        appendNumber(out, v);
    // Without CNT an empty field keeps the header's column count; coords is the last field and
    // gets no ';'.
    if (withCnt)
        appendNumber(out, s.CNT);
    else
        out.append(';');
    if (withCoordinates)
        out.append(s.coordinates.toUtf8());
    out.append('\n');
}

DecodeTableResult writeDecodeTable(RecordSource &source, int first, int last, FILE *out)
{
    QByteArray buf;
    buf.reserve((1 << 20) + 4096);
    return run(source, first, last, buf, [out](QByteArray &b) {
        // An empty buffer counts as written; the buffer is cleared even when fwrite comes up
        // short.
        const bool ok = b.isEmpty() || std::fwrite(b.constData(), 1, size_t(b.size()), out) == size_t(b.size());
        b.clear();
        return ok && std::fflush(out) == 0;
    });
}

DecodeTableResult decodeTable(RecordSource &source, int first, int last, QByteArray &out)
{
    QByteArray buf;
    const DecodeTableResult r = run(source, first, last, buf, [&out](QByteArray &b) {
        out.append(b);
        b.clear();
        return true;
    });
    return r;
}

} // namespace vnt
