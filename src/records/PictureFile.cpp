#include "records/PictureFile.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QtEndian>

#include <climits>
#include <cmath>
#include <cstdlib>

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

// The bytes a BMP file's pixel rows take after the header, as the header
// itself tells; -1 when it does not tell (a compressed image without its size).
qint64 bmpDataSize(const QByteArray &head)
{
    if (head.size() < 38)
        return -1;
    const auto le16 = [&](int at) { return qFromLittleEndian<quint16>(head.constData() + at); };
    const auto le32 = [&](int at) { return qFromLittleEndian<qint32>(head.constData() + at); };
    const qint64 offset = qFromLittleEndian<quint32>(head.constData() + 10);
    if (le32(14) == 12) { // the old core header: no compression
        const qint64 row = (qint64(le16(18)) * le16(24) + 31) / 32 * 4;
        return offset + row * le16(20);
    }
    const qint64 width = le32(18);
    const qint64 height = std::abs(qint64(le32(22)));
    const int bits = le16(28);
    const quint32 compression = qFromLittleEndian<quint32>(head.constData() + 30);
    const quint32 imageSize = qFromLittleEndian<quint32>(head.constData() + 34);
    if (compression == 0 || compression == 3 || compression == 6) // rows as they are
        return offset + (width * bits + 31) / 32 * 4 * height;
    if (imageSize > 0)
        return offset + imageSize;
    return -1;
}

// What a JPEG's frame header says about the decoder's work: whether it is
// progressive (the decoder then keeps every coefficient of the whole image)
// and the share of coefficients its components take, per pixel.
struct JpegFrame {
    bool found = false;
    bool progressive = false;
    double blocksPerPixel = 0; // 8x8 blocks of all components, per pixel
};

JpegFrame jpegFrame(QFile &file)
{
    JpegFrame frame;
    const qint64 start = file.pos();
    const auto restore = qScopeGuard([&] { file.seek(start); });
    file.seek(0);
    QByteArray bytes = file.read(2);
    if (bytes != "\xFF\xD8")
        return frame;
    // The frame header comes after the application segments, a few at most.
    for (int segment = 0; segment < 256; ++segment) {
        bytes = file.read(4);
        if (bytes.size() < 4 || quint8(bytes[0]) != 0xFF)
            return frame;
        quint8 marker = quint8(bytes[1]);
        while (marker == 0xFF) { // fill bytes
            bytes = bytes.mid(1) + file.read(1);
            if (bytes.size() < 4)
                return frame;
            marker = quint8(bytes[1]);
        }
        const int length = qFromBigEndian<quint16>(bytes.constData() + 2);
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!sof) {
            if (marker == 0xDA || marker == 0xD9 || length < 2 || !file.seek(file.pos() + length - 2))
                return frame;
            continue;
        }
        const QByteArray body = file.read(length - 2);
        if (body.size() < 6)
            return frame;
        const int components = quint8(body[5]);
        if (body.size() < 6 + 3 * components || components == 0)
            return frame;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, quint8(body[7 + 3 * c]) >> 4);
            vMax = std::max(vMax, quint8(body[7 + 3 * c]) & 0x0F);
        }
        for (int c = 0; c < components; ++c) {
            const int h = std::max(1, quint8(body[7 + 3 * c]) >> 4);
            const int v = std::max(1, quint8(body[7 + 3 * c]) & 0x0F);
            frame.blocksPerPixel += double(h * v) / (hMax * vMax) / 64.0;
        }
        frame.found = true;
        frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        return frame;
    }
    return frame;
}

// The warnings the image decoders give while one picture is read on this
// thread; others go on to the handler there was.
thread_local QStringList *t_decoderWarnings = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void collectDecoderWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_decoderWarnings && type == QtWarningMsg) {
        t_decoderWarnings->append(message);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// libjpeg goes on over data that ends early or does not decode, fills the
// rest and only warns. Stray bytes before a marker hurt nothing.
bool jpegDamaged(const QStringList &warnings)
{
    for (const QString &w : warnings)
        if (w.contains(QLatin1String("Premature end"))
            || (w.contains(QLatin1String("Corrupt JPEG data")) && !w.contains(QLatin1String("extraneous bytes"))))
            return true;
    return false;
}

const QString kNotAPicture = QStringLiteral("BMP・JPEG・PNG形式の画像ファイルではありません。");
const QString kDamaged = QStringLiteral("画像データが途中で切れているか壊れている為、読み込めません。");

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

    const QByteArray head = file.peek(64);

    // The reader's limit is process-wide: set for this read only.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kPictureDecodeLimitMB);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    result.format = QString::fromLatin1(reader.format()).toLower();
    const bool jpeg = result.format == QLatin1String("jpeg");
    if (result.format != QLatin1String("bmp") && !jpeg && result.format != QLatin1String("png"))
        return refused(result, kNotAPicture);

    result.sourceSize = reader.size();
    if (!result.sourceSize.isValid())
        result.sourceSize = declaredSize(head, result.format);
    const QString tooLarge = QStringLiteral("画像が大き過ぎる為、読み込めません（幅 %1 × 高さ %2 ピクセル）。")
                                 .arg(result.sourceSize.width())
                                 .arg(result.sourceSize.height());
    QSize fitted;
    if (result.sourceSize.isValid()) {
        const qint64 w = result.sourceSize.width();
        const qint64 h = result.sourceSize.height();
        // Compared in pixels first: a header's largest claim in bytes would
        // not fit in 64 bits.
        if (result.sourceSize.isEmpty() || w * h > kMaxPicturePixels)
            return refused(result, tooLarge);
        fitted = FittedPictureSize(result.sourceSize);
        // What decoding takes: a JPEG is decoded straight to at least the
        // fitted size, in eighths of its own (a progressive one keeps its
        // coefficients, two bytes each, for the whole image); a bitmap or a
        // PNG whole, then scaled.
        qint64 decoded = 0;
        if (jpeg) {
            const double f = std::min(double(w) / fitted.width(), double(h) / fitted.height());
            const int eighths = std::clamp(int(std::ceil(8 / f)), 1, 8);
            decoded = (w * eighths + 7) / 8 * ((h * eighths + 7) / 8) * 4;
            const JpegFrame frame = jpegFrame(file);
            if (frame.progressive)
                decoded += qint64(std::ceil(frame.blocksPerPixel * double(w) * double(h))) * 64 * 2;
        } else {
            const bool deepPng = result.format == QLatin1String("png") && head.size() > 24 && quint8(head[24]) == 16;
            decoded = w * h * (deepPng ? 8 : 4);
        }
        result.decodeBytes = decoded + qint64(fitted.width()) * fitted.height() * 4 * 2;
        if (result.decodeBytes > qint64(kPictureDecodeLimitMB) * 1024 * 1024)
            return refused(result, tooLarge);
        reader.setScaledSize(fitted);
    }
    QStringList warnings;
    t_decoderWarnings = &warnings;
    g_previousHandler = qInstallMessageHandler(collectDecoderWarnings);
    const auto stopCollecting = qScopeGuard([] {
        t_decoderWarnings = nullptr;
        qInstallMessageHandler(g_previousHandler);
    });
    const QImage source = reader.read();
    if (source.isNull())
        return refused(result, QStringLiteral("画像データが壊れている為、読み込めません（%1）。").arg(reader.errorString()));
    if (jpeg && jpegDamaged(warnings))
        return refused(result, kDamaged);
    // A bitmap whose rows end early is padded by the reader without a word.
    if (result.format == QLatin1String("bmp") && bmpDataSize(head) > file.size())
        return refused(result, kDamaged);
    if (!fitted.isValid()) {
        result.sourceSize = source.size();
        fitted = FittedPictureSize(source.size());
    }

    QImage picture(fitted, QImage::Format_RGB32);
    picture.fill(Qt::white); // transparent parts of a PNG land on white
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), fitted), source);
    }
    result.decodeBytes = std::max(result.decodeBytes, source.sizeInBytes() + picture.sizeInBytes());
    result.image = picture;
    return result;
}

} // namespace records
