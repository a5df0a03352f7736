// The picture loader of the record screens on any file: the input is written
// to a file and read by records::LoadPictureFile itself, under the memory
// bound the loader sets. Qt's decoders are not built for coverage, so the
// fuzzer steers only by what it sees here; it still proves that damaged and
// hostile pictures end in a refusal or a fitted picture, within the memory
// bound and without hanging.
#include "FuzzCheck.h"

#include "records/PictureFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

QString g_inputPath; // one file per process, rewritten for every input

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    g_inputPath = folder.filePath(QStringLiteral("input"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(g_inputPath);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    const records::LoadedPicture loaded = records::LoadPictureFile(g_inputPath);
    if (loaded.image.isNull()) {
        FUZZ_CHECK(!loaded.refusal.isEmpty());
        return 0;
    }
    FUZZ_CHECK(loaded.refusal.isEmpty());
    FUZZ_CHECK(loaded.format == QLatin1String("bmp") || loaded.format == QLatin1String("jpeg")
               || loaded.format == QLatin1String("png"));
    FUZZ_CHECK(loaded.image.format() == QImage::Format_RGB32);
    FUZZ_CHECK(loaded.image.size() == records::FittedPictureSize(loaded.sourceSize));
    FUZZ_CHECK(loaded.image.width() >= 1 && loaded.image.width() <= records::kPictureBoxWidth);
    FUZZ_CHECK(loaded.image.height() >= 1 && loaded.image.height() <= records::kPictureBoxHeight);
    return 0;
}
