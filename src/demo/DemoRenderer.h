#pragma once
// The demonstration renderer: still screenshots or a clip of the interface with the sample capture.

#include <QString>

namespace quillon::demo {

// Still screenshots into a folder, or a clip into a video file; both render and then end the
// process themselves with their exit status.
[[noreturn]] void runSnapshotRenderer(const QString& directory, int argc, char** argv);
[[noreturn]] void runClipRecorder(const QString& clipPath, int argc, char** argv);

} // namespace quillon::demo
