#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace platform {

enum class Alignment { Left, Right, Center };

// One column of a data grid's column collection. Items that were never set
// stay empty so that the grid falls back on its defaults and a saved
// collection writes only what was set.
struct GridColumn {
    QString fieldName = {};
    std::optional<QString> titleCaption = {};
    std::optional<Alignment> titleAlignment = {};
    std::optional<Alignment> alignment = {};
    std::optional<int> width = {};
    bool expanded = false;
    bool visible = true;

    bool operator==(const GridColumn &) const = default;
};

using GridColumns = std::vector<GridColumn>;

} // namespace platform
