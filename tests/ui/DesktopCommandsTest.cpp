// The application menu, the Edit commands' focus rules, recent-copy labels and the hot-key
// toggle, with real widgets, the application's clipboard and a real key grab on a virtual X server.
#include "app/RecentLabel.h"
#include "app/Workspace.h"
#include "platform/GlobalHotKeyX11.h"
#include "platform/Preferences.h"
#include "ui/TrayMenu.h"
#include "ui/WorkspaceCommands.h"

#include "StandInProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace quillon;

namespace {

TEST(RecentLabel, FirstNonBlankLineTrimmedAndCutAfter42Characters)
{
    const QString s42(42, QLatin1Char('a'));
    const QString s43 = s42 + QLatin1Char('b');
    // The cases cover: exactly 42 characters kept; 43 cut to 42 plus an ellipsis; blank lines
    // skipped and the line trimmed; CRLF; the Unicode line separator; whitespace only; null; and
    // counting by user-visible characters.
    const struct {
        QString text;
        QString label;
    } cases[] = {
        {s42, s42},
        {s43, s42 + QChar(0x2026)},
        {QStringLiteral("\n  \n\t\n  Heading  \nsecond"), QStringLiteral("Heading")},
        {QStringLiteral("\r\n\r\nx = 1"), QStringLiteral("x = 1")},
        {QStringLiteral("\u2028line"), QStringLiteral("line")},
        {QStringLiteral(" \t "), QStringLiteral("")},
        {QString(), QString()},
        // 42 accented letters written as letter plus combining accent: 84 code units, 42 characters.
        {QString(QStringLiteral("e\u0301")).repeated(42), QString(QStringLiteral("e\u0301")).repeated(42)},
        {QString(QStringLiteral("e\u0301")).repeated(43), QString(QStringLiteral("e\u0301")).repeated(42) + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(app::recentLabel(c.text), c.label);
    }
}

class DesktopCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before the tests point XDG_CONFIG_HOME at it.
        ASSERT_TRUE(m_config.isValid());
        // Settings written during a test land in this temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("QUILLON_SCREEN_GRABBER", "null");
    }

    QStringList menuTexts(QMenu& menu)
    {
        QStringList texts;
        // Emitting aboutToShow by hand makes the menu refresh its entries, which depend on the
        // clipboard and on recent copies, just as opening it would.
        Q_EMIT menu.aboutToShow();
        // Separators have empty text and are recorded as "-", so positions still line up with
        // menu.actions().
        for (QAction* action : menu.actions()) texts << (action->text().isEmpty() ? QStringLiteral("-") : action->text());
        return texts;
    }

    QTemporaryDir m_config;
};

TEST_F(DesktopCommandsTest, ClipboardEntryShowsOnlyWhileTheClipboardHoldsAnImage)
{
    // A workspace built with false; the hot-key tests below show that a false argument keeps it
    // from registering a hot key.
    app::Workspace workspace(false);
    QMenu menu;
    ui::fillApplicationMenu(menu, workspace, {});
    const QString entry = QStringLiteral("Recognize Clipboard Image");

    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    EXPECT_FALSE(menuTexts(menu).contains(entry));
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    EXPECT_TRUE(menuTexts(menu).contains(entry));
    QGuiApplication::clipboard()->setText(QStringLiteral("text again"));
    const QStringList texts = menuTexts(menu);
    EXPECT_FALSE(texts.contains(entry));
    // The entry set must still begin and end with the same commands when the image entry is gone.
    EXPECT_EQ(texts.first(), QStringLiteral("Snip Screen to Markdown"));
    EXPECT_EQ(texts.last(), QStringLiteral("Quit Quillon"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Recent")));

    // Leading blank lines are skipped when the label is made, and the ampersand appears doubled in
    // the menu text.
    workspace.copyText(QStringLiteral("\n\nFirst & last line"), OutputFormat::markdown);
    const QStringList withRecent = menuTexts(menu);
    const qsizetype recent = withRecent.indexOf(QStringLiteral("Recent"));
    ASSERT_GE(recent, 0);
    EXPECT_EQ(withRecent.at(recent + 1), QStringLiteral("First && last line"));
    // Choosing a recent copy puts it back, and changes nothing else.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    // The action sits directly after the "Recent" heading, the same position checked above.
    menu.actions().at(recent + 1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\n\nFirst & last line"));
    // Putting a copy back does not add another recent entry.
    EXPECT_EQ(workspace.recentCopies().size(), 1u);
}

TEST_F(DesktopCommandsTest, CopyTakesTheSelectionElseTheCurrentResult)
{
    app::Workspace workspace(false);
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("edited result text"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(0);
    // This selects the first six characters, "edited".
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);

    ui::runEditCommand(ui::EditCommand::copy, workspace, &editor);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("edited"));
    // Copying a selection does not record a recent copy.
    EXPECT_TRUE(workspace.recentCopies().empty());

    cursor.clearSelection();
    editor.setTextCursor(cursor);
    // With nothing selected, Copy falls back to the current recognition result, which is recorded
    // in the recent copies.
    ASSERT_TRUE(workspace.currentRecognition().has_value()) << "the sample capture has a result";
    ui::runEditCommand(ui::EditCommand::copy, workspace, &editor);
    ASSERT_EQ(workspace.recentCopies().size(), 1u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), workspace.recentCopies().front().text);
    EXPECT_EQ(workspace.copiedFeedback(), OutputFormat::markdown);
}

TEST_F(DesktopCommandsTest, PastePutsTextInEditableControlsAndImagesIntoTheLibrary)
{
    app::Workspace workspace(false);
    QLineEdit editable;
    QLineEdit readOnly;
    readOnly.setReadOnly(true);
    const size_t before = workspace.captures().size();

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    ui::runEditCommand(ui::EditCommand::paste, workspace, &editable);
    EXPECT_EQ(editable.text(), QStringLiteral("pasted"));
    // A read-only control takes no pasted text, and pasting text never adds a capture.
    ui::runEditCommand(ui::EditCommand::paste, workspace, &readOnly);
    EXPECT_EQ(readOnly.text(), QString());
    EXPECT_EQ(workspace.captures().size(), before);

    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(image);
    // An image on the clipboard becomes a new capture, and the focused editor is left unchanged.
    ui::runEditCommand(ui::EditCommand::paste, workspace, &editable);
    EXPECT_EQ(workspace.captures().size(), before + 1);
    EXPECT_EQ(editable.text(), QStringLiteral("pasted"));

    ui::runEditCommand(ui::EditCommand::selectAll, workspace, &editable);
    EXPECT_EQ(editable.selectedText(), QStringLiteral("pasted"));
    // Cut removes the selected text from the control and places it on the clipboard.
    ui::runEditCommand(ui::EditCommand::cut, workspace, &editable);
    EXPECT_EQ(editable.text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
    // A read-only control is neither cut nor pasted into.
    readOnly.setText(QStringLiteral("fixed"));
    readOnly.selectAll();
    ui::runEditCommand(ui::EditCommand::cut, workspace, &readOnly);
    EXPECT_EQ(readOnly.text(), QStringLiteral("fixed"));
    // No focused control at all is fine.
    ui::runEditCommand(ui::EditCommand::cut, workspace, nullptr);
}

TEST_F(DesktopCommandsTest, HotKeyToggleRegistersOnceAndFailureKeepsThePreference)
{
    // The virtual X server from StandInProcess.h gives each key grab a real display to act on.
    VirtualDisplay display;
    ASSERT_TRUE(display.isUp());
    const QString key = QStringLiteral("quillon.globalHotKeyEnabled");
    platform::GlobalHotKeyX11 ours(display.name());
    // The second grabber on the same display plays another program competing for the key.
    platform::GlobalHotKeyX11 other(display.name());
    app::Workspace workspace(false);
    workspace.setGlobalHotKey(&ours);

    workspace.setGlobalHotKeyEnabled(false);
    EXPECT_FALSE(ours.isRegistered());
    EXPECT_EQ(platform::boolPreference(key), false);
    workspace.setGlobalHotKeyEnabled(true);
    // The test waits here because registration finishes after the call returns.
    ASSERT_TRUE(waitUntil([&] { return ours.isRegistered(); }));
    EXPECT_TRUE(workspace.globalHotKeyEnabled());
    EXPECT_EQ(platform::boolPreference(key), true);
    // Registering again while registered grabs nothing new (a second grab would fail).
    workspace.registerHotKey();
    QCoreApplication::processEvents();
    EXPECT_TRUE(workspace.globalHotKeyEnabled());

    // Another program holds the key: the toggle shows off, the stored wish stays on.
    workspace.setGlobalHotKeyEnabled(false);
    int presses = 0;
    // The other grabber holds the key before the workspace tries for it.
    ASSERT_TRUE(QCoro::waitFor(other.registerKey([&presses] { ++presses; })));
    workspace.setGlobalHotKeyEnabled(true);
    // The workspace's grab fails, so its toggle turns itself off.
    EXPECT_TRUE(waitUntil([&] { return !workspace.globalHotKeyEnabled(); }));
    EXPECT_EQ(platform::boolPreference(key), true);
    // The key is released so that later tests can grab it.
    other.unregisterKey();
}

TEST_F(DesktopCommandsTest, AWorkspaceRegistersTheHotKeyItIsGivenOnlyWhenPersistentAndWanted)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.isUp());
    QTemporaryDir data;
    // The persistent workspaces below read and write their data under this temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString key = QStringLiteral("quillon.globalHotKeyEnabled");
    platform::GlobalHotKeyX11 ours(display.name());

    // A workspace touches no hot key of its own: a terminal command must not take the desktop's.
    platform::setBoolPreference(key, true);
    {
        app::Workspace workspace(true);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ours.isRegistered());
        workspace.setGlobalHotKey(&ours);
        ASSERT_TRUE(waitUntil([&] { return ours.isRegistered(); }));
        EXPECT_TRUE(workspace.globalHotKeyEnabled());
    }
    // The scoped workspace is gone by now; the key is released so the loop starts with it free.
    ours.unregisterKey();

    for (const bool persistent : {false, true}) {
        // A temporary workspace sees the preference on, and a persistent one sees it off; neither
        // may register.
        platform::setBoolPreference(key, !persistent); // a temporary workspace registers nothing even when wanted
        app::Workspace workspace(persistent);
        workspace.setGlobalHotKey(&ours);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ours.isRegistered()) << persistent;
    }
    // The variable is cleared so that later tests do not inherit the temporary data folder.
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
