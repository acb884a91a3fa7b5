#pragma once
// The demonstration renderer: still screenshots or a clip of the interface with the sample capture.

#include <QString>

namespace quillon::demo {

// Both render and then end the process themselves.
[[noreturn]] void runSnapshotRenderer(const QString& directory, int argc, char** argv);
[[noreturn]] void runClipRecorder(const QString& directory, int argc, char** argv);

} // namespace quillon::demo
