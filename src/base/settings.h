#pragma once
// The settings file VNT.ini, the start log vnt.dll and the program's version text.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vnt {

inline const QString kNoKey = QStringLiteral("нет");
inline const QString kSettingsFile = QStringLiteral("VNT.ini");
inline const QString kStartLogFile = QStringLiteral("vnt.dll");
constexpr int kStartLogMaxLines = 100;

#ifdef Q_OS_WIN
inline const QString kProgramFileName = QStringLiteral("VNT.exe");
#else
inline const QString kProgramFileName = QStringLiteral("vnt");
#endif

// Modes as stored in "Активный режим".
enum class ActiveMode : int { None = 0, Info = 1, Bluetooth = 2, Usb = 3, Rpt = 4, Api = 5 };

struct VntSettings
{
    int activeMode = 1;  // "Активный режим"
    int reportType = 1;  // "Тип отчета", 1-based entry of the open dialog's file kinds
    int objectType = 1;  // "Тип объекта": 1 crane page, 2 ЗКТ page
    QString workingDir;  // "Рабочая директория"
    QString keyWialon = kNoKey, keyGlonass = kNoKey, keyFM = kNoKey, keyGL = kNoKey, keyAG = kNoKey;
    uint8_t scrambleMask = 0; // "Ключ маски" (read only; absent = built-in default)
    QString usbPort;          // "Порт USB": the port picked on the USB page; empty = by device name
    QString usbLink = QStringLiteral("NTC"); // "Линия USB": what speaks on it, "NTC" or "RS485"
};

// Joins the program folder and one of its file names.
QString programFile(const QString &programDir, const QString &name);

// Reads VNT.ini from the program folder: missing file, missing keys or values that are not numbers
// give the defaults; a working folder that does not exist becomes the program folder; a key path
// whose file does not exist becomes "нет".
VntSettings loadSettings(const QString &programDir);

// Writes the keys the station owns into VNT.ini, keeping everything else the file holds, as one
// whole file, in the encoding it was read in (see IniFile). Returns false with a reason when the
// file cannot be written; `notice` gets a sentence for the user when the file had to change its
// encoding and its original was kept beside it.
bool saveSettings(const QString &programDir, const VntSettings &settings, QString *error = nullptr,
                  QString *notice = nullptr);

// "Программа запущена dd.mm.yyyy hh:mm на компьютере <host> пользователем <user>"
QString startLogLine(const QDateTime &when, const QString &computer, const QString &user);
// Appends the line and keeps at most kStartLogMaxLines, dropping the oldest.
QStringList appendStartLogLine(QStringList lines, const QString &line);
// Reads the scrambled start log (a missing one reads as the one line "ERROR"), appends a start
// line and writes it back. Returns false when it could not be written.
bool recordStart(const QString &programDir, uint8_t mask, const QDateTime &when, const QString &computer,
                 const QString &user);

// The computer's network name (at most 15 characters, as the platform's short name) and the
// logged-on user's name (at most 255 characters).
QString computerName();
QString userName();

// "major.minor.release.build" of the program's own executable; "неизвестно" for any other file
// or a missing one.
QString ReadFileVersion(const QString &path);
QString ownVersionText();

} // namespace vnt
