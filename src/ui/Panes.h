#pragma once
// The two panes of the main window's split view, made by the parts that own them.

#include <QWidget>

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

// The selected capture's image (minimum width 320).
QWidget* makeSourcePane(app::Workspace& workspace, QWidget* parent);
// The recognized result, formatted or as text (minimum width 380).
QWidget* makeOutputPane(app::Workspace& workspace, QWidget* parent);

} // namespace quillon::ui
