/*
 * Turns the rows of platform::ShownRows into export rows. Each next call advances the reader,
 * converts every chosen item field to UTF-8 text, and adds picture and text only when asked. The
 * request's range, lowered by one to zero-based positions, bounds the rows read.
 */
#include "transfer/TableExportRows.h"

namespace transfer {

TableExportRows::TableExportRows(platform::ClientDataSet &dataSet, std::vector<int> itemFields, int pictureField,
                                 int textField, const ExportRequest &request)
    : m_rows(dataSet, {pictureField, textField}, RangeOf(request).first - 1, RangeOf(request).last - 1),
      m_items(std::move(itemFields)),
      m_picture(pictureField),
      m_text(textField)
{
}

TableExportRows::~TableExportRows() = default;

// A text column's value, or a BLOB's whole content; empty for null.
QByteArray TableExportRows::bytesOf(int field) const
{
    // A field of -1 and a null value both give an empty array, so a missing column exports like a
    // null.
    if (field < 0 || m_rows.isNull(field))
        return {};
    return m_rows.bytes(field);
}

bool TableExportRows::next(ExportRow &row, bool withSideData)
{
    if (!m_rows.next())
        return false;
    row.items.clear();
    for (const int f : m_items)
        row.items << QString::fromUtf8(bytesOf(f));
    // Cleared first, so a row read without side data never carries the previous row's.
    row.picture.clear();
    row.text.clear();
    if (withSideData) {
        row.picture = bytesOf(m_picture);
        row.text = QString::fromUtf8(bytesOf(m_text));
    }
    return true;
}

} // namespace transfer
