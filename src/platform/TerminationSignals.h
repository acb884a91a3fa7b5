#pragma once
// Ending the program from outside (SIGTERM, Ctrl-C, a closed terminal) without leaving workers behind.

namespace quillon::platform {

// Call once, early. From then on SIGTERM, SIGINT and SIGHUP end every child process group
// launched here and quit the running event loop with status 128 + the signal's number (without
// an application object the program exits at once); a second signal ends the program the
// ordinary way. Children still running at a normal exit are ended too.
void handleTerminationSignals();

// The signal that asked the program to end; 0 when none came.
int terminationSignal();

} // namespace quillon::platform
