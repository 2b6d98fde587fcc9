#pragma once
// Service report sets written as the downloads write them (Windows-1251, CR LF): a sensors
// report or a Wialon trace with its identification and events partners.

#include "reports/reportfiles.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace vnt::test {

inline const QString kSensorsHeader = QStringLiteral(
    "Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;Широта;Долгота");

// One sensors line; values by column name, the rest "0".
struct SensorsSample
{
    QString time = QStringLiteral("2024-01-31 07:15:00");
    qint64 l = 0, r = 0, q = 0, g = 0, v = 0, koc = 0, n = 0, gh = 0, m = 0, dv = 0, vr = 0, err = 0, al = 0, p = 0;
    qint64 to = 0, qs = 0, ht = 0, c20 = 0, c50 = 0, c80 = 0, c100 = 0, c255 = 0, cnt = 0;
    QString lat = QStringLiteral("55.7512"), lon = QStringLiteral("37.6184");

    QString line() const
    {
        QStringList f{time};
        for (qint64 x : {l, r, q, g, v, koc, n, gh, m, dv, vr, err, al, p, to, qs, ht, c20, c50, c80, c100, c255, cnt})
            f << QString::number(x);
        f << lat << lon;
        return f.join(QLatin1Char(';'));
    }
};

// One Wialon trace line (quoted fields as the server writes them): the sample's values at the
// trace columns, "-" elsewhere.
inline QString traceLine(const SensorsSample &s, const QString &coords)
{
    QStringList f;
    for (int i = 0; i < 51; ++i)
        f << QStringLiteral("-");
    f[0] = s.time;
    const std::pair<int, qint64> at[] = {{16, s.l}, {17, s.dv}, {18, s.vr}, {19, s.err}, {20, s.al}, {21, s.p},
                                         {22, s.r}, {23, s.q}, {24, s.g}, {25, s.v}, {26, s.koc}, {27, s.n},
                                         {28, s.gh}, {29, s.m}, {39, s.to}, {41, s.qs}, {42, s.ht}, {43, s.c20},
                                         {44, s.c50}, {45, s.c80}, {46, s.c100}, {47, s.c255}};
    for (const auto &[col, v] : at)
        f[col] = QString::number(v);
    f[50] = coords;
    for (QString &x : f)
        x = QLatin1Char('"') + x + QLatin1Char('"');
    return f.join(QLatin1Char(';'));
}

// An identification file of 16 items ("1.1 Поле;значение;") after its header.
inline QStringList identificationLines()
{
    QStringList lines{QStringLiteral("\"Имя\";\"Значение\";")};
    const char *items[] = {"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8",
                           "2.1", "2.2", "2.3", "2.4", "2.5", "2.6", "3.1", "3.2"};
    for (const char *item : items)
        lines << QStringLiteral("\"%1 Поле\";\"Значение %1\";").arg(QString::fromLatin1(item));
    return lines;
}

// One notification of 14 lines.
inline QStringList eventBlock(const QString &time, const QString &text, const QString &mode)
{
    return {time + QLatin1Char(';') + text + QStringLiteral(";55.75, 37.61"),
            QStringLiteral("Кран: КС-1"),
            QStringLiteral("Адрес: -"),
            QStringLiteral("Скорость ветра: 12.50 м/с"),
            QStringLiteral("Вылет: 10.5 м"),
            QStringLiteral("Угол=45.0 град"),
            QStringLiteral("Загрузка: 95 %"),
            QStringLiteral("Масса груза: 4.25 т"),
            QStringLiteral("без значения"),
            QStringLiteral("Длина стрелы: 12.00 м"),
            QStringLiteral("Угол стрелы: 60.0 град"),
            QStringLiteral("Q=3.00 т"),
            QStringLiteral("Пусто:"),
            QStringLiteral("Режим: ") + mode};
}

} // namespace vnt::test
