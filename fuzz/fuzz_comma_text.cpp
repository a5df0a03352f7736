// The comma-text splitter on any line; and any list of items, joined by the
// comma-text rule, comes back item for item.
#include "FuzzCheck.h"

#include "platform/text/CommaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = fuzz::Utf16(data, size);
    const QStringList items = platform::SplitCommaText(line);
    qsizetype characters = 0;
    for (const QString &item : items)
        characters += item.size();
    FUZZ_CHECK(characters <= line.size()); // items only hold the line's characters

    FUZZ_CHECK(platform::SplitCommaText(fuzz::JoinItems(items)) == items);

    // The same text cut into items at every U+000A (an arbitrary choice):
    // items with anything in them.
    const QStringList any = line.split(QLatin1Char('\n'));
    FUZZ_CHECK(platform::SplitCommaText(fuzz::JoinItems(any)) == any);
    return 0;
}
