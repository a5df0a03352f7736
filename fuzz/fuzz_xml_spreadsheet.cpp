// The Excel XML spreadsheet reader on any file: every parsed document goes
// through the worksheet reading, whatever its markers say.
#include "XmlImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ImportXml(data, size, true);
    return 0;
}
