#pragma once

#include "platform/GridColumn.h"

#include <QByteArray>
#include <stdexcept>

namespace settings {

// Thrown for a table settings file that cannot be parsed.
class ColumnStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a table settings file holding these columns; only the items
// that are set are written, so a reader falls back on its defaults for the rest.
QByteArray WriteColumns(const platform::GridColumns &columns);

// The columns of a table settings file. Properties this system never sets
// are skipped by their value type. Throws ColumnStreamError on damaged data.
platform::GridColumns ReadColumns(const QByteArray &bytes);

} // namespace settings
