#pragma once

namespace platform {

// Shows a wait for a dataset's rows (rows in of rows expected, or how far a
// new order has come) in a small window of its own, and reports a failure
// of the reading done between events in the standard exception display.
void InstallDataSetWaitWindow();

} // namespace platform
