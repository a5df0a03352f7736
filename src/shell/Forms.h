#pragma once

// One instance of every window, created once at start-up in this order and
// alive until the process ends.
class TAddMainForm;
class TSeaSubForm;
class TTableSubForm;
class TRecordSubForm;
class TEditingSubForm;
class TMakeSubForm;
class TPortSubForm;
class TImageTextSubForm;
class TDetailExpSubForm;
class TSeaParamSubForm;

extern TAddMainForm *AddMainForm;
extern TSeaSubForm *SeaSubForm;
extern TTableSubForm *TableSubForm;
extern TRecordSubForm *RecordSubForm;
extern TEditingSubForm *EditingSubForm;
extern TMakeSubForm *MakeSubForm;
extern TPortSubForm *PortSubForm;
extern TImageTextSubForm *ImageTextSubForm;
extern TDetailExpSubForm *DetailExpSubForm;
extern TSeaParamSubForm *SeaParamSubForm;

namespace shell {
// Creates every window in the start-up order; returns false when this copy
// must end (another copy holds the lock).
bool CreateAllForms();
void DestroyAllForms();
} // namespace shell
