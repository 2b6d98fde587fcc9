#pragma once
// Report files: the semicolon-separated CSV files that the service downloads leave in the
// reports folder and that the analysis side reads back. Names and partner paths (shared by the
// writers and the readers), the line splitting of each kind and the strict integer conversion of
// report columns.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vnt {

enum class ReportKind {
    Sensors,        // "_Датчики "        ГЛОНАССSoft, Gelios, Fort Monitor, АвтоГРАФ
    Identification, // "_Идентификация "  the same four services
    Events,         // "_События "        Gelios
    Trace,          // "_Трассировка сообщений"  Wialon Hosting table
    CustomFields,   // "_Произвольные поля"      Wialon Hosting table
    WialonEvents,   // "_События"                Wialon Hosting table
};

// The word that names the kind in a file name. The stamped kinds end in a blank.
QString reportSuffixWord(ReportKind kind);

// The reports folder: <programDir>/Отчеты.
QString reportsFolder(const QString &programDir);

// The download time stamp, taken once per download before the first file is written:
// " yyyy.MM.dd hh-mm" (АвтоГРАФ, Gelios) or " yyyy.MM.dd hh-mm-ss" (Fort Monitor, ГЛОНАССSoft).
// Its leading blank follows the blank that ends the suffix word.
enum class StampPrecision { Minutes, Seconds };
QString reportTimeStamp(const QDateTime &localTime, StampPrecision precision);

// An object name as it may stand in a file name: path separators, characters Windows refuses in
// names (\ / : * ? " < > |) and control characters become "-", so a service's object name can
// never point a report outside the reports folder. An empty (or all-dots) name becomes "-".
QString fileSafeObjectName(const QString &objectName);

// Path of a stamped report file (Sensors, Identification, Events):
//   <programDir>/Отчеты/<object><suffix word><stamp>.csv
// e.g. "КС-45717_Датчики  2024.01.31 10-15-07.csv". For the Wialon kinds the stamp is ignored
// and wialonTableFilePath() is used with the kind's table name.
QString reportFilePath(const QString &programDir, const QString &objectName, ReportKind kind,
                       const QString &stamp);

// A Wialon server table name as it stands in the file name: double quotes and the template
// prefix "Э90С." removed ("Э90С.Трассировка сообщений" -> "Трассировка сообщений").
QString wialonTableName(const QString &serverTableName);
// <programDir>/Отчеты/<object>_<table name>.csv (no stamp: a later download overwrites).
QString wialonTableFilePath(const QString &programDir, const QString &objectName,
                            const QString &serverTableName);

// Writes a report file as the station's writers do: Windows-1251, CR LF after every line, no
// byte-order mark, the whole file at once; creates the reports folder when missing.
bool writeReportFile(const QString &path, const QStringList &lines, QString *error = nullptr);

// Partner paths. The suffix word is replaced in the file name only (every occurrence), never in
// the folders above it.
//   Sensors "_Датчики" -> "_Идентификация"; Trace "_Трассировка сообщений" -> "_Произвольные поля";
//   events: Identification "Идентификация" -> "События", CustomFields "Произвольные поля" -> "События".
QString identificationPathOfSensors(const QString &sensorsPath);
QString customFieldsPathOfTrace(const QString &tracePath);
QString eventsPathOfIdentification(const QString &identificationPath);
QString eventsPathOfCustomFields(const QString &customFieldsPath);

// The crane name of a report or dump: the file name without folder, cut at its first "_".
QString craneNameOfPath(const QString &path);

// ---- reading lines ----

enum class ReportLineKind {
    Trace,   // every "\"0.00\"" (quotes included) becomes "0" first
    Sensors, // every "T" and "Z" becomes a blank
    Plain,
};

// The reader's transformations of one line, on its bytes (Windows-1251 or UTF-8: the characters
// touched are ASCII, which never occur inside a multi-byte character): the kind's replacement,
// then every double quote removed. `out` is reused.
void prepareReportLine(QByteArrayView line, ReportLineKind kind, QByteArray &out);

// Cuts a prepared line at every ";". An empty line gives no fields, and a line that ends in ";"
// gives no empty field after it ("a;b;" -> a, b), as a line list built from the text would.
void splitReportFields(QByteArrayView prepared, std::vector<QByteArrayView> &fields);

// Both steps on decoded text, for readers that want the fields as text.
QStringList splitReportLine(const QString &line, ReportLineKind kind);

// Strict integer conversion of a report column: optional blanks around, an optional sign, then
// decimal digits only, and the value must fit a 32-bit signed integer (-2147483648..2147483647).
// Nothing else (no fraction, no exponent, no hex, no empty field, no out-of-range number: a
// 20-digit text is a bad field, never its value modulo 2^64).
bool parseReportInteger(QByteArrayView field, qint64 *value);

} // namespace vnt
