#pragma once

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

} // namespace transfer
