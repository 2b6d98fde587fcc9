#pragma once
// Decoders of one playback frame: a fixed-size recorder record (ЛИР-90, ОГ-2С, ОГМ240) or one
// line of a CSV report (Wialon trace, service sensors). They take bytes and write the CraneState
// fields they know; a frame that fails its validity test leaves the state untouched.

#include "base/timerules.h"
#include "crane/cranestate.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace vnt {

constexpr int kLirRecordSize = 32;     // ЛИР-90 and ОГ-2С
constexpr int kOgm240RecordSize = 26;

// The check byte rule of 32-byte records: all 32 bytes add up to 255 modulo 256.
bool lirRecordValid(const uint8_t *record);

// ЛИР-90 (BCD time, day.month.20year hours:minutes:seconds from bytes 0, 1, 2, 5, 4, 3 printed as
// two hexadecimal digits) and ОГ-2С (binary time: year, month, day, hours, minutes, seconds).
// Returns false (state untouched) when the check byte rule fails. CNT and coordinates are not
// touched.
bool decodeLirRecord(const uint8_t *record, CraneState &state);
bool decodeOg2cRecord(const uint8_t *record, CraneState &state);
// The time texts alone (also the pointer text over the progress bar).
QString lirRecordTimeText(const uint8_t *record);
QString og2cRecordTimeText(const uint8_t *record);

// ОГМ240, 26 bytes. Invalid when the year field (byte 0, bits 0-5) is 0 or above 30. CNT and
// coordinates are not touched.
bool ogm240RecordValid(const uint8_t *record);
bool decodeOgm240Record(const uint8_t *record, CraneState &state);
QString ogm240RecordTimeText(const uint8_t *record);

// ---- CSV report lines ----

enum class CsvDecodeStatus {
    Decoded,
    Empty,      // the line gives no fields: nothing decoded
    BadField,   // a column that must hold an integer does not (or is missing)
};

struct CsvDecodeResult
{
    CsvDecodeStatus status = CsvDecodeStatus::Decoded;
    int column = -1;   // zero-based column of a bad field
    QString fieldText; // its text ("" for a missing column)
};

// Decodes one prepared and split line (reportfiles.h) into `state`. On BadField the state is left
// untouched. `decodeText` turns the bytes of the text columns into text (the file's encoding).
using FieldTextDecoder = QString (*)(QByteArrayView bytes);

// Wialon trace line: columns 16 L, 17 DV, 18 VR, 19 ERR, 20 AL, 21 P, 22 R, 23 Q, 24 G, 25 V,
// 26 KOC, 27 N, 28 ГХ, 29 M; column 0 -> time as written; column 50 -> coordinates (empty when
// the line has no column 50). CNT is not touched.
CsvDecodeResult decodeTraceFields(const std::vector<QByteArrayView> &fields, FieldTextDecoder decodeText,
                                  CraneState &state);

// Service sensors line (crane): columns 1 L, 2 R, 3 Q, 4 G, 5 V, 6 KOC, 7 N, 8 ГХ, 9 M, 10 DV,
// 11 VR, 12 ERR, 13 AL, 14 P, 23 CNT; coordinates = column 24 + ", " + column 25 (empty when the
// line lacks either column or both are empty); time = column 0 from UTC to local "dd.mm.yyyy hh:mm:ss",
// empty when it does not parse.
// `offsets` (optional) speeds up the UTC to local rule over the lines of one file.
CsvDecodeResult decodeSensorsFields(const std::vector<QByteArrayView> &fields, FieldTextDecoder decodeText,
                                    CraneState &state, LocalOffsetCache *offsets = nullptr);

// The Russian name of a report column for messages ("L", "KOC", ...); empty when unnamed.
QString traceColumnName(int column);
QString sensorsColumnName(int column);

} // namespace vnt
