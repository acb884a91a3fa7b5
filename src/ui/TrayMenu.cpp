/*
 * Builds the application menu and puts it on a tray icon or, when there is no tray or no icon, in
 * the main window's menu bar. installApplicationMenu chooses the place and the quit-on-last-window
 * policy. createTrayIcon and addApplicationMenu both pass the menu to fillApplicationMenu, which
 * builds it with rebuild and hooks aboutToShow to build it again. Actions call into the Workspace,
 * which must outlive the menu, and into an openWorkspace callback that shows and raises the
 * window.
 */
#include "ui/TrayMenu.h"

#include "app/Localization.h"
#include "app/RecentLabel.h"
#include "app/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/ApplicationId.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSystemTrayIcon>

namespace quillon::ui {

namespace {

using app::localized;

// The application's icon from the desktop's icon theme, where the package installs it; a program
// run from its build finds only the copy among its resources. Null when neither is there.
QIcon applicationIcon()
{
    const QString id = platform::applicationId();
    const QIcon themed = QIcon::fromTheme(id);
    if (!themed.isNull()) return themed;
    const QString bundled = platform::resourcesFolder() + QStringLiteral("/icons/") + id + QStringLiteral(".svg");
    return QFileInfo::exists(bundled) ? QIcon(bundled) : QIcon();
}

void addSnip(QMenu& menu, app::Workspace& workspace, const QString& title, OCRTask task, OutputFormat format,
             const std::function<void()>& openWorkspace)
{
    // QPointer lets the action, and the coroutine after its await, notice a Workspace that has
    // been destroyed; the workspace may be gone by the time the snip finishes.
    QPointer<app::Workspace> target(&workspace);
    menu.addAction(localized(title), &menu, [target, task, format, openWorkspace] {
        if (!target) return;
        // The values are parameters of this captureless coroutine lambda, so they are copied into
        // the coroutine frame; captures would live in the temporary closure, which is destroyed
        // once the first suspension returns control here.
        [](QPointer<app::Workspace> target, OCRTask task, OutputFormat format, std::function<void()> open) -> QCoro::Task<> {
            co_await target->snipAndCopy(task, format);
            // Without permission the window's banner says what to do.
            if (target && target->screenRecordingDenied() && open) open();
        }(target, task, format, openWorkspace);
    });
}

void rebuild(QMenu& menu, app::Workspace& workspace, const std::function<void()>& openWorkspace)
{
    menu.clear();
    addSnip(menu, workspace, QStringLiteral("Snip Screen to Markdown"), OCRTask::document, OutputFormat::markdown, openWorkspace);
    addSnip(menu, workspace, QStringLiteral("Snip Formula to LaTeX"), OCRTask::formula, OutputFormat::latex, openWorkspace);
    if (workspace.clipboardHasImage()) {
        menu.addAction(localized(QStringLiteral("Recognize Clipboard Image")), &menu, [&workspace, openWorkspace] {
            workspace.pasteImage();
            if (openWorkspace) openWorkspace();
        });
    }
    if (!workspace.recentCopies().empty()) {
        menu.addSeparator();
        menu.addSection(localized(QStringLiteral("Recent")));
        for (const app::CopiedItem& item : workspace.recentCopies()) {
            // Labels are the user's own text: never localized, and no mnemonic ampersands.
            QString label = app::recentLabel(item.text);
            label.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // item is copied into the lambda, so the entry keeps the text it was built with even
            // if the recent list changes before the click.
            menu.addAction(label, &menu, [&workspace, item] { workspace.copyRecent(item); });
        }
    }
    menu.addSeparator();
    QAction* toggle = menu.addAction(localized(QStringLiteral("Global Snip Hotkey (⌃⇧⌘O)")));
    toggle->setCheckable(true);
    toggle->setChecked(workspace.globalHotKeyEnabled());
    // toggled carries the new checked state, and each rebuild reads the state back from the
    // workspace.
    QObject::connect(toggle, &QAction::toggled, &menu, [&workspace](bool on) { workspace.setGlobalHotKeyEnabled(on); });
    menu.addSeparator();
    menu.addAction(localized(QStringLiteral("Open Workspace")), &menu, [openWorkspace] {
        if (openWorkspace) openWorkspace();
    });
    menu.addSeparator();
    QAction* quit = menu.addAction(localized(QStringLiteral("Quit Quillon")), &menu, [] { QCoreApplication::quit(); });
    // ApplicationShortcut lets Ctrl+Q fire while any application window is active, not only while
    // this menu is.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
}

} // namespace

void fillApplicationMenu(QMenu& menu, app::Workspace& workspace, std::function<void()> openWorkspace)
{
    rebuild(menu, workspace, openWorkspace);
    // Rebuilt on every opening, so the clipboard entry and the recent copies are current.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, &workspace, openWorkspace] { rebuild(menu, workspace, openWorkspace); });
}

QSystemTrayIcon* createTrayIcon(app::Workspace& workspace, std::function<void()> openWorkspace, QObject* parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    // The tray shows no entry without an icon; the menu then belongs in the menu bar instead.
    const QIcon icon = applicationIcon();
    if (icon.isNull()) return nullptr;
    auto* tray = new QSystemTrayIcon(icon, parent);
    tray->setToolTip(QStringLiteral("Quillon"));
    auto* menu = new QMenu();
    // The menu has no QObject parent; it is deleted once the tray icon is destroyed, so it lives
    // exactly as long as the tray.
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    fillApplicationMenu(*menu, workspace, openWorkspace);
    tray->setContextMenu(menu);
    QObject::connect(tray, &QSystemTrayIcon::activated, tray, [openWorkspace](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the window; a context click shows the menu instead, and double
        // or middle clicks do nothing here.
        if (reason == QSystemTrayIcon::Trigger && openWorkspace) openWorkspace();
    });
    return tray;
}

QMenu* addApplicationMenu(QMenuBar& bar, app::Workspace& workspace, std::function<void()> openWorkspace)
{
    QMenu* menu = bar.addMenu(QStringLiteral("Quillon"));
    fillApplicationMenu(*menu, workspace, std::move(openWorkspace));
    return menu;
}

QSystemTrayIcon* installApplicationMenu(QMainWindow& window, app::Workspace& workspace)
{
    // Both the tray and the menu actions store this callback, so QPointer makes it do nothing once
    // the window is gone.
    QPointer<QMainWindow> target(&window);
    auto open = [target] {
        if (!target) return;
        target->show();
        target->raise();
        target->activateWindow();
    };
    QSystemTrayIcon* tray = createTrayIcon(workspace, open, &window);
    if (tray) {
        tray->show();
        // With the menu in the tray, closing the window only hides it, and quitting goes through
        // the menu's Quit entry.
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        addApplicationMenu(*window.menuBar(), workspace, open);
        QApplication::setQuitOnLastWindowClosed(true);
    }
    return tray;
}

} // namespace quillon::ui
