// Text decoding (byte-order marks, Windows-1251) and line splitting of every text file read.
#include "base/textcodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = vnt::decodeText(bytes);
    const QStringList lines = vnt::splitLines(text);
    for (const QString &line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n'))
            std::abort(); // a line break left inside a line
    }
    // Windows-1251 covers every byte value: decoding and encoding again gives the bytes back.
    if (vnt::toCp1251(vnt::fromCp1251(bytes)) != bytes && !bytes.contains('\x98'))
        std::abort();
    return 0;
}
