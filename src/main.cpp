// Process entry: the demonstration flags first, then the terminal commands, else the window.

#include "app/Commands.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"
#include "demo/DemoRenderer.h"
#include "platform/AppPaths.h"
#include "platform/FileName.h"
#include "platform/TerminationSignals.h"
#include "ui/Application.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// The argument that follows `flag`, when the flag occurs and is not the last argument.
std::optional<QString> flagArgument(const QStringList& args, const QString& flag)
{
    const qsizetype at = args.indexOf(flag);
    if (at < 0 || at + 1 >= args.size()) return std::nullopt;
    return args.at(at + 1);
}

bool isDemonstrationFlag(const QString& argument)
{
    return argument == QLatin1String("--snapshot-dir") || argument == QLatin1String("--record-clip");
}

// Arguments are mostly file names: bytes that are not UTF-8 are kept, so such a file can be
// opened like any other (plain UTF-8 decoding would turn them into U+FFFD for good).
QStringList argumentList(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << quillon::platform::decodeFileName(QByteArray(argv[i]));
    return args;
}

// The terminal commands print their own results; Qt's chatter about the session (a missing
// runtime folder, font lookups) is not for the user.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (qEnvironmentVariableIsSet("QUILLON_DEBUG") || type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything starts a worker: ending the program from outside must end its workers.
    quillon::platform::handleTerminationSignals();
    // A run killed outright (SIGKILL, a power cut) could not remove its private temporary folder
    // with the pages in it; the next start does.
    quillon::platform::removeStaleTemporaryFolders();
    QStringList args = argumentList(argc, argv);
    qInstallMessageHandler(quietMessages);

    // The demonstration modes come first so no command can shadow them.
    if (auto dir = flagArgument(args, QStringLiteral("--snapshot-dir")))
        quillon::demo::runSnapshotRenderer(*dir, argc, argv);
    if (auto dir = flagArgument(args, QStringLiteral("--record-clip")))
        quillon::demo::runClipRecorder(*dir, argc, argv);
    // A demonstration flag without its value is ignored: what is left starts as if it were absent.
    if (!args.isEmpty() && isDemonstrationFlag(args.last())) args.removeLast();

    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    using namespace quillon::app;
    // A command that runs out of memory (a limit on the process, a huge library) says so and ends
    // with a failure, rather than with the C++ runtime's abort.
    try {
        if (command == QLatin1String("library")) return runLibraryCommand(rest);
        if (command == QLatin1String("math")) return runMathCommand(rest);
        if (command == QLatin1String("engine")) return runEngineCommand(rest);
        if (command == QLatin1String("recognize")) return runRecognizeCommand(rest);
    } catch (...) {
        printError(failureText(std::current_exception()));
        return 1;
    }

    if (quillon::ui::isDesktopStart(args)) return quillon::ui::runDesktop(args, argc, argv);

    if (command == QLatin1String("--version") || command == QLatin1String("-V")) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return 0;
    }
    const bool asked = command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help");
    const QByteArray text = helpText().toUtf8();
    std::fputs(text.constData(), asked ? stdout : stderr);
    if (!asked) printError(localized(QStringLiteral("unknown command '%1'")).arg(command));
    return asked ? 0 : 2;
}
