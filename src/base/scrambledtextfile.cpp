/*
 * Converts text bytes to and from their stored form one byte at a time. ReadScrambledText and
 * WriteScrambledText wrap this around whole-file reads and writes through the Windows-1251
 * helpers. scrambleMaskFromSetting turns the settings text into the mask both directions need.
 */
#include "base/scrambledtextfile.h"

#include "base/textcodec.h"

#include <QFile>

namespace vnt {

namespace {

inline uint8_t rotl2(uint8_t x) { return uint8_t((x << 2) | (x >> 6)); }
inline uint8_t rotr2(uint8_t x) { return uint8_t((x >> 2) | (x << 6)); }

} // namespace

QByteArray scrambleBytes(const QByteArray &text, uint8_t mask)
{
    const uint8_t inv = uint8_t(~mask);
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto b = uint8_t(text[i]);
        uint8_t s = b;
        // 0x00 and 0xFF are stored as they are. Any other byte is rotated right by two bits, then
        // XORed with the mask unless the rotated value equals the mask or its complement. A masked
        // byte can therefore never be 0xFF, the mask or its complement. Example: with mask 0xA5,
        // 0x41 rotates to 0x50 and is stored as 0xF5.
        if (b != 0x00 && b != 0xFF) {
            const uint8_t r = rotr2(b);
            s = (r == mask || r == inv) ? r : uint8_t(r ^ mask);
        }
        out[i] = char(s);
    }
    return out;
}

QByteArray unscrambleBytes(const QByteArray &stored, uint8_t mask)
{
    const uint8_t inv = uint8_t(~mask);
    QByteArray out(stored.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const auto s = uint8_t(stored[i]);
        // A byte equal to the mask, its complement or 0xFF is taken as stored, and any other is
        // XORed back; the result is then rotated left. Example: 0xF5 with mask 0xA5 gives 0x50,
        // then 0x41.
        const uint8_t x = (s == mask || s == inv || s == 0xFF) ? s : uint8_t(s ^ mask);
        out[i] = char(rotl2(x));
    }
    return out;
}

QString ReadScrambledText(const QString &path, uint8_t mask)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("ERROR");
    QByteArray text = unscrambleBytes(f.readAll(), mask);
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return fromCp1251(text);
}

bool WriteScrambledText(const QString &text, const QString &path, uint8_t mask)
{
    return saveWholeFile(path, scrambleBytes(toCp1251(text), mask));
}

uint8_t scrambleMaskFromSetting(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    bool good = false;
    int v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&good, 16)
                                                                   : t.toInt(&good, 10);
    // Values outside 0x01..0xFE and text that is not a number are refused, and the default mask is
    // returned instead.
    good = good && v > 0x00 && v < 0xFF;
    if (ok)
        *ok = good;
    return good ? uint8_t(v) : kDefaultScrambleMask;
}

} // namespace vnt
