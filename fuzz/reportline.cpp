// One line of a CSV report file (Wialon trace, service sensors) through the playback decoders.
#include "crane/cranestate.h"
#include "reports/recorddecoders.h"
#include "reports/reportfiles.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Passed to the decoders as their text conversion: each byte becomes one character, so no byte
// sequence fails to convert.
QString latin(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray prepared;
    std::vector<QByteArrayView> fields;
    // Both kinds run over the same input and reuse the same `prepared` and `fields` buffers. A new
    // CraneState is made on each pass, so one decode never starts from the other's values.
    for (const auto kind : {vnt::ReportLineKind::Trace, vnt::ReportLineKind::Sensors}) {
        vnt::prepareReportLine(line, kind, prepared);
        vnt::splitReportFields(prepared, fields);
        vnt::CraneState state;
        if (kind == vnt::ReportLineKind::Trace)
            vnt::decodeTraceFields(fields, latin, state);
        else
            vnt::decodeSensorsFields(fields, latin, state);
        // Every field also goes through the integer parser. No result here is checked; only the
        // calls themselves are exercised.
        qint64 value = 0;
        for (const QByteArrayView f : fields)
            vnt::parseReportInteger(f, &value);
    }
    // The Plain kind is tried only through the QString splitter, on the whole line read as
    // Latin-1.
    vnt::splitReportLine(QString::fromLatin1(line), vnt::ReportLineKind::Plain);
    return 0;
}
