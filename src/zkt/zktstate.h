#pragma once
// The ЗКТ unit's current sample and everything derived from it without widgets: the decoders of
// each source (terminal block, RS485 state answer, sensors-file line, ГЛОНАССSoft messages), the
// seven chart values, the playback chart window and the rules the truck view draws by.

#include "crane/chartwindow.h"
#include "crane/playback.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vnt {

struct ZktState
{
    QString time;        // "dd.mm.yyyy hh:mm:ss", local
    uint16_t level = 0;  // power-line sensor reading; above 4000 the unit is switched off
    uint16_t threshold = 0;
    uint8_t status = 0;  // see ZktStatusBit
    QString coordinates; // "lat,lon" as delivered ("0.0 0.0" from the serial link)
    QString speed;       // km/h as a decimal text, "." or ","

    bool operator==(const ZktState &) const = default;
};

enum ZktStatusBit : uint8_t {
    ZktBodyRaised = 0x01, // input D1
    ZktBit1 = 0x02,       // charted only
    ZktRelayK1 = 0x04,
    ZktPowerLine = 0x08,  // relay K2
    ZktRange6000 = 0x10,
    ZktRange3000 = 0x20,
    ZktRangeCode2 = 0x40,
};

constexpr int kZktSwitchedOffLevel = 4000; // a level above this means the unit is off
constexpr int kZktChartParams = 7;

// Level with the range offsets: + 3000 for bit 5, + 6000 for bit 4.
int zktShownLevel(const ZktState &s);
bool zktSwitchedOff(const ZktState &s);

// ---- Serial and Bluetooth -------------------------------------------------------------------

// Bytes a block must hold for each layout (the last byte read + 1).
constexpr int kZktTerminalBlockMin = 110; // words at 100 and 108, status at 104
constexpr int kZktBusAnswerMin = 8;       // status at 3, words at 4 and 6

// Decodes one answer of the live link. `terminalLayout`: an NTC terminal or the Bluetooth link
// (level at byte 100, status at 104, threshold at 108); otherwise the unit's 9-byte RS485 state
// answer (status at 3, level at 4, threshold at 6). `count` is the number of bytes received; an
// answer too short for its layout is refused: false, the state keeps the last good sample. On
// success the state is cleared first; time := `now`, speed "0.0", coordinates "0.0 0.0".
bool DecodeZktBlock(ZktState &state, const QByteArray &block, int count, bool terminalLayout,
                    const QDateTime &now = QDateTime::currentDateTime());

// ---- Sensors files --------------------------------------------------------------------------

// One line of a ЗКТ sensors file: time;level;status;threshold;latitude;longitude;speed; with
// values possibly in double quotes and the time in UTC ("yyyy-mm-dd hh:mm:ss", "T" or blank
// between, optional "Z"). On success the state gets every field (time turned to local). A line
// with a missing or non-numeric field, or a time that is not a date, is refused: false, the
// state is unchanged, `error` gets a Russian reason.
bool DecodeZktSensorsLine(const QString &line, ZktState &state, QString *error = nullptr);

// ---- ГЛОНАССSoft ----------------------------------------------------------------------------

// The ЗКТ line kept per message: deviceTime;level;status;threshold;latitude;longitude;
constexpr int kZktGsMessages = 51;

struct ZktGsResult
{
    int decoded = 0; // messages turned into buffer lines
    int skipped = 0; // messages without the unit's values (no line made)
    bool ok() const { return decoded > 0; }
};

// Decodes the "messages" array of an answer (oldest first) into the message line buffer, the
// state (from the newest line) and the chart window (the 50 lines before the newest, columns
// 0..49, X = column; CurrentFrame becomes 49). Only the last 51 messages are taken and the
// buffer keeps only its last 51 lines (all the chart ever reads). The unit's values
// ("flex_fuel1", "fuel_temp101", "Freq485_1") are read inside the message's "parameters" object,
// or at the message's top level in older answers. A message without "fuel_temp101" or
// "Freq485_1" adds no line; without "flex_fuel1" the level is 0. With no line decoded, nothing changes.
ZktGsResult DecodeZktGlonassMessages(const QJsonArray &messages, QStringList &lineBuffer, ZktState &state,
                                     ChartWindow &window, int &currentFrame);

// ---- Charts ---------------------------------------------------------------------------------

// Slots 0..6: level, threshold, bits 0..3 (0 or 1), range code (0 for bit 4, 1 for bit 5, 2 for
// bit 6; the last set bit wins; none set keeps the previous value). Other slots are untouched.
void ZktChartValues(const ZktState &state, ChartValues &values);

// A playback source that decodes its records as ЗКТ samples.
class ZktRecordSource
{
public:
    virtual ~ZktRecordSource() = default;
    // False when record `frame` is not a valid sample; `state` is then unchanged.
    virtual bool decodeZktRecord(int frame, ZktState &state) = 0;
    // Why the last decodeZktRecord() failed, for the user (empty: nothing to report, e.g. a
    // record number outside the source).
    virtual QString zktDecodeError() const { return {}; }
};

// The playback chart window of ЗКТ records around `cur` (the same 50 records as the crane
// window): column i - first holds record i's chart values, X = i. A record that cannot be
// decoded repeats the previous column's values. Returns the number of columns filled.
int FillZktPlaybackWindow(ZktRecordSource &src, int cur, int frameCount, ChartWindow &window);

// Records held in memory (tests, demonstrations).
class MemoryZktSource : public RecordSource, public ZktRecordSource
{
public:
    explicit MemoryZktSource(std::vector<ZktState> records) : m_records(std::move(records)) {}
    int frameCount() const override { return int(m_records.size()); }
    bool decodeRecord(int, CraneState &) override { return false; }
    QString recordTimeText(int frame) override;
    bool decodeZktRecord(int frame, ZktState &state) override;

private:
    std::vector<ZktState> m_records;
};

// ---- View rules -----------------------------------------------------------------------------

// Pictures of ImageList_ZKT by index.
enum ZktImage : int { ZktImgLepOff = 0, ZktImgLepOn = 1, ZktImgSfK1 = 2, ZktImgSfAlarm = 3, ZktImgSfOff = 4 };
QString zktImageName(int index);

// Reads a speed text with "." or "," as the decimal separator, whatever the system's locale.
// Not a number: ok = false and 0.
double zktSpeedValue(const QString &text, bool *ok = nullptr);

// Seconds per wheel turn at `speed` km/h: 60 / speed, kept within kZktMinWheelTurnSeconds ..
// kZktMaxWheelTurnSeconds; 0 (wheels stand) for 0, a negative or an unreadable speed.
constexpr double kZktMinWheelTurnSeconds = 0.05;
constexpr double kZktMaxWheelTurnSeconds = 600;
double zktWheelTurnSeconds(const QString &speed);

struct ZktViewModel
{
    bool bodyRaised = false;
    int lepImage = ZktImgLepOff;
    int sfImage = ZktImgSfOff;
    QString time;      // Label_DataTimeZKT
    QString level;     // Label_LEP
    QString threshold; // Label_POROG
    QString d1, k1, k2;
    QString speed;     // Label_ZKT_speed
    QString banner;    // Label_ZKT_Status
    QColor bannerColor;
    double wheelTurnSeconds = 0; // 0 = the wheels stop
    bool switchedOff = false;

    bool operator==(const ZktViewModel &) const = default;
};
ZktViewModel zktViewModel(const ZktState &state);

} // namespace vnt
