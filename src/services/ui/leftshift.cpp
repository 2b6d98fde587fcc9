#include "services/ui/leftshift.h"

#include <QKeyEvent>

namespace vnt {

bool isLeftShiftKey(const QKeyEvent *e)
{
    if (e->key() != Qt::Key_Shift)
        return false;
#ifdef Q_OS_WIN
    return e->nativeScanCode() == 0x2A; // 0x36 is the right Shift
#else
    // X11 key symbols (XK_Shift_L 0xffe1, XK_Shift_R 0xffe2); without one, the keycode of the
    // usual keymaps (50 left, 62 right; evdev 42 + 8).
    if (e->nativeVirtualKey() == 0xffe1)
        return true;
    if (e->nativeVirtualKey() == 0xffe2)
        return false;
    return e->nativeScanCode() == 50;
#endif
}

} // namespace vnt
