/*
 * Takes an interactive region snip by running the first usable screenshot program from a fixed
 * preference list. findInstalled checks each tool's display requirement and resolves the program
 * and its optional region picker on PATH. snip then creates the target file, runs the picker if
 * there is one, and fills the printed region and the file path into the argument template. It
 * sends the program's output either into that file or nowhere, and keeps the file only when
 * isSnipImage accepts it. Each child process is bounded by the answer limit through
 * finishedWithin, and each cancelled outcome after the file exists removes it.
 */
#include "platform/ScreenGrabberTool.h"

#include <QCoro/QCoroProcess>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace quillon::platform {

namespace {

const QString kPathArgument = QStringLiteral("{path}");
const QString kRegionArgument = QStringLiteral("{region}");

// Any asks nothing of the session; x11 and wayland count only when their variable is set and
// non-empty, so a session with both set qualifies for either.
bool sessionHas(ScreenTool::Display display)
{
    switch (display) {
    case ScreenTool::Display::any:
        return true;
    case ScreenTool::Display::x11:
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    case ScreenTool::Display::wayland:
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    }
    // Reached only for a value outside the three listed enumerators.
    return false;
}

// Only whole arguments equal to a placeholder are replaced, so "-g", "{region}", "{path}" with
// region "10,20 30x40" becomes "-g", "10,20 30x40", path; a placeholder inside a longer argument
// stays literal.
QStringList filledArguments(const QStringList& arguments, const QString& path, const QString& region)
{
    QStringList filled;
    filled.reserve(arguments.size());
    for (const QString& argument : arguments) {
        if (argument == kPathArgument)
            filled << path;
        else if (argument == kRegionArgument)
            filled << region;
        else
            filled << argument;
    }
    return filled;
}

SnipResult cancelledRemoving(const QString& path)
{
    QFile::remove(path);
    return {SnipOutcome::cancelled, {}};
}

// Waits for a started program to end; one still running after `limit` is killed. Whether it
// ended by itself.
QCoro::Task<bool> finishedWithin(QProcess& process, std::chrono::milliseconds limit)
{
    bool overran = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The timer lives in this coroutine's frame and is destroyed on return, so the captured
    // references outlive every timeout it can fire.
    QObject::connect(&deadline, &QTimer::timeout, &process, [&overran, &process] {
        overran = true;
        process.kill();
    });
    deadline.start(limit);
    // A quick program may have ended while it was being started.
    if (process.state() != QProcess::NotRunning) co_await qCoro(process).waitForFinished(-1);
    // A kill also ends the wait, so overran alone tells a killed program from one that ended by
    // itself.
    co_return !overran;
}

} // namespace

const std::vector<ScreenTool>& ScreenGrabberTool::knownTools()
{
    using Output = ScreenTool::Output;
    using Display = ScreenTool::Display;
    // Built once on first use; findInstalled takes the first usable entry, so order is preference.
    static const std::vector<ScreenTool> tools = {
        {QStringLiteral("gnome-screenshot"), {QStringLiteral("-a"), QStringLiteral("-f"), kPathArgument}, Output::file, Display::any, {}},
        {QStringLiteral("spectacle"),
         {QStringLiteral("-b"), QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral("-o"), kPathArgument},
         Output::file,
         Display::any,
         {}},
        {QStringLiteral("flameshot"), {QStringLiteral("gui"), QStringLiteral("-r")}, Output::standardOutput, Display::any, {}},
        {QStringLiteral("grim"), {QStringLiteral("-g"), kRegionArgument, kPathArgument}, Output::file, Display::wayland, QStringLiteral("slurp")},
        {QStringLiteral("maim"), {QStringLiteral("-s"), kPathArgument}, Output::file, Display::x11, {}},
    };
    return tools;
}

std::unique_ptr<ScreenGrabberTool> ScreenGrabberTool::findInstalled(std::chrono::milliseconds answerLimit)
{
    for (const ScreenTool& tool : knownTools()) {
        if (!sessionHas(tool.display)) continue;
        const QString program = QStandardPaths::findExecutable(tool.program);
        if (program.isEmpty()) continue;
        QString picker;
        if (!tool.regionPicker.isEmpty()) {
            picker = QStandardPaths::findExecutable(tool.regionPicker);
            // A tool whose picker is missing is skipped, and the next tool is tried.
            if (picker.isEmpty()) continue;
        }
        return std::make_unique<ScreenGrabberTool>(tool, program, picker, answerLimit);
    }
    // Null when no known tool suits this session and is installed.
    return nullptr;
}

ScreenGrabberTool::ScreenGrabberTool(ScreenTool tool, QString programPath, QString pickerPath, std::chrono::milliseconds answerLimit)
    : m_tool(std::move(tool))
    , m_programPath(std::move(programPath))
    , m_pickerPath(std::move(pickerPath))
    , m_answerLimit(answerLimit)
{
}

QCoro::Task<QString> ScreenGrabberTool::pickRegion()
{
    QProcess picker;
    picker.setStandardInputFile(QProcess::nullDevice());
    picker.setProcessChannelMode(QProcess::SeparateChannels);
    picker.setStandardErrorFile(QProcess::nullDevice());
    // A picker that cannot start yields an empty region, which snip treats as a cancel.
    if (!co_await qCoro(picker).start(m_pickerPath, {}, QIODevice::ReadOnly)) co_return QString();
    if (!co_await finishedWithin(picker, m_answerLimit)) co_return QString();
    // A picker that was cancelled exits with a failure and prints nothing usable.
    if (picker.exitStatus() != QProcess::NormalExit || picker.exitCode() != 0) co_return QString();
    // Trimming drops the trailing newline so the region passes as one argument.
    co_return QString::fromLocal8Bit(picker.readAllStandardOutput()).trimmed();
}

QCoro::Task<SnipResult> ScreenGrabberTool::snip()
{
    const QString path = createSnipFile();
    // No file was created, so there is nothing to remove.
    if (path.isEmpty()) co_return SnipResult{SnipOutcome::cancelled, {}};

    QString region;
    if (!m_pickerPath.isEmpty()) {
        region = co_await pickRegion();
        if (region.isEmpty()) co_return cancelledRemoving(path);
    }

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Tools without a path argument have their standard output written into the file, truncating
    // it first.
    if (m_tool.output == ScreenTool::Output::standardOutput)
        process.setStandardOutputFile(path, QIODevice::Truncate);
    else
        process.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments = filledArguments(m_tool.arguments, path, region);
    // A program that fails to start is not treated as a cancel here; the image check below
    // decides.
    if (co_await qCoro(process).start(m_programPath, arguments, QIODevice::ReadOnly)) {
        if (!co_await finishedWithin(process, m_answerLimit)) co_return cancelledRemoving(path);
    }

    // The file we created is there either way; only a picture in it means the user took a snip
    // (a program that fails may still print its complaint where the picture would go).
    if (!isSnipImage(path)) co_return cancelledRemoving(path);
    co_return SnipResult{SnipOutcome::saved, path};
}

} // namespace quillon::platform
