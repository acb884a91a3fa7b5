#include "ui/Application.h"

#include "app/InstanceService.h"
#include "app/Localization.h"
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

#include <cstdio>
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

} // namespace

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool isDesktopStart(const QStringList& args)
{
    if (args.isEmpty() || args.first() == QLatin1String("snip")) return true;
    for (const QString& argument : args) {
        if (argument.startsWith(QLatin1Char('-'))) return false;
        const QUrl url(argument);
        if (!QFileInfo::exists(url.isLocalFile() ? url.toLocalFile() : argument)) return false;
    }
    return true;
}

std::optional<QString> missingFileArgument(const QStringList& args)
{
    std::optional<QString> missing;
    for (const QString& argument : args) {
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        const bool readsAsFile = !argument.startsWith(QLatin1Char('-'))
            && (url.isLocalFile() || path.contains(QLatin1Char('/')) || !QFileInfo(path).suffix().isEmpty());
        if (!readsAsFile) return std::nullopt;
        if (!missing && !QFileInfo::exists(path)) missing = argument;
    }
    return missing;
}

int runDesktop(const QStringList& args, int argc, char** argv)
{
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

    if (!hasDisplay()) {
        // Without a display Qt would abort with its own message; say what still works instead.
        std::fputs("quillon: no display to open the window on; "
                   "try `quillon recognize examples/quarterly-report.pdf`\n",
                   stderr);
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
    return application.exec();
}

} // namespace quillon::ui
