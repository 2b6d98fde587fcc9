#pragma once
// The station's signal colours (opaque RGB): running / normal, refused / error, stopped / idle,
// setup / warning, no data.

#include <QColor>

namespace vnt {

inline const QColor kColorGreen{0x00, 0x80, 0x00};
inline const QColor kColorRed{0xFF, 0x00, 0x00};
inline const QColor kColorSilver{0xC0, 0xC0, 0xC0};
inline const QColor kColorOrange{0xFF, 0xA5, 0x00};
inline const QColor kColorGrey{0x80, 0x80, 0x80}; // no data from the live link

} // namespace vnt
