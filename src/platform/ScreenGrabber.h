#pragma once
// Interactive screen snips: the user picks a region and it arrives as a PNG file.

#include <QCoro/QCoroTask>
#include <QString>

namespace quillon::platform {

enum class SnipOutcome {
    saved,     // the picked region is a PNG file at `path`
    cancelled, // the user backed out, or the tool wrote nothing
    denied,    // the desktop refused, or this session has no way to capture the screen
};

struct SnipResult {
    SnipOutcome outcome = SnipOutcome::cancelled;
    // The PNG file when saved. It belongs to the caller, who moves it into the library.
    QString path;

    friend bool operator==(const SnipResult&, const SnipResult&) = default;
};

// One way of letting the user snip a region of the screen.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Runs one interactive snip; suspends, never blocks, the event loop while the user picks.
    // The grabber must outlive the task.
    virtual QCoro::Task<SnipResult> snip() = 0;
};

// Creates, exclusively and readable only by the user, an empty file in the temporary folder
// named "quillon-snip-", a new identifier and ".png". Empty when it cannot be created.
QString createSnipFile();

// Opens the desktop's own settings page for screenshot permissions where one is known (GNOME,
// KDE). False when none is known or it could not be started.
bool openScreenRecordingSettings();

} // namespace quillon::platform
