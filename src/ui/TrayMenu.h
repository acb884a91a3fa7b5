#pragma once
// The application's own menu: in the tray icon where the desktop has a tray, else in the main
// window's menu bar.

#include <QString>

#include <functional>

class QMainWindow;
class QMenu;
class QMenuBar;
class QObject;
class QSystemTrayIcon;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

// Fills a menu with the snip entries, "Recognize Clipboard Image" (only while the clipboard
// holds an image), the recent copies, the hot-key toggle, "Open Workspace" and "Quit Quillon".
// The entries are built again each time the menu is about to show. openWorkspace brings up the
// main window.
void fillApplicationMenu(QMenu& menu, app::Workspace& workspace, std::function<void()> openWorkspace);

// With a tray: an icon whose menu is the application menu; the caller keeps it and shows it.
// Without one: none, and the same entries go to the window's menu bar (addApplicationMenu).
QSystemTrayIcon* createTrayIcon(app::Workspace& workspace, std::function<void()> openWorkspace, QObject* parent);

// Adds the application menu, titled "Quillon", to a window's menu bar.
QMenu* addApplicationMenu(QMenuBar& bar, app::Workspace& workspace, std::function<void()> openWorkspace);

// Installs the menu where this desktop shows it: the tray when there is one (closing the
// window then keeps the application running), else the window's menu bar (closing the window
// quits). Returns the tray icon, or none.
QSystemTrayIcon* installApplicationMenu(QMainWindow& window, app::Workspace& workspace);

} // namespace quillon::ui
