#pragma once
// The ЗКТ unit's command protocol: building a command frame with its value rule and check byte,
// the text form "*!UC RS485,<HEX>", the "@NTC" wrapping for a navigation terminal, the
// parameter table file, and the interpretation of the unit's answers (log texts and table
// changes). No widgets: the tuning dialog calls these and shows the results.

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace vnt {

enum ZktCommandCode : uint8_t {
    ZktCmdWriteD1 = 0x0D,
    ZktCmdWriteDelay = 0x0E,
    ZktCmdWriteSerial = 0x0F,
    ZktCmdReadSettings = 0x10,
    ZktCmdWriteThreshold = 0x13,
    ZktCmdWriteAddress = 0x14,
    ZktCmdK2On = 0x36,
    ZktCmdK2Off = 0x38,
    ZktCmdD1On = 0x4B,
    ZktCmdD1Off = 0x52,
    ZktCmdReset = 0x72,
};

constexpr uint8_t kZktFramePrefix = 0x31;
constexpr uint8_t kZktTuningAddress = 0x37;
constexpr int kZktMaxAnswerBytes = 64;
inline const QString kZktCommandPrefix = QStringLiteral("*!UC RS485,");
inline const QString kZktAnswerPrefix = QStringLiteral("*@UC RS485,");

// True for the five write commands (0x0D, 0x0E, 0x0F, 0x13, 0x14).
bool isZktWriteCode(int code);
// True for every code the unit knows (the writes, the read and the five test commands).
bool isZktCommandCode(int code);
// The command's name for the log ("запись ПОРОГ", "К2 (Вкл.)"); "команда 0xNN" for another code.
QString zktCommandName(int code);

// The serial number the unit gets when a smaller one is entered: the local date as "yymm000"
// read as an integer (March 2025 -> 2503000).
qint64 zktTodaySerial(const QDate &today);

// The value rule of a command before sending: D1 above 1 -> 1; delay above 30 -> 30; serial
// below 2400000 -> zktTodaySerial; threshold above 2550 -> 2550 (and below 0 -> 0); address above
// 254 or 0 and below -> 1. Other codes: the value unchanged.
qint64 zktLimitValue(int code, qint64 value, const QDate &today = QDate::currentDate());

// The number box's starting value for a row holding `current` (0 for codes without a rule).
qint64 zktInitialValue(int code, qint64 current, const QDate &today = QDate::currentDate());

// The frame 31, address, code, value bytes, CRC-8/MAXIM. The value is limited first; the
// threshold is sent divided by 10, the serial number as four little-endian bytes. Codes without
// a value give the 4-byte frame; an unknown code gives an empty frame.
QByteArray buildZktCommand(int code, qint64 value = 0, const QDate &today = QDate::currentDate(),
                           uint8_t address = kZktTuningAddress);

// "*!UC RS485," + every byte as two upper-case hexadecimal digits.
QString zktCommandText(const QByteArray &frame);
// "*@UC RS485," + the bytes, the form the terminal relays an answer in.
QString zktAnswerText(const QByteArray &bytes);

// The text form in an "@NTC" frame: receiver 0, sender 1, the text as the body.
QByteArray wrapZktCommandNtc(const QString &text);

// What goes out on the serial link: the "@NTC" wrapping of the text form for "NTC", the frame
// bytes alone for "RS485".
QByteArray zktTransmission(const QByteArray &frame, const QString &linkKind);

// Bytes received by the serial transport, as the answer text to interpret. `plainOk` is set when
// the bytes are only the link's acknowledgement (31 bytes on "NTC", 2 on "RS485"): nothing to
// interpret then, and the text is empty. "NTC": the relayed hexadecimal text from byte 27 on;
// "RS485": every byte as hexadecimal digits.
QString zktAnswerFromBytes(const QByteArray &bytes, const QString &linkKind, bool *plainOk);
constexpr int kZktNtcAckBytes = 31;
constexpr int kZktNtcAnswerTextAt = 27;

// ---- The parameter table -------------------------------------------------------------------

struct ZktParamRow
{
    bool locked = false;
    QString name;
    QString value;
    QString note;
    int command = 0; // write command code; 0 when the file gives none or no number
    bool operator==(const ZktParamRow &) const = default;
};

// Rows of the parameter file: line 0 is a header; every further line
// "lock;name;value;note;command". A line with fewer fields or a command that is not a number
// still makes its row (the missing fields empty, command 0) and adds a Russian problem line.
// Empty trailing lines make no rows.
QVector<ZktParamRow> parseZktParamFile(const QStringList &lines, QStringList *problems = nullptr);

// ---- Answers -------------------------------------------------------------------------------

struct ZktAnswerOutcome
{
    QStringList log;       // lines without the time prefix, e.g. " ПОРОГ записан!"
    bool accepted = false; // the check byte held (or a two-byte acknowledgement)
    int code = -1;         // answer byte 2 (0 for a two-byte answer)
    bool written = false;  // a write command was carried out (result 0)
    int row = -1;          // the table row a written value went to
};

// What the dialog sent: the value each write command carried (as entered and limited, before
// any scaling), and the code of the last command sent (-1 before the first).
struct ZktSentCommands
{
    QMap<int, qint64> values;
    int lastCode = -1;
};

// Interprets an answer text ("*@UC RS485," and hexadecimal digits, maybe in double quotes): at
// most 64 bytes are taken; a wrong check byte, fewer than two bytes or a pair that is not
// hexadecimal logs " Ошибка CRC ответа..."; a write with result 0 stores the value that was sent
// with that command in the row whose write code is the answer's command code (whichever row is
// chosen meanwhile); the settings answer fills the table; a two-byte answer names the last
// command sent.
ZktAnswerOutcome interpretZktAnswer(const QString &answerText, QVector<ZktParamRow> &table,
                                    const ZktSentCommands &sent);
// The first row whose write code is `code`, -1 when none.
int zktRowOfCommand(const QVector<ZktParamRow> &table, int code);

// The answer bytes of a text (after removing quotes and the answer prefix): pairs of hex digits,
// at most 64, an odd last digit ignored. `ok` false when a pair is not hexadecimal.
QByteArray zktAnswerBytes(const QString &answerText, bool *ok = nullptr);

} // namespace vnt
