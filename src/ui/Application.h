#pragma once
// The windowed application: one persistent workspace and its main window.

namespace quillon::ui {

// Whether a window can be shown: a display server is named, or Qt is told which platform to use.
bool hasDisplay();

// Runs the application until its window closes; returns the exit status.
int runApplication(int argc, char** argv);

} // namespace quillon::ui
