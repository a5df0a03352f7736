#pragma once

#include <QColor>

namespace shell {
// The sky blue of the screens' editing panels (BGR A6 CA F0).
inline const QColor kSkyBlue(166, 202, 240);
} // namespace shell
