// Process entry: the demonstration flags first, then the terminal commands, else the window.

#include "app/Commands.h"
#include "demo/DemoRenderer.h"
#include "platform/TerminationSignals.h"
#include "ui/Application.h"
#include "platform/FileName.h"

// Desktop start.
#include "app/InstanceService.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "platform/ApplicationId.h"
#include "platform/ColorScheme.h"
#include "platform/DesktopNotification.h"
#include "ui/ColorScheme.h"
#include "ui/MainWindow.h"
#include "ui/TrayMenu.h"
#include "ui/WorkspaceCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <variant>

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

// ---- Desktop start: one instance per session, hand-over to a running one, tray and menus ----

bool isDesktopStart(const QStringList& args)
{
    if (args.isEmpty() || args.first() == QLatin1String("snip")) return true;
    // Files to open; a word that names no file stays an unknown command.
    for (const QString& argument : args) {
        if (argument.startsWith(QLatin1Char('-'))) return false;
        const QUrl url(argument);
        if (!QFileInfo::exists(url.isLocalFile() ? url.toLocalFile() : argument)) return false;
    }
    return true;
}

// Hands the request to a running Quillon over a connection of its own, so the application
// started afterwards gets a fresh session connection.
quillon::app::ForwardResult forward(const quillon::app::InstanceRequest& request, int argc, char** argv)
{
    using namespace quillon::app;
    const QString name = QStringLiteral("quillon-forward");
    ForwardResult result = ForwardResult::noBus;
    {
        QCoreApplication probe(argc, argv);
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            result = forwardToRunningInstance(request, bus);
        }
        QDBusConnection::disconnectFromBus(name);
    }
    return result;
}

int runDesktop(const QStringList& args, int argc, char** argv)
{
    using namespace quillon;
    const auto parsed = app::parseInstanceRequest(args, QDir::currentPath());
    if (const auto* error = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "quillon: %s\n", error->toLocal8Bit().constData());
        return 2;
    }
    const app::InstanceRequest request = std::get<app::InstanceRequest>(parsed);
    const app::ForwardResult forwarded = forward(request, argc, argv);
    if (forwarded == app::ForwardResult::delivered) return 0;
    if (forwarded == app::ForwardResult::noBus && request.kind == app::InstanceRequest::Kind::snip) {
        std::fputs("quillon: no session bus; 'quillon snip' needs a desktop session (DBUS_SESSION_BUS_ADDRESS)\n", stderr);
        return 1;
    }

    if (!ui::hasDisplay()) {
        // Without a display Qt would abort with its own message; say what still works instead.
        std::fputs("quillon: no display to open the window on; "
                   "try `quillon recognize examples/quarterly-report.pdf`\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(platform::applicationId());
    platform::ColorScheme scheme;
    ui::applyColorScheme(application, scheme.isDark());
    QObject::connect(&scheme, &platform::ColorScheme::darkChanged, &application,
                     [&application](bool dark) { ui::applyColorScheme(application, dark); });

    app::Workspace workspace(true);
    ui::MainWindow window(workspace);
    const auto raise = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    ui::addWorkspaceCommands(window, workspace);
    const bool tray = ui::installApplicationMenu(window, workspace) != nullptr;

    app::InstanceService service(workspace);
    service.setRaiseWindow(raise);
    // Without a tray nothing else would say that a snip from the desktop's shortcut was copied.
    if (!tray) {
        service.setCopyConfirmation([](const QString& label) {
            platform::showDesktopNotification(QStringLiteral("Quillon"), app::copyConfirmationText(label));
        });
    }
    service.claim();
    // A snip started from a shortcut shows no window unless it needs one.
    if (request.kind != app::InstanceRequest::Kind::snip) raise();
    QTimer::singleShot(0, &service, [&service, request] { service.handle(request); });
    return application.exec();
}

// ---- end of desktop start ----

} // namespace

int main(int argc, char** argv)
{
    // Before anything starts a worker: ending the program from outside must end its workers.
    quillon::platform::handleTerminationSignals();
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
    if (command == QLatin1String("library")) return runLibraryCommand(rest);
    if (command == QLatin1String("math")) return runMathCommand(rest);
    if (command == QLatin1String("engine")) return runEngineCommand(rest);
    if (command == QLatin1String("recognize")) return runRecognizeCommand(rest);

    if (isDesktopStart(args)) return runDesktop(args, argc, argv);

    if (command == QLatin1String("--version") || command == QLatin1String("-V")) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return 0;
    }
    const bool asked = command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help");
    const QByteArray text = helpText().toUtf8();
    std::fputs(text.constData(), asked ? stdout : stderr);
    if (!asked) std::fprintf(stderr, "quillon: unknown command '%s'\n", command.toLocal8Bit().constData());
    return asked ? 0 : 2;
}
