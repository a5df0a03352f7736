#pragma once

#include "platform/data/Shutdown.h"

#include <QtGlobal>

namespace transfer {

// Told between rows how far a long job is; answers whether to go on.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool step(int done, int total) = 0;
    // Told while a file is read: bytes read of its size, and the lines (or
    // records) read so far. Answers whether to go on.
    virtual bool reading(qint64 bytesRead, qint64 fileSize, int lines)
    {
        Q_UNUSED(bytesRead);
        Q_UNUSED(fileSize);
        Q_UNUSED(lines);
        return true;
    }
    // The rows are done; the files are being put in place and can no
    // longer be cancelled.
    virtual void finishing() {}
};

// Whether a long job goes on after `done` of `total`: not once the program
// is asked to end (the session ending sends SIGTERM, and a job that ran on
// would be killed midway), nor when the progress says stop. Either way the
// job stops as a cancel does, keeping nothing.
inline bool KeepGoing(Progress *progress, int done, int total)
{
    return !platform::TerminationRequested() && (!progress || progress->step(done, total));
}

} // namespace transfer
