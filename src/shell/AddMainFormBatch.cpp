/*
 * Runs the main menu's batch insert through the transfer layer's inserter, on the menu's own
 * connection.
 */
#include "shell/AddMainForm.h"

#include "transfer/ImportJob.h"

platform::BatchResult TAddMainForm::MainMenuBatchInsert(const QString &tableName, const QStringList &fieldNames,
                                                        const platform::BatchRows &rows,
                                                        const platform::BatchProgress &progress)
{
    // Builds the inserter for the table and fields, then applies it to the rows.
    return transfer::InsertInto(*SQLConnectionMainMenu, tableName, fieldNames)(rows, progress);
}
