// The error and graphics tables: any file contents, then what the crane view takes from them.
#include "base/textcodec.h"
#include "crane/tables.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = vnt::splitLines(vnt::decodeText(bytes));
    vnt::graphicsParameterNames(lines);
    for (int err = 0; err < 256; err += 17) {
        vnt::bannerFor(uint8_t(err), 0x08, &lines, 1);
        vnt::bannerFor(uint8_t(err), 0x00, &lines, 4);
    }
    return 0;
}
