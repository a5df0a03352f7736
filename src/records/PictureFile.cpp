#include "records/PictureFile.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QtEndian>

#include <climits>
#include <cstdlib>

#include <cmath>

namespace records {

QSize FittedPictureSize(QSize source, QSize box)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    const double widthFactor = w > box.width() ? double(box.width()) / w : 1.0;
    double magnification = widthFactor;
    if (h > box.height())
        magnification = std::min(widthFactor, double(box.height()) / h);
    // Truncated as the rule says; the small allowance keeps an exact fit such
    // as 593 * (592 / 593) from landing one pixel short through rounding.
    auto scaled = [&](int side) { return std::max(1, static_cast<int>(std::floor(side * magnification + 1e-9))); };
    return QSize(scaled(w), scaled(h));
}

namespace {

// The size a BMP or PNG header declares, for files whose size the reader
// does not report (Qt refuses very large bitmaps before giving their size).
QSize declaredSize(const QByteArray &head, const QString &format)
{
    auto le32 = [&](int at) { return qFromLittleEndian<qint32>(head.constData() + at); };
    auto be32 = [&](int at) { return qFromBigEndian<quint32>(head.constData() + at); };
    // A negative BMP height means rows top-down; INT_MIN has no positive twin.
    if (format == QLatin1String("bmp") && head.size() >= 26 && le32(14) >= 40 && le32(22) != INT_MIN)
        return QSize(le32(18), std::abs(le32(22)));
    if (format == QLatin1String("png") && head.size() >= 24 && head.mid(12, 4) == "IHDR"
        && be32(16) <= INT_MAX && be32(20) <= INT_MAX)
        return QSize(int(be32(16)), int(be32(20)));
    return {};
}

const QString kNotAPicture = QStringLiteral("BMP・JPEG・PNG形式の画像ファイルではありません。");

LoadedPicture refused(LoadedPicture result, const QString &reason)
{
    result.image = QImage();
    result.refusal = reason;
    return result;
}

} // namespace

LoadedPicture LoadPictureFile(const QString &path)
{
    LoadedPicture result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(result, QStringLiteral("ファイルを開けません（%1）。").arg(file.errorString()));

    const QByteArray head = file.peek(32);

    // The reader's limit is process-wide: set for this read only.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kPictureDecodeLimitMB);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    result.format = QString::fromLatin1(reader.format()).toLower();
    if (result.format != QLatin1String("bmp") && result.format != QLatin1String("jpeg")
        && result.format != QLatin1String("png"))
        return refused(result, kNotAPicture);

    result.sourceSize = reader.size();
    if (!result.sourceSize.isValid())
        result.sourceSize = declaredSize(head, result.format);
    if (result.sourceSize.isValid()) {
        // The decoded image takes 4 bytes a pixel; a JPEG decoder keeps its
        // coefficient buffers (about 6 bytes a pixel for a progressive colour
        // file) on top of that. Compared in pixels: a header's largest claim
        // in bytes would not fit in 64 bits.
        const int perPixel = result.format == QLatin1String("jpeg") ? 10 : 4;
        const qint64 pixels = qint64(result.sourceSize.width()) * result.sourceSize.height();
        if (result.sourceSize.isEmpty() || pixels > qint64(kPictureDecodeLimitMB) * 1024 * 1024 / perPixel)
            return refused(result, QStringLiteral("画像が大き過ぎる為、読み込めません（幅 %1 × 高さ %2 ピクセル）。")
                                       .arg(result.sourceSize.width())
                                       .arg(result.sourceSize.height()));
    }

    const QImage source = reader.read();
    if (source.isNull())
        return refused(result, QStringLiteral("画像データが壊れている為、読み込めません（%1）。").arg(reader.errorString()));
    result.sourceSize = source.size();

    const QSize size = FittedPictureSize(source.size());
    QImage fitted(size, QImage::Format_RGB32);
    fitted.fill(Qt::white); // transparent parts of a PNG land on white
    {
        QPainter painter(&fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), source);
    }
    result.image = fitted;
    return result;
}

} // namespace records
