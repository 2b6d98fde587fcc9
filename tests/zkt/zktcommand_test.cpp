// The ЗКТ command protocol: frames and value rules, the text and "@NTC" forms, the parameter
// file and the interpretation of answers.
#include "zkt/zktcommand.h"

#include "base/textcodec.h"
#include "link/terminalprotocol.h"
#include "support/testutil.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// A fixed date, so serial numbers derived from "today" give the same bytes on every run.
const QDate kMarch2025(2025, 3, 14);

QString hexOf(const QByteArray &b) { return test::hex(b); }

} // namespace

TEST(ZktCommand, CheckByte)
{
    // "123456789" giving 0xA1 is the standard check value of CRC-8/MAXIM; the other three are the
    // check bytes the dialog tests rely on.
    EXPECT_EQ(crc8Maxim(QByteArray("123456789")), 0xA1);
    EXPECT_EQ(crc8Maxim(QByteArray::fromHex("313710")), 0xAB);
    EXPECT_EQ(crc8Maxim(QByteArray::fromHex("313736")), 0x55);
    EXPECT_EQ(crc8Maxim(QByteArray::fromHex("31371300")), 0xDA);
}

TEST(ZktCommand, FramesWithTheirValueRules)
{
    // Each row gives the frame without its check byte; the values show the limits applied while
    // building: the threshold is sent divided by ten and capped at 255 (1234 → 7B, 3000 → FF, 9 →
    // 00), D1 value 7 becomes 01, the delay caps at 30 (99 → 1E), addresses 0, 255 and -4 become
    // 01 while 254 stays, and a serial of 1000 is replaced by today's.
    const struct {
        int code;
        qint64 value;
        const char *frame; // without the check byte
    } rows[] = {
        {ZktCmdReadSettings, 0, "31 37 10"},
        {ZktCmdK2On, 0, "31 37 36"},
        {ZktCmdK2Off, 0, "31 37 38"},
        {ZktCmdD1On, 0, "31 37 4B"},
        {ZktCmdD1Off, 0, "31 37 52"},
        {ZktCmdReset, 0, "31 37 72"},
        {ZktCmdWriteThreshold, 1234, "31 37 13 7B"},
        {ZktCmdWriteThreshold, 3000, "31 37 13 FF"},
        {ZktCmdWriteThreshold, 9, "31 37 13 00"},
        {ZktCmdWriteD1, 1, "31 37 0D 01"},
        {ZktCmdWriteD1, 7, "31 37 0D 01"},
        {ZktCmdWriteDelay, 12, "31 37 0E 0C"},
        {ZktCmdWriteDelay, 99, "31 37 0E 1E"},
        {ZktCmdWriteAddress, 0, "31 37 14 01"},
        {ZktCmdWriteAddress, 255, "31 37 14 01"},
        {ZktCmdWriteAddress, -4, "31 37 14 01"},
        {ZktCmdWriteAddress, 254, "31 37 14 FE"},
        {ZktCmdWriteSerial, 1000, "31 37 0F 58 31 26 00"}, // 2503000 in March 2025
        {ZktCmdWriteSerial, 2405017, "31 37 0F 99 B2 24 00"},
    };
    for (const auto &r : rows) {
        // Every frame is built with the fixed date and must end in a valid check byte.
        const QByteArray f = buildZktCommand(r.code, r.value, kMarch2025);
        SCOPED_TRACE(hexOf(f).toStdString());
        ASSERT_GE(f.size(), 4);
        EXPECT_EQ(hexOf(f.left(f.size() - 1)), r.frame);
        EXPECT_TRUE(crc8MaximValid(f));
    }
    // The fixed commands with their check bytes.
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdReadSettings)), "31 37 10 AB");
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdK2On)), "31 37 36 55");
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdK2Off)), "31 37 38 4A");
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdD1On)), "31 37 4B 50");
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdD1Off)), "31 37 52 51");
    EXPECT_EQ(hexOf(buildZktCommand(ZktCmdReset)), "31 37 72 72");
    // An unknown code and code 0 both build an empty frame.
    EXPECT_TRUE(buildZktCommand(0x99, 5).isEmpty());
    EXPECT_TRUE(buildZktCommand(0, 5).isEmpty());
}

TEST(ZktCommand, NumberBoxRules)
{
    // Today's serial is the two-digit year, the month and 000: March 2025 gives 2503000, November
    // 2031 gives 3111000.
    EXPECT_EQ(zktTodaySerial(kMarch2025), 2503000);
    EXPECT_EQ(zktTodaySerial(QDate(2031, 11, 1)), 3111000);
    // limited is what the number box holds after a value is typed; offered is what it shows when
    // the row is chosen with that stored value. In these rows the two differ only for address 0,
    // offered as 0 but limited to 1, and for the unknown code, whose value passes unlimited but is
    // offered as 0.
    const struct {
        int code;
        qint64 in, limited, offered;
    } rows[] = {
        {ZktCmdWriteThreshold, 3000, 2550, 2550}, {ZktCmdWriteThreshold, 1234, 1234, 1234},
        {ZktCmdWriteD1, 5, 1, 1},                 {ZktCmdWriteDelay, 31, 30, 30},
        {ZktCmdWriteSerial, 0, 2503000, 2503000}, {ZktCmdWriteSerial, 2400000, 2400000, 2400000},
        {ZktCmdWriteAddress, 255, 1, 1},          {ZktCmdWriteAddress, 0, 1, 0},
        {0, 77, 77, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(zktLimitValue(r.code, r.in, kMarch2025), r.limited) << r.code << " " << r.in;
        EXPECT_EQ(zktInitialValue(r.code, r.in, kMarch2025), r.offered) << r.code << " " << r.in;
    }
}

TEST(ZktCommand, TextFormAndNtcWrapping)
{
    // The text form is "*!UC RS485," and the frame in upper-case hex; on RS485 the raw frame is
    // sent as it is.
    const QByteArray read = buildZktCommand(ZktCmdReadSettings);
    EXPECT_EQ(zktCommandText(read), "*!UC RS485,313710AB");
    EXPECT_EQ(zktTransmission(read, kLinkRs485), read);

    // The NTC wrapper is a 16-byte header followed by the text: "@NTC", receiver and sender in
    // four bytes each, low byte first, the body length in two bytes low first, the XOR of the
    // body, and the XOR of the 15 header bytes before it.
    const QByteArray wrapped = zktTransmission(read, kLinkNtc);
    const QByteArray body("*!UC RS485,313710AB");
    ASSERT_EQ(wrapped.size(), 16 + body.size());
    EXPECT_TRUE(wrapped.startsWith("@NTC"));
    EXPECT_EQ(hexOf(wrapped.mid(4, 8)), "00 00 00 00 01 00 00 00"); // receiver 0, sender 1
    EXPECT_EQ(uint8_t(wrapped.at(12)) | (uint8_t(wrapped.at(13)) << 8), body.size());
    EXPECT_EQ(uint8_t(wrapped.at(14)), xorOf(body));
    EXPECT_EQ(uint8_t(wrapped.at(15)), xorOf(wrapped, 0, 15));
    EXPECT_EQ(wrapped.mid(16), body);
}

TEST(ZktCommand, ReceivedBytesAsAnswerText)
{
    // On RS485 two bytes set ok and give no text; any other length becomes the answer text with ok
    // cleared.
    bool ok = false;
    // RS485: two bytes are the link's acknowledgement; anything else is the unit's answer.
    EXPECT_TRUE(zktAnswerFromBytes(QByteArray::fromHex("3137"), kLinkRs485, &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(zktAnswerFromBytes(QByteArray::fromHex("31371300DA"), kLinkRs485, &ok), "*@UC RS485,31371300DA");
    EXPECT_FALSE(ok);
    // NTC: 31 bytes acknowledge; otherwise the relayed text from byte 27 on.
    zktAnswerFromBytes(QByteArray(31, 'x'), kLinkNtc, &ok);
    EXPECT_TRUE(ok);
    // On NTC only the length makes the 31 filler bytes above an acknowledgement; a real relayed
    // frame gives back the unit's text with ok cleared.
    const QByteArray frame = buildNtcFrame("*@UC RS485,31371300DA", 1, 0);
    EXPECT_EQ(zktAnswerFromBytes(frame, kLinkNtc, &ok), "*@UC RS485,31371300DA");
    EXPECT_FALSE(ok);
}

namespace {

// Fields are locked flag, name, value, note and command code in decimal, after a header line that
// is skipped; row 1 is the locked firmware row, and codes 15, 20, 19, 13 and 14 are the write
// codes 0x0F, 0x14, 0x13, 0x0D and 0x0E.
QVector<ZktParamRow> table()
{
    return parseZktParamFile({"head", "0;Серийный номер;;;15", "1;Версия;;;0", "0;Адрес;;;20", "0;ПОРОГ;;;19",
                              "0;D1;;;13", "0;Задержка;;;14"});
}

// The dialog sent `code` carrying `value`.
ZktSentCommands sent(int code, qint64 value)
{
    ZktSentCommands s;
    // values is keyed by command code, so a write answer can find its own value whatever was sent
    // last.
    s.values[code] = value;
    s.lastCode = code;
    return s;
}

} // namespace

TEST(ZktAnswer, LogTextsAndTableChanges)
{
    // Each answer runs against a fresh table whose threshold row holds 500, and only a complete
    // answer with the right check byte writes the sent 1234. Quotes around the text are accepted;
    // a wrong or missing check byte, a non-hex digit, or an empty or two-digit payload all end as
    // a check error, and 3137 alone is the acknowledgement, named after the command last sent.
    const struct {
        const char *answer;
        const char *log;
        const char *thresholdAfter; // row 3
    } rows[] = {
        {"*@UC RS485,31371300DA", " ПОРОГ записан!", "1234"},
        {"\"*@UC RS485,31371300DA\"", " ПОРОГ записан!", "1234"},
        {"*@UC RS485,31371300DB", " Ошибка CRC ответа...", "500"},
        {"*@UC RS485,31371300", " Ошибка CRC ответа...", "500"},
        {"*@UC RS485,31371300D", " Ошибка CRC ответа...", "500"}, // odd digit dropped: no check byte
        {"*@UC RS485,3137130ZDA", " Ошибка CRC ответа...", "500"},
        {"*@UC RS485,", " Ошибка CRC ответа...", "500"},
        {"*@UC RS485,31", " Ошибка CRC ответа...", "500"},
        {"*@UC RS485,3137", " Ок: запись ПОРОГ", "500"},
        {"*@UC RS485,XYZW", " Ошибка CRC ответа...", "500"},
    };
    for (const auto &r : rows) {
        QVector<ZktParamRow> t = table();
        t[3].value = "500";
        const ZktAnswerOutcome out = interpretZktAnswer(QString::fromUtf8(r.answer), t, sent(0x13, 1234));
        EXPECT_EQ(out.log, QStringList{QString::fromUtf8(r.log)}) << r.answer;
        EXPECT_EQ(t[3].value, QString::fromUtf8(r.thresholdAfter)) << r.answer;
    }
}

TEST(ZktAnswer, EveryWriteCodeResultAndUnknownCode)
{
    const struct {
        int code;
        const char *log;
    } writes[] = {{0x0D, " Состояние D1 записано!"}, {0x0E, " Время задержки записано!"},
                  {0x0F, " Серийный номер записан!"}, {0x13, " ПОРОГ записан!"}, {0x14, " АДРЕС записан!"}};
    for (const auto &w : writes) {
        SCOPED_TRACE(w.code);
        QVector<ZktParamRow> t = table();
        // zktRowOfCommand finds the table row whose command field is this write code.
        const int row = zktRowOfCommand(t, w.code);
        ASSERT_GE(row, 0);
        QByteArray a = withCrc8Maxim(QByteArray::fromHex("3137") + char(w.code) + char(0));
        // The answer's code finds its row and the value sent with that command, whatever else was
        // sent before or after it.
        ZktSentCommands s = sent(w.code, 77);
        s.values[w.code == 0x13 ? 0x14 : 0x13] = 5;
        // Another code carries a different value and lastCode names the settings read, so the row
        // and the value written must come from the answer's own code.
        s.lastCode = 0x10;
        const ZktAnswerOutcome out = interpretZktAnswer(zktAnswerText(a), t, s);
        EXPECT_EQ(out.log, QStringList{QString::fromUtf8(w.log)});
        EXPECT_TRUE(out.written);
        EXPECT_EQ(out.row, row);
        for (int i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i].value, i == row ? "77" : "") << i;
        // Result 1: refused, the table keeps its value.
        a = withCrc8Maxim(QByteArray::fromHex("3137") + char(w.code) + char(1));
        // Result byte 1 means the unit refused: the log says so, written is false and the row
        // keeps its 5.
        t[row].value = "5";
        EXPECT_EQ(interpretZktAnswer(zktAnswerText(a), t, s).log, QStringList{QStringLiteral(" Ошибка выполнения команды!")});
        EXPECT_FALSE(interpretZktAnswer(zktAnswerText(a), t, s).written);
        EXPECT_EQ(t[row].value, "5");
    }
    QVector<ZktParamRow> t = table();
    // The K2 command has no write answer, so its answer is not recognised; a write code with no
    // result byte is not recognised either.
    EXPECT_EQ(interpretZktAnswer(zktAnswerText(withCrc8Maxim(QByteArray::fromHex("31373600"))), t, {}).log,
              QStringList{QStringLiteral(" Команда не распознана!")});
    // A write answer without its result byte.
    EXPECT_EQ(interpretZktAnswer(zktAnswerText(withCrc8Maxim(QByteArray::fromHex("313713"))), t, {}).log,
              QStringList{QStringLiteral(" Команда не распознана!")});
    // A confirmation of a write this dialog did not send, or of a code no row writes: logged, the
    // table unchanged.
    t[3].value = "500";
    // With nothing recorded as sent, the confirmation is logged but there is no value to write.
    EXPECT_EQ(interpretZktAnswer("*@UC RS485,31371300DA", t, {}).log, QStringList{QStringLiteral(" ПОРОГ записан!")});
    EXPECT_EQ(t[3].value, "500");
    // Cutting the table to three rows removes the threshold row, so row is -1 and the table stays
    // as it was.
    QVector<ZktParamRow> noThresholdRow = table().mid(0, 3);
    const ZktAnswerOutcome out = interpretZktAnswer("*@UC RS485,31371300DA", noThresholdRow, sent(0x13, 1234));
    EXPECT_EQ(out.log, QStringList{QStringLiteral(" ПОРОГ записан!")});
    EXPECT_EQ(out.row, -1);
    EXPECT_EQ(noThresholdRow, table().mid(0, 3));
    // A two-byte answer before anything was sent.
    EXPECT_EQ(interpretZktAnswer("*@UC RS485,3137", t, {}).log, QStringList{QStringLiteral(" Ок")});
}

TEST(ZktCommand, NamesForTheLog)
{
    const struct {
        int code;
        const char *name;
    } rows[] = {{0x0D, "запись состояния D1"}, {0x0E, "запись времени задержки"}, {0x0F, "запись серийного номера"},
                {0x10, "чтение настроек"},     {0x13, "запись ПОРОГ"},          {0x14, "запись АДРЕС"},
                {0x36, "К2 (Вкл.)"},           {0x38, "К2 (Выкл.)"},           {0x4B, "D1 (Вкл.)"},
                {0x52, "D1 (Выкл.)"},          {0x72, "СБРОС"},                 {0x06, "команда 0x06"},
                {0xAB, "команда 0xAB"}};
    // Codes without a name fall back to "команда 0x" and two upper-case hex digits.
    for (const auto &r : rows)
        EXPECT_EQ(zktCommandName(r.code), QString::fromUtf8(r.name)) << r.code;
}

TEST(ZktAnswer, SettingsFillTheTable)
{
    // The address byte 0x42 shows as decimal 66; with the check byte the whole answer is 21 bytes.
    QByteArray a = QByteArray::fromHex("31371000");
    a += QByteArray::fromHex("99B22400"); // serial 2405017
    a += char(2);
    a += char(3);                         // firmware 2.3
    a += char(0x42);                      // address
    a += char(1);                         // D1 setting
    a += QByteArray::fromHex("CE04");     // threshold 1230
    a += char(5);                         // delay
    a += QByteArray(5, '\0');
    a = withCrc8Maxim(a);
    ASSERT_EQ(a.size(), 21);
    QVector<ZktParamRow> t = table();
    // The firmware row's stale value is cleared, and the version goes to its note as "v", major,
    // dot, minor.
    t[1].value = "stale";
    const ZktAnswerOutcome out = interpretZktAnswer(zktAnswerText(a), t, {});
    EXPECT_EQ(out.log, QStringList{QStringLiteral(" Настройки получены!")});
    EXPECT_EQ(t[0].value, "2405017");
    EXPECT_EQ(t[1].value, "");
    EXPECT_EQ(t[1].note, "v2.3");
    EXPECT_EQ(t[2].value, "66");
    EXPECT_EQ(t[3].value, "1230");
    EXPECT_EQ(t[4].value, "1");
    EXPECT_EQ(t[5].value, "5");

    // A settings answer cut short, a longer-than-64-byte answer, a table with fewer rows.
    QVector<ZktParamRow> small = table().mid(0, 2);
    // A two-row table takes only the fields it has rows for; an answer of 10 bytes plus check byte
    // is reported as incomplete.
    EXPECT_EQ(interpretZktAnswer(zktAnswerText(a), small, {}).log, QStringList{" Настройки получены!"});
    EXPECT_EQ(small[0].value, "2405017");
    EXPECT_EQ(interpretZktAnswer(zktAnswerText(withCrc8Maxim(a.left(10))), t, {}).log,
              QStringList{QStringLiteral(" Ответ с настройками неполный!")});
    // 82 bytes in all, but zktAnswerBytes keeps only the first 64, so the check byte no longer
    // matches and the answer is a check error.
    const QByteArray longAnswer = withCrc8Maxim(a + QByteArray(60, '\x01'));
    EXPECT_EQ(zktAnswerBytes(zktAnswerText(longAnswer)).size(), 64);
    EXPECT_EQ(interpretZktAnswer(zktAnswerText(longAnswer), t, {}).log, QStringList{" Ошибка CRC ответа..."});
}

TEST(ZktParamFile, ShippedFileAndDamagedLines)
{
    QStringList lines;
    // The shipped file must parse with no problems into the six rows the settings answer fills.
    ASSERT_TRUE(loadLineList(QDir(test::dataDir()).filePath("cmdZKT.tlx"), lines));
    QStringList problems;
    const QVector<ZktParamRow> rows = parseZktParamFile(lines, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(rows.size(), 6); // the rows the settings answer fills
    const int codes[] = {15, 0, 20, 19, 13, 14};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].command, codes[i]) << i;
        EXPECT_EQ(rows[i].locked, i == 1) << i; // the firmware version cannot be written
        EXPECT_FALSE(rows[i].name.isEmpty());
    }

    // The short line and the "abc" line each log one problem but still give rows with command 0;
    // empty lines are skipped, and the full line keeps every field, with flag 1 read as locked.
    const QVector<ZktParamRow> damaged =
        parseZktParamFile({"head", "0;Короткая", "0;Код;;;abc", "1;Замок;5;прим;19", "", ""}, &problems);
    ASSERT_EQ(damaged.size(), 3);
    EXPECT_EQ(problems.size(), 2);
    EXPECT_EQ(damaged[0].name, "Короткая");
    EXPECT_EQ(damaged[0].command, 0);
    EXPECT_EQ(damaged[1].command, 0);
    EXPECT_EQ(damaged[2], (ZktParamRow{true, "Замок", "5", "прим", 19}));
    // No lines, or a header alone, give no rows.
    EXPECT_TRUE(parseZktParamFile({}).isEmpty());
    EXPECT_TRUE(parseZktParamFile({"header only"}).isEmpty());
}
