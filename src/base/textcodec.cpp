/*
 * Converts between Windows-1251 bytes and QString through a fixed table, recognises byte-order
 * marks, splits text into lines, and loads or saves line lists and whole files. Readers call
 * decodeText or decodeBytes, then splitLines. Writers join lines with CR LF, encode them with
 * toCp1251 and go through saveWholeFile, which replaces the file only once every byte is written.
 */
#include "base/textcodec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace vnt {

namespace {

// Windows-1251 upper half, 0x80..0xFF. Kept as a table so that the conversion works the same
// whether or not the Qt build carries ICU; 0x98 has no character and maps to U+FFFD.
constexpr char16_t kUpper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

} // namespace

QString fromCp1251(QByteArrayView bytes)
{
    QString out;
    // One QChar per byte, so the result is exactly as long as the input.
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 map to themselves, and the rest index the table from 0x80.
        d[i] = b < 0x80 ? QChar(b) : QChar(kUpper[b - 0x80]);
    }
    return out;
}

QByteArray toCp1251(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            // Every QChar gives exactly one output byte, so a surrogate pair becomes two '?'.
            out.append(static_cast<char>(u));
            continue;
        }
        char byte = '?';
        // This range maps by arithmetic without a search: U+0410 becomes 0xC0 and U+044F becomes
        // 0xFF.
        if (u >= 0x0410 && u <= 0x044F) {
            byte = static_cast<char>(0xC0 + (u - 0x0410));
        } else {
            for (int i = 0; i < 128; ++i) {
                // Linear search through the table. U+FFFD is excluded, so a replacement character
                // is written as '?' rather than mapped back to 0x98, as is anything not found.
                if (kUpper[i] == u && u != 0xFFFD) {
                    byte = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        out.append(byte);
    }
    return out;
}

TextEncoding detectTextEncoding(const QByteArray &bytes, int *bomSize)
{
    TextEncoding e = TextEncoding::Cp1251;
    int bom = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        e = TextEncoding::Utf8;
        bom = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        e = TextEncoding::Utf16LE;
        bom = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        e = TextEncoding::Utf16BE;
        bom = 2;
    }
    // bomSize tells the caller how many leading bytes to skip, and is 0 when there is no mark.
    if (bomSize)
        *bomSize = bom;
    return e;
}

QString decodeBytes(TextEncoding encoding, QByteArrayView bytes)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    case TextEncoding::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes);
    case TextEncoding::Cp1251:
        break;
    }
    // Windows-1251 is the fallback for any text without a mark.
    return fromCp1251(bytes);
}

QString decodeText(const QByteArray &bytes)
{
    // The mark is cut off before decoding, so the returned text never starts with it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec.decode(bytes.mid(2));
    }
    return fromCp1251(bytes);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // CR, LF and CR LF each end a line, and CR LF counts once. Example: "a\r\n\r\nb" gives
        // "a", "", "b".
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // A final line end adds no empty line, and an empty text gives an empty list.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool loadLineList(const QString &path, QStringList &lines, QString *error)
{
    // The list is cleared first, so a failed open leaves it empty.
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    lines = splitLines(decodeText(f.readAll()));
    return true;
}

bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed or
    // short write therefore leaves the old file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool saveLineList(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        // Always Windows-1251, with CR LF after every line including the last, and with '?' for
        // characters outside the encoding.
        bytes += toCp1251(line);
        bytes += "\r\n";
    }
    return saveWholeFile(path, bytes, error);
}

} // namespace vnt
