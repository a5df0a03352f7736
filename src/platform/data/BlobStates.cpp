#include "platform/data/CachePrivate.h"

#include <cstring>

namespace platform {

using namespace rowcache;

// ------------------------------------------------------------------ late BLOB states

void ClientDataSet::Impl::loadBlob(int row, int field)
{
    CachedRow &r = cache->rows[row];
    const RowIdentity id = identityOf(r.data, slotCount());
    // Its picture and text are one state of the row: a change found while
    // reading one is said once, and the other shows nothing as well.
    const QByteArray rowKey = id.key + QByteArray::number(id.version);
    if (cache->goneBlobRows.contains(rowKey))
        return;
    QByteArray content;
    bool isNull = false;
    {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("SELECT %1 FROM %2 WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?")
                             .arg(Connection::quoteIfNeeded(cache->fields[field].name), cache->table));
        st.bindRaw(0, id.key);
        st.bindText(1, QByteArray::number(id.version));
        st.execute();
        // Another user's row on the same key, or a newer state of this one,
        // would not match the values shown beside it: show nothing instead.
        if (!st.fetch()) {
            cache->goneBlobRows.insert(rowKey);
            throw DatabaseError(QStringLiteral("他のユーザーがこのレコードを変更または削除しました。\n"
                                               "画像マップとテキストは表示できません。\n"
                                               "テーブルを開き直して下さい。"),
                                0, {}, ErrorKind::Conflict);
        }
        isNull = st.isNull(0);
        content = st.blob(0);
        tr.commit();
    }
    const quint32 flags = isNull ? kNull : 0;
    setOwnedData(r, replaceSlot(r.data, slotCount(), field + 1, content, flags));
    if (!r.own->original.isEmpty())
        r.own->original = replaceSlot(r.own->original.constData(), slotCount(), field + 1, content, flags);
}

// Whether BLOBs are NULL is asked for the row and the next rows with any
// such state unknown, by their identity, in one go. A row changed or
// deleted by another user since it was read gets no answer: its BLOBs count
// as there, and reading them reports the conflict. Called while painting,
// so a failure is not thrown: the states stay unknown and are not asked
// for again.
void ClientDataSet::Impl::learnBlobStates(int row)
{
    constexpr int kRows = 64;
    if (cache->blobStatesFailed)
        return;
    const int slotTotal = slotCount();
    std::vector<int> blobSlots;
    QStringList flags;
    for (size_t i = 0; i < cache->fields.size(); ++i) {
        const FieldInfo &f = cache->fields[i];
        if (isBlob(f)) {
            blobSlots.push_back(static_cast<int>(i) + 1);
            flags << QStringLiteral("IIF(%1.%2 IS NULL, '0', '1')").arg(cache->table, Connection::quoteIfNeeded(f.name));
        }
    }
    auto unknownIn = [&](const char *data) {
        for (int slot : blobSlots)
            if ((slotOf(data, slot, slotTotal).flags & kUnknown) == kUnknown)
                return true;
        return false;
    };
    auto learn = [&](char *data, const QByteArray &states) {
        for (size_t b = 0; b < blobSlots.size(); ++b) {
            quint32 end = endOf(data, blobSlots[b]);
            if ((end & kUnknown) != kUnknown)
                continue;
            end = (end & kOffsetMask) | (b < size_t(states.size()) && states[b] == '0' ? kNull : kUnloaded);
            std::memcpy(data + blobSlots[b] * sizeof(quint32), &end, sizeof end);
        }
    };
    auto learnRow = [&](int r, const QByteArray &states) {
        CachedRow &c = cache->rows[r];
        if (c.own) {
            learn(c.own->data.data(), states);
            c.data = c.own->data.constData();
            if (!c.own->original.isEmpty())
                learn(c.own->original.data(), states);
        } else {
            learn(const_cast<char *>(c.data), states); // in a block of ours
        }
        if (r == current && !editBuffer.isEmpty())
            learn(editBuffer.data(), states);
    };

    std::vector<int> asked;
    std::vector<qint64> versions;
    QByteArray keys;
    for (int r = row; r < rowCount() && r < row + kRows; ++r) {
        if (!unknownIn(rowData(r)) && !unknownIn(cache->rows[r].data))
            continue;
        const RowIdentity id = identityOf(cache->rows[r].data, slotTotal);
        if (id.key.size() != 8) {
            learnRow(r, {});
            continue;
        }
        asked.push_back(r);
        versions.push_back(id.version);
        keys += id.key;
    }
    if (asked.empty())
        return;
    std::vector<QByteArray> answers(asked.size());
    try {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("EXECUTE BLOCK (KEYS VARCHAR(%1) CHARACTER SET OCTETS = ?) "
                                        "RETURNS (V BIGINT, F VARCHAR(%2) CHARACTER SET OCTETS) AS "
                                        "DECLARE P INTEGER = 1; "
                                        "DECLARE K CHAR(8) CHARACTER SET OCTETS; "
                                        "BEGIN "
                                        "WHILE (P < OCTET_LENGTH(KEYS)) DO BEGIN "
                                        "K = SUBSTRING(KEYS FROM P FOR 8); V = NULL; F = NULL; "
                                        "SELECT %4.RDB$RECORD_VERSION, %3 FROM %4 WHERE RDB$DB_KEY = :K INTO V, F; "
                                        "SUSPEND; P = P + 8; "
                                        "END "
                                        "END")
                             .arg(kRows * 8)
                             .arg(blobSlots.size())
                             .arg(flags.join(QStringLiteral(" || ")), cache->table));
        st.bindRaw(0, keys);
        st.execute();
        for (size_t i = 0; i < asked.size() && st.fetch(); ++i)
            if (!st.isNull(0) && st.intValue(0) == versions[i])
                answers[i] = st.value(1);
        tr.commit();
    } catch (const DatabaseError &) {
        cache->blobStatesFailed = true;
        return;
    }
    for (size_t i = 0; i < asked.size(); ++i)
        learnRow(asked[i], answers[i]);
}

} // namespace platform
