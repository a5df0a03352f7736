// The table settings file reader on any bytes: it returns columns or throws
// ColumnStreamError, nothing else; columns it returns are written and read
// back unchanged.
#include "FuzzCheck.h"

#include "settings/ColumnStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::GridColumns columns;
    try {
        columns = settings::ReadColumns(bytes);
    } catch (const settings::ColumnStreamError &) {
        return 0;
    }
    FUZZ_CHECK(columns.size() <= 1000);
    const QByteArray written = settings::WriteColumns(columns);
    platform::GridColumns again;
    try {
        again = settings::ReadColumns(written);
    } catch (const settings::ColumnStreamError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        FUZZ_CHECK(!"written columns could not be read back");
    }
    FUZZ_CHECK(again == columns);
    FUZZ_CHECK(settings::WriteColumns(again) == written);
    return 0;
}
