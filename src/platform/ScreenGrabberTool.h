#pragma once
// Screen snips through an installed screenshot program that writes a PNG file.

#include "platform/ScreenGrabber.h"

#include <QStringList>

namespace quillon::platform {

// How one screenshot program is asked for an interactive region snip.
struct ScreenTool {
    enum class Output { file, standardOutput };
    enum class Display { any, x11, wayland };

    QString program;
    // "{path}" stands for the PNG file, "{region}" for what the region picker printed.
    QStringList arguments;
    Output output = Output::file;
    Display display = Display::any;
    // A program run first that lets the user pick the region and prints it; empty for none.
    QString regionPicker;
};

// Runs the first installed screenshot program in interactive region mode. Its exit status is
// not looked at: a snip is saved when the program has written an image. A program (or region
// picker) still running after the answer limit is killed and the snip counts as cancelled.
class ScreenGrabberTool final : public ScreenGrabber {
public:
    // The programs tried, in order of preference.
    static const std::vector<ScreenTool>& knownTools();

    // The first known tool installed on PATH that works with this session's display server.
    static std::unique_ptr<ScreenGrabberTool> findInstalled(std::chrono::milliseconds answerLimit = kSnipAnswerLimit);

    // `programPath` and `pickerPath` are the resolved executables of `tool`.
    ScreenGrabberTool(ScreenTool tool, QString programPath, QString pickerPath,
                      std::chrono::milliseconds answerLimit = kSnipAnswerLimit);

    QCoro::Task<SnipResult> snip() override;

private:
    QCoro::Task<QString> pickRegion();

    ScreenTool m_tool;
    QString m_programPath;
    QString m_pickerPath;
    std::chrono::milliseconds m_answerLimit;
};

} // namespace quillon::platform
