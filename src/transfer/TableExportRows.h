#pragma once

#include "platform/data/Database.h"
#include "transfer/ExportJob.h"

#include <vector>

namespace transfer {

// The rows of one table as "SELECT * FROM table" gives them (the order the
// screens' cached datasets number them in), read in one transaction by one
// cursor; pictures and texts are read as the cursor walks, never by a query
// of their own.
class TableExportRows : public ExportRows {
public:
    // Fields are positions in the query's columns; -1 stands for a column
    // the table does not have (an empty value, no side data).
    TableExportRows(platform::Connection &connection, const QString &tableName, std::vector<int> itemFields,
                    int pictureField, int textField);
    ~TableExportRows() override;

    bool next(ExportRow &row, bool withSideData) override;

private:
    QByteArray bytesOf(int field) const;

    platform::RowCursor m_cursor;
    std::vector<int> m_items;
    int m_picture;
    int m_text;
};

} // namespace transfer
