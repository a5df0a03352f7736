#include "shell/AddMainForm.h"

platform::BatchResult TAddMainForm::MainMenuBatchInsert(const QString &tableName, const QStringList &fieldNames,
                                                        const platform::BatchRows &rows,
                                                        const platform::BatchProgress &progress)
{
    platform::BatchWriter writer(*SQLConnectionMainMenu, platform::BatchWriter::insertStatement(tableName, fieldNames));
    return writer.run(rows, progress);
}
