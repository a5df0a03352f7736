/*
 * Reads and saves the facility record as a JSON object with four string keys. The kKeys table
 * pairs each key with a Facility member, and both reading and saving walk that table, so the two
 * use the same keys. A missing file gives an empty result that is not marked damaged. An
 * oversized, unreadable, malformed or wrongly typed file gives a damaged result with no facility.
 */
#include "print/Facility.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace print {

namespace {

constexpr qint64 kLargestFile = 64 * 1024;

struct Key {
    const char *name;
    QString Facility::*field;
};
const Key kKeys[] = {{"name", &Facility::name},
                     {"address", &Facility::address},
                     {"occupant", &Facility::occupant},
                     {"telephone", &Facility::telephone}};

} // namespace

QString FacilityFilePath() { return platform::DataPath(QStringLiteral("R730Print/施設情報.dat")); }

FacilityRead ReadFacility(const QString &path)
{
    FacilityRead out;
    QFile file(path);
    if (!file.exists())
        return out;
    // Damaged is set before any check, so every early return reports damage; only a full read
    // clears it.
    out.damaged = true;
    if (file.size() > kLargestFile || !file.open(QIODevice::ReadOnly))
        return out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonObject object = doc.object();
    Facility read;
    for (const Key &k : kKeys) {
        const QJsonValue v = object.value(QLatin1String(k.name));
        // An absent key leaves that member at its default.
        if (v.isUndefined())
            continue;
        // A value that is not a string rejects the whole file.
        if (!v.isString())
            return out;
        // Each value is cut to kFacilityFieldLength characters.
        read.*k.field = v.toString().left(kFacilityFieldLength);
    }
    // The facility is handed out only after every key has passed.
    out.facility = read;
    out.damaged = false;
    return out;
}

void SaveFacility(const QString &path, const Facility &facility)
{
    const QString folder = QFileInfo(path).absolutePath();
    // A folder that cannot be created throws FileError before anything is written.
    if (!platform::ForceDirectories(folder))
        throw platform::FileError(folder, QStringLiteral("cannot create folder"));
    QJsonObject object;
    for (const Key &k : kKeys)
        object.insert(QLatin1String(k.name), facility.*k.field);
    platform::WriteFileWhole(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace print
