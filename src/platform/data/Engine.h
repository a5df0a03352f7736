#pragma once

// The database client library as the data layer's own .cpp files see it.
// Included only inside src/platform/data/.

#include "platform/data/Database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The attachment is opened through the engine's object interface, and the
// classic handle is taken from it: the statements written against the
// classic calls and the bulk reads through the message interface share one
// attachment.
struct Connection::Impl {
    Firebird::IAttachment *attachment = nullptr;
    isc_db_handle db = 0;
    struct Hook {
        int id;
        std::function<void()> run;
    };
    std::vector<Hook> beforeClose;
    int nextHook = 1;
    quint64 readOnlyStarted = 0; // read-only transactions begun here
    quint64 lostChecked = 0;     // engine::lostAttachments() when this attachment was last known alive
};

namespace engine {

constexpr short kBooleanType = 32764; // SQL_BOOLEAN of the v3 client
constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;
constexpr unsigned kCharSetMask = 0xFF;   // the character set; a collation lies above it
constexpr unsigned kUtf8CharBytes = 4;    // the most bytes a UTF8 character takes
constexpr qsizetype kMaxTextBytes = 32765; // the longest text a parameter takes
constexpr qsizetype kBlobSegment = 32768;  // BLOB content is written in pieces of this size

[[noreturn]] void raise(const ISC_STATUS *status, const QString &context = {});
// How many times the engine reported a lost attachment, on any connection.
std::atomic<quint64> &lostAttachments();
void check(const ISC_STATUS *status, const QString &context = {});

// A status object of the object interface, disposed with its scope.
class Status {
public:
    Status();
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::CheckStatusWrapper *operator&() { return &m_wrapper; }
    bool failed() const { return m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS; }
    void check(const QString &context = {})
    {
        if (failed())
            raise(m_wrapper.getErrors(), context);
    }
    void clear() { m_wrapper.init(); }

private:
    Firebird::IStatus *m_raw;
    Firebird::CheckStatusWrapper m_wrapper;
};

// What a column of a result is, from its described type.
FieldInfo describe(const QString &name, const QString &relation, unsigned sqlType, int subType, unsigned charSet,
                   unsigned length, int scale);

// Appends the text form of a value in message layout (type without its
// null bit). BLOB ids are not values: nothing is appended for them.
void appendTyped(QByteArray &out, unsigned sqlType, int scale, unsigned length, const char *data);

// A parameter as the statement describes it: the type without its null
// bit, the sub-type (of a BLOB), the character set (of a text, with its
// collation above kCharSetMask).
struct ParamType {
    unsigned type = 0;
    int subType = 0;
    unsigned charSet = 0;
};

// A value as it goes into a parameter: NULL, text in a character set, or
// BLOB content of a sub-type.
struct ParamValue {
    enum class Kind { Null, Text, Blob };
    Kind kind = Kind::Null;
    QByteArray bytes;
    unsigned charSet = 0; // Text
    int subType = 0;      // Blob
};

// How statements and cursors alike bind their values. Text goes in the
// described character set, a number or a date as plain text the database
// converts; text for a BLOB parameter is its content. Typed text never
// goes in as raw octets: an OCTETS parameter takes it as UTF8. A text too
// long for a parameter throws.
ParamValue textValue(const QByteArray &utf8, const ParamType &param);
// A binary value such as a DB key: the bytes as OCTETS.
ParamValue octetsValue(const QByteArray &bytes, const ParamType &param);
// BLOB content: of the described sub-type for a BLOB parameter, binary
// otherwise.
ParamValue blobValue(const QByteArray &bytes, const ParamType &param);
// One value a parameter, in order: a null QVariant as NULL, a QByteArray as
// BLOB content, anything else as its text. The counts must match.
std::vector<ParamValue> paramValues(const QVariantList &values, const std::vector<ParamType> &params);

// An aligned message buffer of the object interface; the engine's layouts
// expect the alignment of the largest type. Zeroed.
using Message = std::unique_ptr<std::max_align_t[]>;
Message makeMessage(unsigned length);

// Writes BLOB content in the transaction; its identifier. Throws the
// engine's refusal, the unfinished BLOB cancelled.
ISC_QUAD writeBlob(Firebird::IAttachment *attachment, Firebird::ITransaction *transaction, const QByteArray &bytes);

// Whether a statement of this type (isc_info_sql_stmt_*) with this many
// output columns hands back rows.
bool returnsRows(int statementType, unsigned outputs);

// The transaction parameters of each kind: a write or a read sees the newest
// committed version of each row and waits on locks; a snapshot reads only,
// as of its start.
const std::vector<unsigned char> &tpb(Transaction::Kind kind);

} // namespace engine
} // namespace platform
