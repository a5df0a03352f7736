#pragma once

#include <QByteArray>
#include <QImage>

namespace platform {

// A picture as the database keeps it: a BMP file's bytes.
QByteArray ToBmp(const QImage &image);

} // namespace platform
