// The settings file reader: any bytes, then the reads the station makes and a write back.
#include "base/inifile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vnt::IniFile ini;
    ini.loadBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    ini.readString(QStringLiteral("Настройки"), QStringLiteral("Рабочая папка"), QString());
    ini.readInteger(QStringLiteral("Настройки"), QStringLiteral("Активный режим"), 1);
    ini.hasKey(QStringLiteral("Ключи"), QStringLiteral("Wialon"));
    ini.writeInteger(QStringLiteral("Настройки"), QStringLiteral("Активный режим"), 3);
    ini.writeString(QStringLiteral("Новая"), QStringLiteral("ключ"), QStringLiteral("значение"));
    const QByteArray out = ini.toBytes();
    vnt::IniFile again;
    again.loadBytes(out);
    return 0;
}
