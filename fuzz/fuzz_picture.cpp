// Picture decoding on any file (see PictureDecode.h). Qt's decoders are not
// built for coverage, so the fuzzer steers only by what it sees here; it
// still proves that damaged and hostile pictures end in a refusal or a
// picture, within the memory bound and without hanging.
#include "FuzzCheck.h"
#include "PictureDecode.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    QImageReader::setAllocationLimit(fuzz::kDecodeLimitMB);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QImage picture = fuzz::DecodePicture(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!picture.isNull())
        FUZZ_CHECK(picture.width() >= 1 && picture.width() <= 592 && picture.height() >= 1 && picture.height() <= 400);
    return 0;
}
