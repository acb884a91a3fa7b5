#pragma once
// The windowed application: one instance per session, the hand-over of a request to a running
// one, the main window with its menus and tray, and the desktop services the workspace is given.

#include <QStringList>

#include <optional>

namespace quillon::ui {

// Whether a window can be shown: a display server is named, or Qt is told which platform to use.
bool hasDisplay();

// Whether the arguments start the window: none, "snip", or only files to open (a word that
// names no file stays an unknown command).
bool isDesktopStart(const QStringList& args);

// The first argument naming a file that is not there, when every argument reads as a file
// (a path, or a name with an extension); none otherwise.
std::optional<QString> missingFileArgument(const QStringList& args);

// Starts the window, or hands the request to the Quillon already running in this session.
// Returns the process's exit status.
int runDesktop(const QStringList& args, int argc, char** argv);

} // namespace quillon::ui
