#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "print/Facility.h"

#include <QLabel>
#include <QPushButton>

// The facility's name, address, occupant and telephone that both printed
// forms carry, edited and kept in the facility settings file.
class TFacilitySubForm : public platform::Form {
    Q_OBJECT
public:
    explicit TFacilitySubForm(QWidget *parent = nullptr);

    QLabel *LabelNameFacility;
    platform::Edit *EditNameFacility;
    QLabel *LabelAddressFacility;
    platform::Edit *EditAddressFacility;
    QLabel *LabelOccupantFacility;
    platform::Edit *EditOccupantFacility;
    QLabel *LabelTellFacility;
    platform::Edit *EditTellFacility;
    QPushButton *btnSaveFacility;
    QPushButton *btnCloseFacility;

    // Reads the file into the edits and shows the window in front.
    void OpenFacility();
    void btnSaveFacilityClick();
    void btnCloseFacilityClick();

protected:
    void FormClose(platform::CloseAction &action) override;

private:
    print::Facility typed() const;

    print::Facility m_saved;
};
