#pragma once

#include "platform/data/Database.h"

namespace platform {

enum class TableDrop {
    Dropped,
    HoldsRows, // kept: rows someone committed are in it
    InUse,     // kept: another transaction writes it, or another attachment has it open
};

// Drops a table only when it is provably nobody else's. One transaction
// first reserves the table for its own writing alone, without waiting (so
// it is refused while another transaction has written to the table and not
// ended), then looks for a row, then drops it; the engine refuses the drop
// while another attachment has the table open. In every other case the
// table stays exactly as it is. Any other failure throws DatabaseError, and
// the table stays then too. The name is the table's own (not quoted).
TableDrop DropTableIfUnused(Connection &connection, const QString &tableName);

} // namespace platform
