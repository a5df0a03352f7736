/*
 * Holds one global pointer per window, creates the windows in a fixed order at start-up and
 * deletes them in reverse. The main menu comes first because it decides whether this copy may run
 * at all; the other windows are made only when it may.
 */
#include "shell/Forms.h"

#include "records/EditingSubForm.h"
#include "records/RecordSubForm.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "search/SeaParamSubForm.h"
#include "search/SeaSubForm.h"
#include "settings/TableSubForm.h"
#include "shell/AddMainForm.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"

TAddMainForm *AddMainForm = nullptr;
TSeaSubForm *SeaSubForm = nullptr;
TTableSubForm *TableSubForm = nullptr;
TRecordSubForm *RecordSubForm = nullptr;
TEditingSubForm *EditingSubForm = nullptr;
TMakeSubForm *MakeSubForm = nullptr;
TPortSubForm *PortSubForm = nullptr;
TImageTextSubForm *ImageTextSubForm = nullptr;
TDetailExpSubForm *DetailExpSubForm = nullptr;
TSeaParamSubForm *SeaParamSubForm = nullptr;

namespace shell {

namespace {
template <typename T>
void create(T *&global)
{
    global = new T;
    // The global is set before Create runs, so code that Create triggers can already reach this
    // window through it.
    global->Create();
}
} // namespace

bool CreateAllForms()
{
    create(AddMainForm);
    // The other pointers stay null here, and deleting a null pointer does nothing, so
    // DestroyAllForms still works after a refused start.
    if (AddMainForm->Terminated())
        return false;
    create(SeaSubForm);
    create(TableSubForm);
    create(RecordSubForm);
    create(EditingSubForm);
    create(MakeSubForm);
    create(PortSubForm);
    create(ImageTextSubForm);
    create(DetailExpSubForm);
    create(SeaParamSubForm);
    return true;
}

namespace {
template <typename T>
void destroy(T *&global)
{
    // Cleared first, so that nothing run while it goes sees a dead window.
    T *form = global;
    global = nullptr;
    delete form;
}
} // namespace

void DestroyAllForms()
{
    // Screens first: the main menu owns the connection they use.
    destroy(SeaParamSubForm);
    destroy(DetailExpSubForm);
    destroy(ImageTextSubForm);
    destroy(PortSubForm);
    destroy(MakeSubForm);
    destroy(EditingSubForm);
    destroy(RecordSubForm);
    destroy(TableSubForm);
    destroy(SeaSubForm);
    destroy(AddMainForm);
}

} // namespace shell
