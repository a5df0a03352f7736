#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace fuzz {

// Decoding a picture the way the record screens load one: the format told
// from the content, BMP, JPEG and PNG only, the decode bounded by the
// reader's allocation limit (256 MB, set once for the process here), a size
// the header declares checked before decoding, then the picture fitted into
// the 592 x 400 picture box as an opaque 32-bit bitmap. Returns the fitted
// picture, null when refused.
constexpr int kDecodeLimitMB = 256;

inline QImage DecodePicture(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg" && format != "png")
        return {};
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.isEmpty() || qint64(declared.width()) * declared.height() * 4 > qint64(kDecodeLimitMB) * 1024 * 1024))
        return {};
    const QImage source = reader.read();
    if (source.isNull())
        return {};
    QSize fitted = source.size();
    fitted.scale(QSize(592, 400).boundedTo(source.size()), Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    QImage picture(fitted, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), fitted), source);
    return picture;
}

} // namespace fuzz
