#pragma once
// The main window's File and Edit commands: snips and files, and the clipboard commands that
// act on the focused text control or, when it has nothing to act on, on the workspace.

class QMainWindow;
class QMenuBar;
class QWidget;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

enum class EditCommand { cut, copy, paste, selectAll, undo };

// Runs an Edit command for the widget that has the keyboard focus (none is fine):
// cut and select-all go to the focused control; copy copies the control's selection when it has
// one, else the current result as Markdown; paste pastes text into an editable control when the
// clipboard holds text, else imports the clipboard's image or files, and only when there are
// none passes the paste on to the control; undo undoes the focused control's last edit when it
// has one, else brings back the captures removed last.
void runEditCommand(EditCommand command, app::Workspace& workspace, QWidget* focused);

// Adds File ("Screen Snip" Ctrl+Shift+O, "Open File…" Ctrl+O) and Edit ("Cut", "Copy", "Paste",
// "Select All") menus to the window's menu bar. The Edit commands act on the focus at the
// moment they run. The Edit menu also has "Copy Table as TSV" and "Copy Formula as MathML",
// enabled while the current result has a table or is one sound formula.
void addWorkspaceCommands(QMainWindow& window, app::Workspace& workspace);

} // namespace quillon::ui
