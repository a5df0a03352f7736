/*
 * Reads every row of a named table through one SELECT * statement, inside a transaction opened at
 * construction, and hands each row out as an ExportRow. The constructor maps field positions
 * beyond the result's columns to -1 and then executes. next fetches a row, converts each item to
 * UTF-8 text and reads the picture and text only when asked. When the rows run out, next closes
 * the cursor, commits and then returns false on every later call.
 */
#include "transfer/TableRowSource.h"

namespace transfer {

TableRowSource::TableRowSource(platform::Connection &connection, const QString &tableName,
                               std::vector<int> itemFields, int pictureField, int textField)
    : m_transaction(connection, true),
      m_statement(m_transaction, QStringLiteral("SELECT * FROM ") + tableName),
      m_items(std::move(itemFields)),
      m_picture(pictureField),
      m_text(textField)
{
    // A position past the last column becomes -1 and later yields an empty value, e.g. field 7 of
    // a five-column table.
    const int columns = static_cast<int>(m_statement.fields().size());
    for (int &f : m_items)
        if (f >= columns)
            f = -1;
    if (m_picture >= columns)
        m_picture = -1;
    if (m_text >= columns)
        m_text = -1;
    m_statement.execute();
}

TableRowSource::~TableRowSource() = default;

// BLOB columns are read whole through blob(); any other type comes back as its value's bytes.
QByteArray TableRowSource::sideBytes(int field) const
{
    if (field < 0 || m_statement.isNull(field))
        return {};
    const platform::FieldType type = m_statement.fields()[field].type;
    if (type == platform::FieldType::Blob || type == platform::FieldType::TextBlob)
        return m_statement.blob(field);
    return m_statement.value(field);
}

bool TableRowSource::next(ExportRow &row, bool withSideData)
{
    // Keeps a second fetch or commit from happening after the transaction has ended.
    if (m_done)
        return false;
    if (!m_statement.fetch()) {
        m_done = true;
        // The cursor is closed before the commit that ends its transaction.
        m_statement.closeCursor();
        m_transaction.commit();
        return false;
    }
    row.items.clear();
    for (const int f : m_items) {
        if (f < 0 || m_statement.isNull(f)) {
            row.items << QString();
            continue;
        }
        const platform::FieldType type = m_statement.fields()[f].type;
        if (type == platform::FieldType::Blob || type == platform::FieldType::TextBlob) {
            // Not in a ledger; taken as text, as the field's string value.
            row.items << QString::fromUtf8(m_statement.blob(f));
            continue;
        }
        // Emptied before each field, since appendValue adds to what is already there.
        m_value.resize(0);
        m_statement.appendValue(f, m_value);
        row.items << QString::fromUtf8(m_value);
    }
    // Cleared so that a call without side data leaves no earlier row's picture or text.
    row.picture.clear();
    row.text.clear();
    if (withSideData) {
        row.picture = sideBytes(m_picture);
        row.text = QString::fromUtf8(sideBytes(m_text));
    }
    return true;
}

} // namespace transfer
