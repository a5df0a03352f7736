// The import's XML reading on any file, the plain kind as recognised.
#include "XmlImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ImportXml(data, size, false);
    return 0;
}
