/*
 * Accepts a device name that contains any one of three fixed digit groups anywhere in it.
 */
#include "link/ui/bluetoothpick.h"

namespace vnt {

bool isSupportedTerminalName(const QString &name)
{
    return name.contains(QLatin1String("2433")) || name.contains(QLatin1String("2012"))
           || name.contains(QLatin1String("2013"));
}

} // namespace vnt
