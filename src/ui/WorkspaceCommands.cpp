/*
 * Builds the main window's File and Edit menus and routes the Edit commands. runEditCommand first
 * probes the focused QLineEdit, QTextEdit or QPlainTextEdit with hasSelection, isEditableText and
 * canUndoIn, and otherwise falls back to a Workspace action. Each action reads the focus widget
 * when it is triggered. Lambdas capture the window and workspace by reference, so both must
 * outlive the menu bar.
 */
#include "ui/WorkspaceCommands.h"

#include "app/ClipboardForms.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "output/FormatConversion.h"
#include "ui/CaptureSearchField.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace quillon::ui {

namespace {

using app::localized;

// The control's own cut, copy, paste or selectAll slot, when it has one.
void sendToFocused(QWidget* focused, const char* slot)
{
    // invokeMethod calls the slot by name on any QObject; when the widget has no such slot it
    // returns false and nothing happens.
    if (focused) QMetaObject::invokeMethod(focused, slot);
}

bool hasSelection(const QWidget* widget)
{
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->hasSelectedText();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return text->textCursor().hasSelection();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->textCursor().hasSelection();
    // Any other widget counts as having no selection, so Copy falls back to the workspace.
    return false;
}

bool isEditableText(const QWidget* widget)
{
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return false;
}

bool isReadOnlyText(const QWidget* widget)
{
    const bool text = qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
    // Non-text widgets are neither editable nor read-only, so sendEditToFocused still passes cut
    // and paste to them.
    return text && !isEditableText(widget);
}

// Cut and paste change the text; called directly, the controls' slots would do it even where
// the user cannot type.
void sendEditToFocused(QWidget* focused, const char* slot)
{
    if (!isReadOnlyText(focused)) sendToFocused(focused, slot);
}

bool canUndoIn(const QWidget* widget)
{
    // A read-only control may still hold undo history; the isReadOnly check sends Undo to the
    // workspace instead of editing it.
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly() && line->isUndoAvailable();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly() && text->document()->isUndoAvailable();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly() && plain->document()->isUndoAvailable();
    return false;
}

bool clipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The current result copied in a form for other programs: its table as tab-separated values for
// spreadsheets, its formula as MathML for equation editors. Each is offered only when it exists.
void addCopyFormCommands(QMenu& edit, QWidget& window, app::Workspace& workspace)
{
    edit.addSeparator();
    QAction* table = edit.addAction(localized(QStringLiteral("Copy Table as TSV")), &window, [&workspace] { workspace.copyTableAsTSV(); });
    QAction* formula =
        edit.addAction(localized(QStringLiteral("Copy Formula as MathML")), &window, [&workspace] { workspace.copyFormulaAsMathML(); });
    // The enabled states are worked out once now and again whenever the current recognition
    // changes.
    auto update = [&workspace, table, formula] {
        const auto& recognition = workspace.currentRecognition();
        table->setEnabled(recognition && output::largestTable(recognition->blocks));
        formula->setEnabled(recognition && !app::formulaContent(*recognition).plainText.isEmpty());
    };
    // The table action is the connection's context, so the connection ends when the Edit menu that
    // owns both actions destroys it.
    QObject::connect(&workspace, &app::Workspace::currentRecognitionChanged, table, update);
    update();
}

// Find… takes the keyboard to the search field above the strip, showing the strip first.
void addFindCommand(QMenu& edit, QMainWindow& window, app::Workspace& workspace)
{
    edit.addSeparator();
    QAction* find = edit.addAction(localized(QStringLiteral("Find…")), &window, [&window, &workspace] {
        workspace.setShowStrip(true);
        // The strip may come on screen only once the window has laid it out again.
        QTimer::singleShot(0, &window, [&window] {
            // findChild gives the first CaptureSearchField under the window, or null, in which
            // case the command only shows the strip.
            if (auto* field = window.findChild<CaptureSearchField*>()) field->focusForTyping();
        });
    });
    find->setShortcut(QKeySequence::Find);
}

} // namespace

void runEditCommand(EditCommand command, app::Workspace& workspace, QWidget* focused)
{
    switch (command) {
    case EditCommand::cut: sendEditToFocused(focused, "cut"); return;
    case EditCommand::selectAll: sendToFocused(focused, "selectAll"); return;
    case EditCommand::copy:
        // Example: with text selected in a line edit, Copy copies that text; with no selection, or
        // with focus on a non-text widget, the current result is copied as Markdown.
        if (hasSelection(focused)) sendToFocused(focused, "copy");
        else workspace.copyCurrent(OutputFormat::markdown);
        return;
    case EditCommand::paste:
        if (isEditableText(focused) && clipboardHasText()) sendToFocused(focused, "paste");
        else if (!workspace.pasteImage()) sendEditToFocused(focused, "paste");
        return;
    case EditCommand::undo:
        if (canUndoIn(focused)) sendToFocused(focused, "undo");
        else workspace.undoRemoval();
        return;
    }
}

void addWorkspaceCommands(QMainWindow& window, app::Workspace& workspace)
{
    QMenuBar* bar = window.menuBar();
    QMenu* file = bar->addMenu(localized(QStringLiteral("&File")));
    QAction* snip = file->addAction(localized(QStringLiteral("Screen Snip")), &window, [&workspace] { workspace.screenSnip(); });
    snip->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    QAction* open = file->addAction(localized(QStringLiteral("Open File…")), &window, [&workspace] { workspace.openFiles(); });
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));

    QMenu* edit = bar->addMenu(localized(QStringLiteral("&Edit")));
    struct Entry {
        const char* title;
        QKeySequence::StandardKey key;
        EditCommand command;
    };
    const Entry entries[] = {
        {"Undo", QKeySequence::Undo, EditCommand::undo},
        {"Cut", QKeySequence::Cut, EditCommand::cut},
        {"Copy", QKeySequence::Copy, EditCommand::copy},
        {"Paste", QKeySequence::Paste, EditCommand::paste},
        {"Select All", QKeySequence::SelectAll, EditCommand::selectAll},
    };
    for (const Entry& entry : entries) {
        // The command is captured by value, and the focus is read when the action runs, not when
        // the menu is built.
        QAction* action = edit->addAction(localized(QString::fromLatin1(entry.title)), &window, [&workspace, command = entry.command] {
            runEditCommand(command, workspace, QApplication::focusWidget());
        });
        // Standard keys take each platform's own bindings.
        action->setShortcut(entry.key);
    }
    addCopyFormCommands(*edit, window, workspace);
    addFindCommand(*edit, window, workspace);
}

} // namespace quillon::ui
