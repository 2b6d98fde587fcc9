/*
 * Builds the ЗКТ unit's command frames and reads its answers back. buildZktCommand checks the
 * code, limits the value through zktLimitValue and appends the check byte. zktTransmission then
 * sends those bytes as they are on RS485, or wraps their hexadecimal text in an NTC frame. On the
 * way back, zktAnswerFromBytes turns received bytes into answer text, zktAnswerBytes turns that
 * text into bytes again, and interpretZktAnswer checks them and writes sent or read values into
 * the table that parseZktParamFile made. Write answers find their table row by command code; the
 * settings answer finds its rows by fixed position.
 */
#include "zkt/zktcommand.h"

#include "link/terminalprotocol.h"

#include <QtEndian>

namespace vnt {

namespace {

// Returns the digit's value ('b' gives 11), or -1 for any other character so that the caller can
// reject the whole pair.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Two upper-case digits per byte with no separators: the bytes 31 37 10 give "313710".
QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

bool isZktWriteCode(int code)
{
    switch (code) {
    case ZktCmdWriteD1: case ZktCmdWriteDelay: case ZktCmdWriteSerial: case ZktCmdWriteThreshold:
    case ZktCmdWriteAddress:
        return true;
    default:
        return false;
    }
}

// Write codes fall through to isZktWriteCode, so the five writes are listed in one place.
bool isZktCommandCode(int code)
{
    switch (code) {
    case ZktCmdReadSettings: case ZktCmdK2On: case ZktCmdK2Off: case ZktCmdD1On: case ZktCmdD1Off:
    case ZktCmdReset:
        return true;
    default:
        return isZktWriteCode(code);
    }
}

QString zktCommandName(int code)
{
    switch (code) {
    case ZktCmdWriteD1: return QStringLiteral("запись состояния D1");
    case ZktCmdWriteDelay: return QStringLiteral("запись времени задержки");
    case ZktCmdWriteSerial: return QStringLiteral("запись серийного номера");
    case ZktCmdReadSettings: return QStringLiteral("чтение настроек");
    case ZktCmdWriteThreshold: return QStringLiteral("запись ПОРОГ");
    case ZktCmdWriteAddress: return QStringLiteral("запись АДРЕС");
    case ZktCmdK2On: return QStringLiteral("К2 (Вкл.)");
    case ZktCmdK2Off: return QStringLiteral("К2 (Выкл.)");
    case ZktCmdD1On: return QStringLiteral("D1 (Вкл.)");
    case ZktCmdD1Off: return QStringLiteral("D1 (Выкл.)");
    case ZktCmdReset: return QStringLiteral("СБРОС");
    default:
        // Only the low byte is shown, padded to two digits: code 0x105 gives "команда 0x05" and
        // code 7 gives "команда 0x07".
        return QStringLiteral("команда 0x") + QString::number(code & 0xFF, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
}

int zktRowOfCommand(const QVector<ZktParamRow> &table, int code)
{
    for (int i = 0; i < table.size(); ++i)
        if (table.at(i).command == code)
            return i;
    return -1;
}

qint64 zktTodaySerial(const QDate &today)
{
    return today.toString(QStringLiteral("yyMM")).toLongLong() * 1000;
}

// Clamps into what buildZktCommand can encode. 2550 is the largest threshold whose tenth, 255,
// still fits a byte, and the serial cap 0xFFFFFFFF keeps it inside four bytes. Examples: threshold
// 3000 gives 2550, delay -5 gives 0, address 0 gives 1, address 254 stays 254.
qint64 zktLimitValue(int code, qint64 value, const QDate &today)
{
    switch (code) {
    case ZktCmdWriteD1:
        return value > 1 ? 1 : qMax<qint64>(0, value);
    case ZktCmdWriteDelay:
        return value > 30 ? 30 : qMax<qint64>(0, value);
    case ZktCmdWriteSerial:
        // A serial below 2400000 is replaced, not clamped: 1500 becomes today's serial.
        return value < 2400000 ? zktTodaySerial(today) : qMin<qint64>(value, 0xFFFFFFFFLL);
    case ZktCmdWriteThreshold:
        return value > 2550 ? 2550 : qMax<qint64>(0, value);
    case ZktCmdWriteAddress:
        return value > 254 || value <= 0 ? 1 : value;
    default:
        return value;
    }
}

// Checks only the upper limits and the small serial; a value below a limit's range passes through
// unchanged.
qint64 zktInitialValue(int code, qint64 current, const QDate &today)
{
    switch (code) {
    case ZktCmdWriteD1: return current > 1 ? 1 : current;
    case ZktCmdWriteDelay: return current > 30 ? 30 : current;
    case ZktCmdWriteSerial: return current < 2400000 ? zktTodaySerial(today) : current;
    case ZktCmdWriteThreshold: return current > 2550 ? 2550 : current;
    case ZktCmdWriteAddress: return current > 254 ? 1 : current;
    default: return 0;
    }
}

QByteArray buildZktCommand(int code, qint64 value, const QDate &today, uint8_t address)
{
    // An unknown code yields an empty frame without a check byte, so an empty result marks the
    // refusal.
    if (!isZktCommandCode(code))
        return {};
    QByteArray f;
    f.append(char(kZktFramePrefix));
    f.append(char(address));
    f.append(char(code));
    // The value is limited before encoding, so a threshold of 9999 goes out as 255 instead of
    // wrapping in the byte cast.
    const qint64 v = zktLimitValue(code, value, today);
    switch (code) {
    case ZktCmdWriteD1: case ZktCmdWriteDelay: case ZktCmdWriteAddress:
        f.append(char(uint8_t(v)));
        break;
    case ZktCmdWriteThreshold:
        // Integer division drops the last digit: 1234 is sent as 123. The later answer stores the
        // undivided 1234 kept in ZktSentCommands.
        f.append(char(uint8_t(v / 10)));
        break;
    case ZktCmdWriteSerial: {
        uchar le[4];
        // The serial 2503000 (0x263158) goes out as 58 31 26 00.
        qToLittleEndian<quint32>(quint32(v), le);
        f.append(reinterpret_cast<const char *>(le), 4);
        break;
    }
    // The read, reset and test commands carry no value: prefix, address, code and check byte only.
    default:
        break;
    }
    // withCrc8Maxim adds the check byte computed over every byte built so far, the prefix
    // included.
    return withCrc8Maxim(f);
}

QString zktCommandText(const QByteArray &frame)
{
    return kZktCommandPrefix + hexText(frame);
}

QString zktAnswerText(const QByteArray &bytes)
{
    return kZktAnswerPrefix + hexText(bytes);
}

QByteArray wrapZktCommandNtc(const QString &text)
{
    return buildNtcFrame(text.toLatin1(), 0, 1);
}

QByteArray zktTransmission(const QByteArray &frame, const QString &linkKind)
{
    // RS485 carries the raw frame; any other link kind gets the text form inside an NTC frame.
    if (linkKind == kLinkRs485)
        return frame;
    return wrapZktCommandNtc(zktCommandText(frame));
}

QString zktAnswerFromBytes(const QByteArray &bytes, const QString &linkKind, bool *plainOk)
{
    const bool bus = linkKind == kLinkRs485;
    // Any answer of exactly the acknowledgement length counts as a plain acknowledgement, whatever
    // its content.
    const bool ack = bytes.size() == (bus ? 2 : kZktNtcAckBytes);
    if (plainOk)
        *plainOk = ack;
    if (ack)
        return {};
    if (bus)
        return zktAnswerText(bytes);
    // The terminal relays the answer as text, so the bytes from offset 27 on are taken as Latin-1
    // and prefixed again. zktAnswerBytes later strips that prefix and any quotes.
    return kZktAnswerPrefix + QString::fromLatin1(bytes.mid(kZktNtcAnswerTextAt));
}

QVector<ZktParamRow> parseZktParamFile(const QStringList &lines, QStringList *problems)
{
    // Trailing blank lines are dropped by lowering last. A blank line in the middle still makes a
    // row with all fields empty, plus a problem line.
    int last = int(lines.size()) - 1;
    while (last >= 1 && lines.at(last).trimmed().isEmpty())
        --last;
    QVector<ZktParamRow> rows;
    // k starts at 1 to skip the header; problem texts show k + 1, the line number counted from
    // one.
    for (int k = 1; k <= last; ++k) {
        const QStringList f = lines.at(k).split(QLatin1Char(';'));
        ZktParamRow r;
        r.locked = f.value(0).trimmed() == QLatin1String("1");
        r.name = f.value(1).trimmed();
        r.value = f.value(2).trimmed();
        r.note = f.value(3).trimmed();
        // Missing fields read as empty through value(). So "1;Порог;120" gives a locked row with
        // an empty note, command 0 and a problem line.
        if (f.size() < 5) {
            if (problems)
                *problems << QStringLiteral("Строка %1 файла параметров неполная: \"%2\"").arg(k + 1).arg(lines.at(k));
        } else {
            bool ok = false;
            const int code = f.at(4).trimmed().toInt(&ok);
            // Codes outside 0..255 are refused like non-numbers, because the frame carries the
            // code in one byte; the row keeps command 0.
            if (ok && code >= 0 && code <= 255)
                r.command = code;
            else if (problems)
                *problems << QStringLiteral("Строка %1 файла параметров: код команды не число: \"%2\"")
                                 .arg(k + 1)
                                 .arg(f.at(4).trimmed());
        }
        rows.append(r);
    }
    return rows;
}

QByteArray zktAnswerBytes(const QString &answerText, bool *ok)
{
    QString t = answerText;
    t.remove(QLatin1Char('"'));
    t.remove(kZktAnswerPrefix);
    t = t.trimmed();
    // Two characters make one byte, up to 64 bytes: 7 digits give 3 bytes with the seventh digit
    // ignored, and 200 digits give 64 bytes.
    const int n = qMin<int>(int(t.size()) / 2, kZktMaxAnswerBytes);
    QByteArray bytes;
    bool good = true;
    for (int i = 0; i < n; ++i) {
        const int hi = hexDigit(t.at(2 * i)), lo = hexDigit(t.at(2 * i + 1));
        if (hi < 0 || lo < 0) {
            good = false;
            break;
        }
        bytes.append(char(hi * 16 + lo));
    }
    if (ok)
        *ok = good;
    // On a bad pair, the bytes read so far are dropped. An empty text gives no bytes with ok true,
    // which interpretZktAnswer then rejects as shorter than two bytes.
    return good ? bytes : QByteArray();
}

ZktAnswerOutcome interpretZktAnswer(const QString &answerText, QVector<ZktParamRow> &table,
                                    const ZktSentCommands &sent)
{
    ZktAnswerOutcome out;
    bool ok = false;
    const QByteArray a = zktAnswerBytes(answerText, &ok);
    const int n = int(a.size());
    const auto b = [&](int i) { return uint8_t(a.at(i)); };
    // A two-byte answer is a bare acknowledgement and is accepted without a check byte; any longer
    // answer must end in a valid CRC-8/MAXIM byte.
    if (!ok || n < 2 || (n != 2 && !crc8MaximValid(a))) {
        out.log << QStringLiteral(" Ошибка CRC ответа...");
        return out;
    }
    out.accepted = true;
    // Byte 2 is the command code. The two-byte acknowledgement has none, so code 0 carries it past
    // the write and settings branches to the final Ок line.
    out.code = n == 2 ? 0 : b(2);
    if (isZktWriteCode(out.code)) {
        // A write answer needs byte 3 (the result) and the check byte after it, so at least five
        // bytes.
        if (n < 5) {
            out.log << QStringLiteral(" Команда не распознана!");
            return out;
        }
        if (b(3) != 0) {
            out.log << QStringLiteral(" Ошибка выполнения команды!");
            return out;
        }
        // The answer names its command: its row gets the value sent with it, whichever row is
        // chosen by now.
        out.written = true;
        out.row = zktRowOfCommand(table, out.code);
        // The stored value is the one entered and limited, before scaling, so a threshold sent as
        // 123 is stored as 1234. With no value recorded for this code, the row keeps its text.
        if (out.row >= 0 && sent.values.contains(out.code))
            table[out.row].value = QString::number(sent.values.value(out.code));
        switch (out.code) {
        case ZktCmdWriteD1: out.log << QStringLiteral(" Состояние D1 записано!"); break;
        case ZktCmdWriteDelay: out.log << QStringLiteral(" Время задержки записано!"); break;
        case ZktCmdWriteSerial: out.log << QStringLiteral(" Серийный номер записан!"); break;
        case ZktCmdWriteThreshold: out.log << QStringLiteral(" ПОРОГ записан!"); break;
        // Only the address write reaches default, since isZktWriteCode admits exactly five codes
        // and four are listed.
        default: out.log << QStringLiteral(" АДРЕС записан!"); break;
        }
        return out;
    }
    if (out.code == ZktCmdReadSettings) {
        // The settings block runs to byte 14 (15..19 are unused); the check byte follows.
        if (n < 16) {
            out.log << QStringLiteral(" Ответ с настройками неполный!");
            return out;
        }
        // Rows are filled by position, not by command code, so the table must keep the file's row
        // order; rows past its end are skipped. Row 0 gets the little-endian serial from bytes
        // 4..7, and row 3 the word at bytes 12..13.
        auto set = [&](int row, const QString &value) {
            if (row < table.size())
                table[row].value = value;
        };
        set(0, QString::number(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(a.constData()) + 4)));
        set(1, QString());
        // Row 1 gets an empty value and a note made from bytes 8 and 9: the bytes 2 and 5 give
        // "v2.5".
        if (table.size() > 1)
            table[1].note = QStringLiteral("v%1.%2").arg(b(8)).arg(b(9));
        set(2, QString::number(b(10)));
        set(4, QString::number(b(11)));
        set(3, QString::number(qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(a.constData()) + 12)));
        set(5, QString::number(b(14)));
        out.log << QStringLiteral(" Настройки получены!");
        return out;
    }
    // Reached by the two-byte acknowledgement, or by a longer answer whose code is neither a write
    // nor the settings read, such as a test command code.
    if (n == 2)
        out.log << (sent.lastCode >= 0 ? QStringLiteral(" Ок: ") + zktCommandName(sent.lastCode) : QStringLiteral(" Ок"));
    else
        out.log << QStringLiteral(" Команда не распознана!");
    return out;
}

} // namespace vnt
