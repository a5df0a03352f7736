#pragma once

#include "print/Facility.h"
#include "transfer/JobProgress.h"

#include <QByteArray>
#include <QDate>
#include <QPageLayout>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;
class QPainter;

namespace print {

// The two forms a facility hands out: the finder's receipt (one page per
// found item) and the list of found items.
enum class FormKind { Receipt, List };

// One found item as the forms print it.
struct FoundItem {
    QStringList items;  // the fifteen text items in ledger order; missing ones print empty
    QByteArray picture; // the stored picture; empty when the row has none
};

// Reads row `row` (from 0) of the rows to print, in print order. The
// picture is asked for only by the form that shows it.
using RowReader = std::function<FoundItem(int row, bool withPicture)>;

struct FormRequest {
    FormKind kind = FormKind::List;
    Facility facility;
    QDate date; // the receipt's date of issue, the list's print date
    int rowCount = 0;
    RowReader rows;
};

struct PaintOutcome {
    int pages = 0;
    bool cancelled = false;
};

// A4 portrait for the receipt, A4 landscape for the list.
QPageLayout FormPageLayout(FormKind kind);

// Paints the form with a painter active on the device, whose page layout is
// FormPageLayout(request.kind). Tells the progress after every row; when it
// answers no, stops and says so (the caller then discards or aborts).
PaintOutcome PaintForm(QPainter &painter, QPagedPaintDevice &device, const FormRequest &request,
                       transfer::Progress *progress = nullptr);

// The form as a PDF document, its fonts embedded; empty when cancelled.
QByteArray FormPdf(const FormRequest &request, transfer::Progress *progress = nullptr,
                   PaintOutcome *outcome = nullptr);

// A stored value as the forms print it: the ledger's placeholder for a blank
// item prints as nothing.
QString PrintedValue(const QString &stored);

} // namespace print
