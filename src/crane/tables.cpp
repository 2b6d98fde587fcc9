/*
 * Loads text tables by file name and turns a crane sample into what the crane view shows: banner
 * text and colour from the error code and status flags, boom, rope, slew and needle drawing
 * angles, boom movement arrows read from the chart window, and value texts in the user's locale.
 * The functions share no state; boomArrows reads columns 22 and 23 of a window filled around the
 * current record.
 */
#include "crane/tables.h"

#include "base/textcodec.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vnt {

QString tableMissingMessage(const QString &path)
{
    return QStringLiteral("Не найден файл таблицы %1").arg(QDir::toNativeSeparators(path));
}

bool loadTable(const QString &dir, const QString &fileName, QStringList &lines, QString *error)
{
    const QString path = QDir(dir).filePath(fileName);
    // Any failure of loadLineList is reported as a missing table.
    if (!loadLineList(path, lines)) {
        if (error)
            *error = tableMissingMessage(path);
        return false;
    }
    return true;
}

QStringList graphicsParameterNames(const QStringList &lines)
{
    QStringList names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype cut = line.indexOf(u';');
        names.append(cut < 0 ? line : line.left(cut));
    }
    return names;
}

QString formatFixed(double value, int decimals)
{
    QLocale locale;
    // Without group separators 1234.56 shows as "1234,56" in a comma locale, not with a thousands
    // separator.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', decimals);
    // A value that rounds to zero is shown without a sign ("0,00", not "-0,00").
    static constexpr double kScale[] = {1, 10, 100, 1000};
    // The zero test uses the chosen precision: -0.004 with 2 decimals gives 0.4, below 0.5, so
    // "-0,00" becomes "0,00"; more than 3 decimals uses the 3-decimal scale.
    const double scale = kScale[std::clamp(decimals, 0, 3)];
    if (!text.isEmpty() && !text.at(0).isDigit() && std::fabs(value) * scale < 0.5)
        text = locale.toString(0.0, 'f', decimals);
    return text;
}

QString formatTwoDigits(int value)
{
    // Widened first: the magnitude of INT_MIN does not fit an int.
    const qint64 v = value;
    // Example: -5 gives "-05", 7 gives "07", 123 keeps "123".
    const QString digits = QStringLiteral("%1").arg(v < 0 ? -v : v, 2, 10, QLatin1Char('0'));
    return v < 0 ? u'-' + digits : digits;
}

std::optional<BannerState> bannerFor(uint8_t err, uint8_t kocHi, const QStringList *errorTable,
                                     int analysisFileKind)
{
    if (err == 0) {
        if (kocHi & 0x08)
            return BannerState{QStringLiteral("НОРМА"), kColorGreen};
        return BannerState{QStringLiteral("НАСТРОЙКА"), kColorOrange};
    }
    // Every table line from 1 on is a valid message; a code past the last line (or a missing
    // table) keeps whatever the banner showed before.
    if (!errorTable || err >= errorTable->size())
        return std::nullopt;
    const QString &line = errorTable->at(err);
    if (analysisFileKind == kAnalysisKindOg2C)
        return BannerState{line, kColorRed};
    // Example: code 7 with line "X" gives "E07 - X"; OG2C analysis files show the bare line.
    return BannerState{u'E' + formatTwoDigits(err) + QStringLiteral(" - ") + line, kColorRed};
}

float boomDrawAngle(int16_t al)
{
    // Between -10 and 90 degrees the measured angle is kept, so -5 is drawn below the horizontal.
    float a = static_cast<float>(al) / 100.0f;
    if (a > 90.0f)
        a = 75.0f;
    if (a < -10.0f)
        a = 0.0f;
    return a;
}

RopeGeometry ropeGeometry(int16_t al)
{
    RopeGeometry g;
    // At 10 degrees or less the rope height and radius width keep their RopeGeometry defaults.
    if (static_cast<double>(al) / 100.0 > 10.0) {
        const double a = boomDrawAngle(al);
        const double s = std::sin((a - 10.0) * 0.017444444444444446);
        g.ropeHeight = s * 300.0 + 32.0;
        g.radiusWidth = 220.0 - s * 150.0;
    }
    return g;
}

double slewDrawAngle(int16_t g)
{
    // Example: a slew word of 900, 90.0 degrees, gives 270.
    return 360.0 - static_cast<double>(g) / 10.0;
}

double needleDrawAngle(uint8_t m)
{
    // Loading above 120 % holds the needle at 0; 0 % gives -180, 100 % gives -30.
    const double v = std::min<double>(m, 120.0);
    return 1.5 * v - 180.0;
}

BoomArrows boomArrows(const ChartWindow *window, int currentFrame)
{
    BoomArrows arrows;
    if (!window || currentFrame <= 25)
        return arrows;
    // Compare the raw 1/100 m words: 0.1 m steps are exact there, not in the scaled doubles.
    const long long now = std::llround((*window)[23].values[ChartL] * 100);
    const long long before = std::llround((*window)[22].values[ChartL] * 100);
    // A change of at least 10 hundredths (0.1 m) sets one arrow: 12.35 m to 12.50 m is 15 and sets
    // extending; smaller changes set neither.
    arrows.extending = now - before >= 10;
    arrows.retracting = before - now >= 10;
    return arrows;
}

CraneTexts craneTexts(const CraneState &s)
{
    CraneTexts t;
    t.G = formatFixed(s.G / 10.0, 1) + QStringLiteral(" град");
    t.M = QString::number(s.M) + u'%';
    t.L = formatFixed(s.L / 100.0, 2) + QStringLiteral(" м (") + formatFixed(s.AL / 100.0, 2)
          + QStringLiteral(" град)");
    t.Q = formatFixed(s.Q / 100.0, 2) + QStringLiteral(" т");
    t.R = formatFixed(s.R / 100.0, 2) + QStringLiteral(" м");
    // P is stored in tenths but shown with two decimals, so 123 reads "12,30 кгс" in a comma
    // locale.
    t.P = formatFixed(s.P / 10.0, 2) + QStringLiteral(" кгс");
    // Example: GH 3 and N 12 give "P-03  N: 12".
    t.N_GH = QStringLiteral("P-") + formatTwoDigits(s.GH) + QStringLiteral("  N: ")
             + QString::number(s.N);
    return t;
}

QString dateTimeText(const CraneState &state, bool liveTerminalMode)
{
    // Live terminal samples carry no time, so the current local time is shown instead.
    if (liveTerminalMode)
        return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return state.time;
}

} // namespace vnt
