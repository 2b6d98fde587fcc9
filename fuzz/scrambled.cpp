// The scrambled files (start log, access keys): any stored bytes under any mask setting.
#include "base/scrambledtextfile.h"
#include "base/textcodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stored(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    bool ok = false;
    const uint8_t mask = vnt::scrambleMaskFromSetting(QString::number(data[0]), &ok);
    const QByteArray text = vnt::unscrambleBytes(stored, mask);
    vnt::splitLines(vnt::fromCp1251(text));
    // Reading is the inverse of writing for every text without zero bytes.
    if (!text.contains('\0') && vnt::unscrambleBytes(vnt::scrambleBytes(text, mask), mask) != text)
        std::abort();
    return 0;
}
