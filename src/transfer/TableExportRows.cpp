#include "transfer/TableExportRows.h"

namespace transfer {

TableExportRows::TableExportRows(platform::Connection &connection, const QString &tableName,
                                 std::vector<int> itemFields, int pictureField, int textField)
    : m_cursor(connection, QStringLiteral("SELECT * FROM ") + tableName),
      m_items(std::move(itemFields)),
      m_picture(pictureField),
      m_text(textField)
{
    const int columns = m_cursor.fieldCount();
    for (int &f : m_items)
        if (f >= columns)
            f = -1;
    if (m_picture >= columns)
        m_picture = -1;
    if (m_text >= columns)
        m_text = -1;
}

TableExportRows::~TableExportRows() = default;

// A text column's value, or a BLOB's whole content; empty for null.
QByteArray TableExportRows::bytesOf(int field) const
{
    if (field < 0 || m_cursor.isNull(field))
        return {};
    return m_cursor.bytes(field);
}

bool TableExportRows::next(ExportRow &row, bool withSideData)
{
    if (!m_cursor.next())
        return false;
    row.items.clear();
    for (const int f : m_items)
        row.items << QString::fromUtf8(bytesOf(f));
    row.picture.clear();
    row.text.clear();
    if (withSideData) {
        row.picture = bytesOf(m_picture);
        row.text = QString::fromUtf8(bytesOf(m_text));
    }
    return true;
}

} // namespace transfer
