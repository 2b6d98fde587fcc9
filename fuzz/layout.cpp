// Recorder layout descriptions: a description text, and the field texts made from dump bytes.
#include "reports/layout.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    for (const QString &line : vnt::descriptionLines(text)) {
        vnt::DecimalScale scale;
        vnt::parseDecimalScale(line, scale);
        vnt::numericText(line);
    }
    vnt::hexText(bytes.left(64), QStringLiteral(" "));
    if (size >= 8)
        vnt::lirDateText(bytes.left(8), int(data[0] % 9), QStringLiteral("ЛИР-90С"));
    return 0;
}
