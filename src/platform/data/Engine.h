#pragma once

// The database client library as the data layer's own .cpp files see it.
// Included only inside src/platform/data/.

#include "platform/data/Database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <functional>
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
};

namespace engine {

constexpr short kBooleanType = 32764; // SQL_BOOLEAN of the v3 client
constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;

[[noreturn]] void raise(const ISC_STATUS *status, const QString &context = {});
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

// The transaction parameters of every read: read committed, newest committed
// version, waiting on locks.
const std::vector<unsigned char> &readTpb(bool readOnly);

} // namespace engine
} // namespace platform
