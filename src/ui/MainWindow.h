#pragma once
// The main window: capture strip, then the source and output panes side by side, under a
// toolbar with the strip toggle, copy buttons, export menu and model pill.

#include "app/WordExport.h"
#include "output/OCRTask.h"

#include <QMainWindow>
#include <QVariantAnimation>

class QAction;
class QMenu;
class QSplitter;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class CaptureStrip;
class CopyButton;
class EngineSheet;
class MenuButton;
class ModelPill;
class SymbolButton;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 600;

    explicit MainWindow(app::Workspace& workspace, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window title: the selected capture's title and detail, "Quillon" without a selection.
    QString titleText() const;

    CaptureStrip* strip() const { return m_strip; }
    // The column the strip slides in; its width is the strip's share of the window.
    QWidget* stripColumn() const { return m_stripColumn; }
    QSplitter* splitter() const { return m_splitter; }
    SymbolButton* stripToggle() const { return m_stripToggle; }
    CopyButton* copyButton(OutputFormat format) const;
    MenuButton* exportButton() const { return m_export; }
    QAction* exportAction(OutputFormat format) const;
    // The Export menu's word-processor items, and its "Copy as TSV" choice.
    QAction* wordExportAction(app::WordFormat format) const;
    QAction* copyAsTsvAction() const { return m_copyAsTsv; }
    ModelPill* modelPill() const { return m_pill; }
    // The engine sheet while it is shown, else null.
    EngineSheet* engineSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeToolbar();
    void installWorkspaceHooks();
    void updateTitle();
    void updateCopyControls();
    void addWordExportItems(QMenu& menu);
    void updateWordExportItems();
    void exportWordDocument(app::WordFormat format);
    void followShowStrip();
    void followShowEngine();
    void restoreWindowGeometry();
    void saveWindowGeometry() const;

    app::Workspace& m_workspace;
    QWidget* m_stripColumn = nullptr;
    CaptureStrip* m_strip = nullptr;
    QSplitter* m_splitter = nullptr;
    SymbolButton* m_stripToggle = nullptr;
    CopyButton* m_copyMarkdown = nullptr;
    CopyButton* m_copyLatex = nullptr;
    CopyButton* m_copyCsv = nullptr;
    MenuButton* m_export = nullptr;
    QAction* m_exportMarkdown = nullptr;
    QAction* m_exportLatex = nullptr;
    QAction* m_exportCsv = nullptr;
    QAction* m_exportDocx = nullptr;
    QAction* m_exportOdt = nullptr;
    QAction* m_copyAsTsv = nullptr;
    ModelPill* m_pill = nullptr;
    EngineSheet* m_sheet = nullptr;
    QVariantAnimation m_slide;
    bool m_engineChecked = false;
};

} // namespace quillon::ui
