#pragma once

#include <QString>

namespace platform {

// The one data root under which every folder of the program lies:
// HOTARU_ROOT when set, else ~/TsumugiKobo_InterBase.
QString DataRoot();
// A sub-path of the data root, given with '/' separators.
QString DataPath(const QString &relative);

} // namespace platform
