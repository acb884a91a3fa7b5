#include "ui/Application.h"

#include "app/CaptureImport.h"
#include "app/InstanceService.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"
#include "app/Workspace.h"
#include "platform/ApplicationId.h"
#include "platform/ColorScheme.h"
#include "platform/DesktopNotification.h"
#include "platform/GlobalHotKey.h"
#include "platform/ScreenGrabberLoader.h"
#include "ui/ColorScheme.h"
#include "ui/MainWindow.h"
#include "ui/ToolkitLanguage.h"
#include "ui/TrayMenu.h"
#include "ui/WorkspaceCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>

namespace quillon::ui {

namespace {

// Hands the request to a running Quillon over a connection of its own, so the application
// started afterwards gets a fresh session connection.
app::ForwardResult forward(const app::InstanceRequest& request, int argc, char** argv)
{
    const QString name = QStringLiteral("quillon-forward");
    app::ForwardResult result = app::ForwardResult::noBus;
    {
        QCoreApplication probe(argc, argv);
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            result = app::forwardToRunningInstance(request, bus);
        }
        QDBusConnection::disconnectFromBus(name);
    }
    return result;
}

// Runs `work` once, when the window has drawn its first frame; when the window is not shown by
// then, once the event loop has started. Widgets draw while their window's expose event is
// handled, so a call queued from the filter runs after the frame is on screen.
class AfterFirstFrame final : public QObject {
public:
    AfterFirstFrame(QWidget& window, std::function<void()> work)
        : QObject(&window)
        , m_window(window)
        , m_work(std::move(work))
    {
        window.installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (!m_window.isVisible()) run();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { run(); });
        return false;
    }

private:
    void run()
    {
        if (!m_work) return;
        m_window.removeEventFilter(this);
        std::exchange(m_work, {})();
    }

    QWidget& m_window;
    std::function<void()> m_work;
};

// Whether an argument names a file to open: a path or URL, a name with an extension, or a file
// that is there; never an option.
bool readsAsFile(const QString& argument)
{
    if (argument.startsWith(QLatin1Char('-'))) return false;
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    return url.isLocalFile() || path.contains(QLatin1Char('/')) || !QFileInfo(path).suffix().isEmpty()
        || QFileInfo::exists(path);
}

// Leaves out of the request the files that cannot be opened, naming each on standard error with
// the reason, so the others still open. Returns how many were left out.
int leaveOutUnopenable(app::InstanceRequest& request, const QStringList& args)
{
    QStringList openable;
    int left = 0;
    for (qsizetype i = 0; i < request.files.size(); ++i) {
        const QString& file = request.files.at(i);
        if (const std::optional<QString> reason = app::unopenableReason(file)) {
            app::printError(QStringLiteral("%1: %2").arg(args.value(i, file), *reason));
            ++left;
        } else {
            openable << file;
        }
    }
    request.files = openable;
    return left;
}

} // namespace

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool isDesktopStart(const QStringList& args)
{
    if (args.isEmpty() || args.first() == QLatin1String("snip")) return true;
    return std::all_of(args.begin(), args.end(), readsAsFile);
}

int runDesktop(const QStringList& args, int argc, char** argv)
{
    const auto parsed = app::parseInstanceRequest(args, QDir::currentPath());
    if (const auto* error = std::get_if<QString>(&parsed)) {
        app::printError(*error);
        return 2;
    }
    app::InstanceRequest request = std::get<app::InstanceRequest>(parsed);
    // What cannot be opened is named and left out; the run then ends with 1 (2 when nothing is left).
    int unopened = 0;
    if (request.kind == app::InstanceRequest::Kind::open) {
        unopened = leaveOutUnopenable(request, args);
        if (request.files.isEmpty()) return 2;
    }
    const int status = unopened ? 1 : 0;
    const app::ForwardResult forwarded = forward(request, argc, argv);
    if (forwarded == app::ForwardResult::delivered) return status;
    if (forwarded == app::ForwardResult::noBus && request.kind == app::InstanceRequest::Kind::snip) {
        app::printError(app::localized(
            QStringLiteral("no session bus; 'quillon snip' needs a desktop session (DBUS_SESSION_BUS_ADDRESS)")));
        return 1;
    }

    if (!hasDisplay()) {
        // Without a display Qt would abort with its own message; say what still works instead.
        app::printError(app::localized(
            QStringLiteral("no display to open the window on; try `quillon recognize examples/quarterly-report.pdf`")));
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(platform::applicationId());
    applyInterfaceLanguage();
    platform::ColorScheme scheme;
    const auto follow = [](bool dark) { applyAppearance(dark ? Appearance::dark : Appearance::light); };
    follow(scheme.isDark());
    QObject::connect(&scheme, &platform::ColorScheme::darkChanged, &application, follow);

    // The first frame shows the sample page from memory; its file is written after it.
    app::Workspace workspace(true, {}, nullptr, app::Workspace::SamplePage::hold);
    // The desktop's ways to snip the screen and to answer the global hot key.
    workspace.setScreenGrabber(platform::loadScreenGrabber());
    workspace.setGlobalHotKey(&platform::sharedGlobalHotKey());
    MainWindow window(workspace);
    const auto raise = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    addWorkspaceCommands(window, workspace);
    const bool tray = installApplicationMenu(window, workspace) != nullptr;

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
    new AfterFirstFrame(window, [&workspace] { workspace.writeHeldSamplePage(); });
    const int closed = application.exec();
    return closed != 0 ? closed : status;
}

} // namespace quillon::ui
