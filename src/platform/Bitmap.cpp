/*
 * Encodes a picture as BMP file bytes in memory, the form the database keeps.
 */
#include "platform/Bitmap.h"

#include <QBuffer>

namespace platform {

QByteArray ToBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

} // namespace platform
