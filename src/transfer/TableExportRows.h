#pragma once

#include "platform/data/DataSet.h"
#include "transfer/ExportJob.h"

#include <vector>

namespace transfer {

// The rows of the table a screen shows, in the order it numbers them: each
// row's items as the screen's dataset holds them and, for the rows whose
// side files the export writes, its picture and text as they belonged to
// the row when it was read (see platform::ShownRows). When another user has
// changed or deleted one of those rows since, the first row is refused with
// a database error whose isConflict() is true, and nothing is written.
class TableExportRows : public ExportRows {
public:
    // Fields are positions in the dataset's fields; -1 stands for a column
    // the table does not have (an empty value, no side data).
    TableExportRows(platform::ClientDataSet &dataSet, std::vector<int> itemFields, int pictureField, int textField,
                    const ExportRequest &request);
    ~TableExportRows() override;

    bool next(ExportRow &row, bool withSideData) override;

private:
    QByteArray bytesOf(int field) const;

    platform::ShownRows m_rows;
    std::vector<int> m_items;
    int m_picture;
    int m_text;
};

} // namespace transfer
