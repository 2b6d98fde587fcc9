#pragma once
// Which Shift key a key event is about. Qt's modifiers do not tell the left key from the right
// one; the platform's key codes do, and they are read only here.

class QKeyEvent;

namespace vnt {

// True when the event is a press or release of the left Shift key.
bool isLeftShiftKey(const QKeyEvent *event);

} // namespace vnt
