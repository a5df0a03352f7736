#pragma once

#include "platform/ui/DBControls.h"
#include "tables/LedgerLayout.h"

#include <QLabel>

#include <array>

namespace shell {

// The controls one ledger row is shown in: an edit and its caption per item,
// the picture and the free text.
struct LedgerViewer {
    std::array<platform::DBEdit *, tables::kItemCount> items{};
    std::array<QLabel *, tables::kItemCount> captions{};
    platform::DBImage *picture = nullptr;
    platform::DBMemo *text = nullptr;
};

} // namespace shell
