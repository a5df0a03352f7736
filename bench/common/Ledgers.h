#pragma once

#include <QString>
#include <QtGlobal>

namespace bench {

// The folder the large ledgers are built into once and reused from:
// BENCH_DIR, else /tmp/hotaru-bench. Two programs cannot attach one file
// through the embedded engine at once, so a second bench takes its own.
inline QString ledgerFolder()
{
    const QString dir = qEnvironmentVariable("BENCH_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp/hotaru-bench") : dir;
}

inline QString ledgerFile() { return ledgerFolder() + QStringLiteral("/LEDGERS-v1.FDB"); }

} // namespace bench
