#pragma once
// Interactive screen snips: the user picks a region and it arrives as a PNG file.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace quillon::platform {

enum class SnipOutcome {
    saved,     // the picked region is a PNG file at `path`
    cancelled, // the user backed out, or the tool wrote nothing
    denied,      // the desktop refused
    unavailable, // this session has no way to capture the screen at all
};

struct SnipResult {
    SnipOutcome outcome = SnipOutcome::cancelled;
    // The PNG file when saved. It belongs to the caller, who moves it into the library.
    QString path;

    friend bool operator==(const SnipResult&, const SnipResult&) = default;
};

// How long a snip waits for the user and the desktop before it counts as cancelled: far longer
// than any real pick takes, yet a service or program that never answers cannot hold the snip
// (and with it the hot key) for good.
constexpr std::chrono::milliseconds kSnipAnswerLimit = std::chrono::minutes(5);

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

// Whether `path` is a snip worth keeping: a readable file that decodes as an image. What a
// screenshot program or the portal hands back is not trusted to be one.
bool isSnipImage(const QString& path);

// Opens the desktop's own settings page for screenshot permissions where one is known (GNOME,
// KDE). False when none is known or it could not be started.
bool openScreenRecordingSettings();
// Whether this desktop has such a page and its settings program is installed.
bool canOpenScreenRecordingSettings();

} // namespace quillon::platform
