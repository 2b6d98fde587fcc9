#pragma once
// The station's own 8-bit texts are Windows-1251 with CR LF line ends. Readers accept a UTF-8 or
// UTF-16 byte-order mark and otherwise take Windows-1251. This is the one place that decodes them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vnt {

// Windows-1251 <-> Unicode. Characters without a Windows-1251 code become '?'.
QString fromCp1251(QByteArrayView bytes);
QByteArray toCp1251(const QString &text);

// Decodes a whole text file's bytes: a UTF-8 or UTF-16 (LE/BE) BOM selects that encoding,
// without one the bytes are Windows-1251.
QString decodeText(const QByteArray &bytes);

// The encoding a file's bytes declare: a BOM, or none (Windows-1251). `bomSize` gets the BOM's
// length. Readers that keep a file as bytes and decode pieces of it use this pair.
enum class TextEncoding { Cp1251, Utf8, Utf16LE, Utf16BE };
TextEncoding detectTextEncoding(const QByteArray &bytes, int *bomSize = nullptr);
// Decodes a piece of text in a known 8-bit encoding (Windows-1251 or UTF-8).
QString decodeBytes(TextEncoding encoding, QByteArrayView bytes);

// Splits text at CR LF, bare LF or bare CR. A final line break does not make an empty last line.
QStringList splitLines(const QString &text);

// A text line list read from a file (BOM detection as above). Returns false when the file
// cannot be opened; `lines` is then empty.
bool loadLineList(const QString &path, QStringList &lines, QString *error = nullptr);

// Writes the lines in Windows-1251, each followed by CR LF, as a whole file (never half a file).
bool saveLineList(const QString &path, const QStringList &lines, QString *error = nullptr);

// Writes bytes as a whole file through QSaveFile.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace vnt
