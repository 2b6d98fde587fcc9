#pragma once
// Scrambled text files: the start log and the service access key files are stored with a one-byte
// mask and a two-bit rotation per byte, one stored byte per text byte, no header. The text is the
// system's 8-bit text (Windows-1251), lines separated by CR LF.
//
// The mask is a setting: "Ключ маски" in section "Настройки" of VNT.ini (decimal or 0x-hex), with
// kDefaultScrambleMask when absent. Key files a deployment already holds fix the value to use.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vnt {

constexpr uint8_t kDefaultScrambleMask = 0xA5;

QByteArray scrambleBytes(const QByteArray &text, uint8_t mask);
QByteArray unscrambleBytes(const QByteArray &stored, uint8_t mask);

// Reads a scrambled file and returns its text; "ERROR" when the file cannot be opened. The whole
// file is decoded, whatever its size. The text stops at a decoded zero byte, as a zero-terminated
// text would.
QString ReadScrambledText(const QString &path, uint8_t mask = kDefaultScrambleMask);

// Scrambles the text and writes it as a whole file (never half a file). Returns false when the
// file cannot be written; the text is then not stored.
bool WriteScrambledText(const QString &text, const QString &path, uint8_t mask = kDefaultScrambleMask);

// A mask value from its settings text; 0x00 and 0xFF would break the zero-termination guarantee
// and are refused (the default is used). `ok` tells whether the text was usable.
uint8_t scrambleMaskFromSetting(const QString &text, bool *ok = nullptr);

} // namespace vnt
