#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace records {

// The picture box of the detail editing screen: every loaded picture fits it.
constexpr int kPictureBoxWidth = 592;
constexpr int kPictureBoxHeight = 400;

// Decoding never takes more memory than this for one picture.
constexpr int kPictureDecodeLimitMB = 256;
// Nor is a picture of more pixels than this read at all.
constexpr qint64 kMaxPicturePixels = 200'000'000;

// The size a picture of this size is stored at: scaled down (never up),
// keeping its proportions, until it fits the box; sizes truncated.
QSize FittedPictureSize(QSize source, QSize box = QSize(kPictureBoxWidth, kPictureBoxHeight));

struct LoadedPicture {
    QImage image;     // the fitted bitmap; null when the file was refused
    QString format;   // "bmp", "jpeg" or "png" as the content showed
    QSize sourceSize; // as the file declares it, when known
    QString refusal;  // why the file was refused, in the user's words
    // The most memory decoding takes, as the loader reckons it: the image
    // as decoded, the decoder's own whole-image buffers, the fitted bitmap.
    qint64 decodeBytes = 0;
};

// Reads a BMP, JPEG or PNG file, recognised by its content whatever its
// name, within a bounded decode allocation, and fits it into the box as an
// opaque 32-bit bitmap; a JPEG is decoded straight to the fitted size, so a
// photo of a hundred megapixels takes a few megabytes. Anything else,
// anything that does not decode whole (data cut short included), or that
// decoding would take more than the bound for, is refused with a reason.
LoadedPicture LoadPictureFile(const QString &path);

} // namespace records
