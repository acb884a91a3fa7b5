#pragma once
// The windowed application: one instance per session, the hand-over of a request to a running
// one, the main window with its menus and tray, and the desktop services the workspace is given.

#include <QStringList>

namespace quillon::ui {

// Whether a window can be shown: a display server is named, or Qt is told which platform to use.
bool hasDisplay();

// Whether the arguments start the window: none, "snip", or only files to open, each a path, a
// name with an extension or a file that is there (a bare word that names no file stays an
// unknown command).
bool isDesktopStart(const QStringList& args);

// Starts the window, or hands the request to the Quillon already running in this session. Files
// that cannot be opened are named on standard error and left out; the others are opened.
// Returns the process's exit status: 1 when a file was left out, 2 when none could be opened.
int runDesktop(const QStringList& args, int argc, char** argv);

} // namespace quillon::ui
