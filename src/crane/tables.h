#pragma once
// The per-device error and graphics tables, and the pure rules the crane view draws by: banner
// text and colour, number formats, boom/rope/radius geometry, slew and needle angles, boom arrows.
// Everything here is free of widgets so it can be checked without a display.

#include "base/colors.h"
#include "crane/chartwindow.h"
#include "crane/cranestate.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace vnt {

// --- Tables -------------------------------------------------------------------------------------

// Message shown when a table file cannot be read; names the full path.
QString tableMissingMessage(const QString &path);

// Reads a table file `fileName` from `dir` into `lines` (UTF-8/UTF-16 by BOM, else Windows-1251).
// On failure `lines` is empty, `error` (when given) gets tableMissingMessage() and false is
// returned, so the caller can stop before touching its lists.
bool loadTable(const QString &dir, const QString &fileName, QStringList &lines, QString *error = nullptr);
inline bool loadErrorTable(const QString &dir, const QString &fileName, QStringList &lines,
                           QString *error = nullptr)
{
    return loadTable(dir, fileName, lines, error);
}
inline bool loadGraphicsTable(const QString &dir, const QString &fileName, QStringList &lines,
                              QString *error = nullptr)
{
    return loadTable(dir, fileName, lines, error);
}

// Chart parameter names of a graphics table: line 0 is a header and skipped; of every further
// line the text before the first ";" is the name (line order = ChartValues order).
QStringList graphicsParameterNames(const QStringList &lines);

// --- Number formats (decimal separator of QLocale(), no digit grouping) -------------------------

// "#0.0" (decimals = 1) and "#0.00" (decimals = 2).
QString formatFixed(double value, int decimals);
// "#00": at least two digits, zero padded.
QString formatTwoDigits(int value);

// --- Banner ---------------------------------------------------------------------------------------


struct BannerState
{
    QString text;
    QColor color;
    bool operator==(const BannerState &) const = default;
};

// Analysis file kind of an ОГ-2С recorder dump: its table lines are shown without the "Exx - "
// prefix.
constexpr int kAnalysisKindOg2C = 4;

// The status banner for an error code. ERR 0: "НОРМА" on green, or "НАСТРОЙКА" on orange when
// bit 3 of KOC_hi is clear. ERR != 0: "E" + two digits + " - " + table line on red; for an ОГ-2С
// dump the bare table line. A code with no line in the table (or no table) returns nullopt:
// the banner stays as it was.
std::optional<BannerState> bannerFor(uint8_t err, uint8_t kocHi, const QStringList *errorTable,
                                     int analysisFileKind);

// --- Geometry -------------------------------------------------------------------------------------

// Boom drawing angle: AL / 100 in single precision; above 90 it is drawn at 75, then below -10 at 0.
float boomDrawAngle(int16_t al);

struct RopeGeometry
{
    double ropeHeight = 32;   // hook rope length in drawing units
    double radiusWidth = 220; // radius line width in drawing units
};
// Rope lengthens and the radius line shortens once the (unclamped) angle is above 10 degrees:
// s = sin((a - 10) * 0.017444444444444446), rope = s * 300 + 32, radius = 220 - s * 150.
RopeGeometry ropeGeometry(int16_t al);

// Top view turn: 360 - G / 10 degrees.
double slewDrawAngle(int16_t g);
// Load-moment needle: 1.5 * min(M, 120) - 180 degrees (-180 at 0 %, 0 at 120 % and above).
double needleDrawAngle(uint8_t m);

struct BoomArrows
{
    bool extending = false;  // Image_Arr_L
    bool retracting = false; // Image_Arr_R
    bool operator==(const BoomArrows &) const = default;
};
// Boom length trend in playback: with currentFrame > 25, compares the boom-length row of the
// window at column 23 (current record) with column 22 (the one before); a change of 0.1 m or
// more shows the matching arrow.
BoomArrows boomArrows(const ChartWindow *window, int currentFrame);

// --- Texts ----------------------------------------------------------------------------------------

struct CraneTexts
{
    QString G;    // Label_G
    QString M;    // Label_M
    QString L;    // Label_L
    QString Q;    // Label_Q
    QString R;    // Label_R
    QString P;    // Label_P
    QString N_GH; // Label_N_GH
    bool operator==(const CraneTexts &) const = default;
};
CraneTexts craneTexts(const CraneState &state);

// Date/time text of the date label: live terminal mode shows the computer's clock, every other
// mode the sample's own time text.
QString dateTimeText(const CraneState &state, bool liveTerminalMode);

} // namespace vnt
