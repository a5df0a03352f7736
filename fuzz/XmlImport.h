#pragma once

#include "FuzzCheck.h"

#include "platform/text/CommaText.h"
#include "transfer/ImportFormats.h"

namespace fuzz {

// An XML file through the import's steps: decoded, parsed, recognised and
// turned into lines. Refusals are XmlReadError only. Every line a comma-text
// reader splits gives the values whole.
inline void ImportXml(const uint8_t *data, size_t size, bool asSpreadsheet)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QString text = transfer::DecodeXmlFile(bytes);
        const transfer::XmlNode root = transfer::ParseXml(text);
        const transfer::XmlKind kind = transfer::RecognizeXmlKind(text);
        FUZZ_CHECK(kind == transfer::XmlKind::Spreadsheet || kind == transfer::XmlKind::Plain);
        if (asSpreadsheet || kind == transfer::XmlKind::Spreadsheet) {
            const QStringList lines = transfer::SpreadsheetLines(root);
            for (const QString &line : lines) {
                const QStringList items = platform::SplitCommaText(line);
                FUZZ_CHECK(items.isEmpty() || !items.last().isEmpty()); // empty cells at the end are dropped
            }
        }
        if (!asSpreadsheet || kind == transfer::XmlKind::Plain) {
            if (!transfer::PlainTreeUsable(root))
                return;
            const QStringList lines = transfer::PlainXmlLines(root);
            FUZZ_CHECK(lines.size() == qsizetype(root.children.size()));
            for (qsizetype r = 0; r < lines.size(); ++r) {
                QStringList values;
                for (const transfer::XmlNode &item : root.children[size_t(r)].children)
                    values.append(item.textContent());
                FUZZ_CHECK(platform::SplitCommaText(lines[r]) == values);
            }
        }
    } catch (const transfer::XmlReadError &) {
    }
}

} // namespace fuzz
