#pragma once
// Access key files of the services and the administrator code.

#include "services/objectlist.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vnt {

struct KeyFileInfo
{
    QString settingsKey; // key in section "Ключи" of VNT.ini
    QString pattern;     // "W*.key"
    QString title;       // title label of the access keys dialog
    QString filter;      // file-open filter
    QString askPattern;  // "W***.key", named in the connect button's question
    bool scrambled = true;
};
KeyFileInfo keyFileInfo(ServiceKind kind);

// The lines of a key file: the Wialon file is plain text, the others scrambled. Trailing empty
// lines are dropped. An unreadable file reads as the one line "ERROR".
QStringList readKeyFileLines(ServiceKind kind, const QString &path, uint8_t scrambleMask);

// Writes a scrambled key file whole, readable and writable by its owner only where the platform
// has such permissions. Returns false with a reason when it cannot.
bool writeKeyFile(const QString &path, const QString &text, uint8_t scrambleMask, QString *error = nullptr);

// The administrator page code of a day, 0..9999.
int adminCode(const QDate &date);

} // namespace vnt
