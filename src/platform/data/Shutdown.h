#pragma once

#include <functional>

namespace platform {

// Catches SIGTERM and SIGINT from now on and keeps each request for
// OnTerminationRequest. The database client library answers these signals
// itself by dropping every attachment while the process runs on; that answer
// is refused, so the program can still detach cleanly. Call first in main,
// before any other thread exists (the application object starts some).
void CatchTerminationSignals();

// True from the first request on (SIGTERM, SIGINT, the client library's own
// shutdown). Safe to ask from anywhere, at any time: a long job asks between
// its rows, so that it stops at once instead of when it ends.
bool TerminationRequested();

// Runs the handler from the event loop of the calling thread for every
// request, also for one caught before this call. Needs the application object.
void OnTerminationRequest(std::function<void()> handler);

} // namespace platform
