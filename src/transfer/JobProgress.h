#pragma once

#include "platform/data/Shutdown.h"

namespace transfer {

// Told between rows how far a long job is; answers whether to go on.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool step(int done, int total) = 0;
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
