#pragma once

#include <QString>

namespace print {

// Who hands out the forms: printed on the receipt and at the head of the list.
struct Facility {
    QString name;
    QString address;
    QString occupant;
    QString telephone;

    bool operator==(const Facility &) const = default;
};

// Longest value each field takes, in characters.
constexpr int kFacilityFieldLength = 120;

// The facility settings file under the data root.
QString FacilityFilePath();

struct FacilityRead {
    Facility facility;  // empty fields when the file is missing or damaged
    bool damaged = false;
};

// A missing file reads as empty fields; one that is not what SaveFacility
// writes reads as empty fields and damaged.
FacilityRead ReadFacility(const QString &path);

// Writes the file whole, creating its folder; throws platform::FileError.
void SaveFacility(const QString &path, const Facility &facility);

} // namespace print
