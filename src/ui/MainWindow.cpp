/*
 * Builds the main window as a toolbar over a row holding the sliding capture-strip column and a
 * two-pane splitter, and keeps its controls in step with the workspace. The constructor connects
 * workspace signals to updateTitle, updateCopyControls, followShowStrip and followShowEngine, then
 * applies their present state once, so the window starts matching the workspace.
 * installWorkspaceHooks gives the workspace closures that open file dialogs and bring this window
 * forward. They are installed again on every show and cleared in the destructor, because the
 * workspace outlives the window. The dialog folders and the window geometry are kept in string
 * preferences.
 */
#include "ui/MainWindow.h"

#include "app/Localization.h"
#include "app/Workspace.h"
#include "platform/Preferences.h"
#include "ui/CaptureStrip.h"
#include "ui/EngineSheet.h"
#include "ui/Hairline.h"
#include "ui/ModelPill.h"
#include "ui/Palette.h"
#include "ui/OutputPane.h"
#include "ui/OutputPaneRules.h"
#include "ui/SourcePane.h"
#include "ui/ToolbarButtons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon::ui {
namespace {

// The window takes this size before stored geometry is applied, so a first launch with nothing
// stored opens at 1280×820.
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 820;
// Duration of the strip column's width animation, in milliseconds.
constexpr int kSlideMs = 250;
// Holds the base64 text of saveGeometry's bytes.
const QString kGeometryKey = QStringLiteral("quillon.windowGeometry");
// The open and export dialogs use separate keys, so each remembers its own last folder.
const QString kOpenFolderKey = QStringLiteral("quillon.openFolder");
const QString kExportFolderKey = QStringLiteral("quillon.exportFolder");

// Where a file dialog starts: the folder last used for the same purpose while it still exists,
// else the desktop's folder for it, else home; never the folder Quillon was started from.
QString dialogFolder(const QString& key, QStandardPaths::StandardLocation usual)
{
    // A stored folder that has since been removed fails isDir and falls through to the standard
    // location.
    if (const auto stored = platform::stringPreference(key); stored && QFileInfo(*stored).isDir()) return *stored;
    const QString folder = QStandardPaths::writableLocation(usual);
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

// Stores the folder of the chosen file, not the file itself, so the next dialog of the same kind
// opens beside it.
void rememberDialogFolder(const QString& key, const QString& chosenFile)
{
    platform::setStringPreference(key, QFileInfo(chosenFile).absolutePath());
}

// A widget that only fills itself with a palette colour.
class FilledWidget final : public QWidget {
public:
    FilledWidget(const PaletteColor& color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is resolved against the palette at every paint, so a change of appearance
        // shows on the next repaint.
        painter.fillRect(rect(), m_color.resolved(appearanceOf(palette())));
    }

private:
    PaletteColor m_color;
};

// Holds the strip at its full width against its trailing edge, so narrowing the column
// slides the strip out towards the leading edge instead of squeezing it.
class StripColumn final : public QWidget {
public:
    StripColumn(CaptureStrip* strip, QWidget* parent)
        : QWidget(parent)
        , m_strip(strip)
    {
        // The strip is created without a parent, and this column takes it over here.
        m_strip->setParent(this);
        setFixedWidth(CaptureStrip::kWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The strip's x is the column width minus the strip width. At full width x is 0, at half
        // width it is negative, and at width 0 it is minus the full width, so the strip is clipped
        // from the left until it is hidden.
        m_strip->setGeometry(width() - CaptureStrip::kWidth, 0, CaptureStrip::kWidth, height());
    }

private:
    CaptureStrip* m_strip;
};

// The divider between the panes: a hairline in a grabbable margin.
class HairlineSplitter final : public QSplitter {
    class Handle final : public QSplitterHandle {
    public:
        using QSplitterHandle::QSplitterHandle;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            const Appearance appearance = appearanceOf(palette());
            painter.fillRect(rect(), Palette::surface.resolved(appearance));
            // One device pixel thick: on a display with a ratio of 2 this is 0.5 logical pixels.
            // The rest of the handle is grab area in the surface colour.
            const qreal thickness = 1.0 / devicePixelRatioF();
            painter.fillRect(QRectF(width() / 2.0 - thickness / 2, 0, thickness, height()),
                             Palette::hairline.resolved(appearance));
        }
    };

public:
    using QSplitter::QSplitter;

protected:
    // The splitter asks for a handle for each pane it adds, so every divider is drawn as a
    // hairline.
    QSplitterHandle* createHandle() override { return new Handle(orientation(), this); }
};

// Honours the desktop's choice of fewer animations where the platform reports it.
bool motionAllowed()
{
    // Motion counts as allowed if either effect is enabled; the strip jumps straight to its new
    // width only when both are off.
    return QApplication::isEffectEnabled(Qt::UI_AnimateCombo) || QApplication::isEffectEnabled(Qt::UI_General);
}

// Keeps only the URLs that name local files, in their given order. An all-remote drop gives an
// empty list.
QStringList localPaths(const QMimeData& data)
{
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

MainWindow::MainWindow(app::Workspace& workspace, QWidget* parent)
    : QMainWindow(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("workspace"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Lets file drags land anywhere on the window; the drag handlers below report the hover state
    // to the workspace.
    setAcceptDrops(true);

    // The central widget paints the surface colour itself, so the gaps between children show that
    // colour.
    auto* content = new FilledWidget(Palette::surface, this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(new Hairline(false, content));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // No parent is given here; StripColumn reparents the strip into itself.
    m_strip = new CaptureStrip(m_workspace);
    m_stripColumn = new StripColumn(m_strip, content);
    // The keyboard goes down the strip as it reads: the two buttons, then the list.
    setTabOrder(m_strip->openButton(), m_strip->listView());
    row->addWidget(m_stripColumn);
    m_splitter = new HairlineSplitter(Qt::Horizontal, content);
    // Five pixels of handle: the hairline in the middle, and the rest a margin to grab.
    m_splitter->setHandleWidth(5);
    // Panes cannot be dragged shut; the splitter stops at the minimum widths set below.
    m_splitter->setChildrenCollapsible(false);
    QWidget* source = makeSourcePane(m_workspace, m_splitter);
    QWidget* output = makeOutputPane(m_workspace, m_splitter);
    // std::max raises each pane's minimum to at least 320 and 380 without lowering a larger
    // minimum the pane set itself.
    source->setMinimumWidth(std::max(source->minimumWidth(), 320));
    output->setMinimumWidth(std::max(output->minimumWidth(), 380));
    m_splitter->addWidget(source);
    m_splitter->addWidget(output);
    // Equal stretch factors share any extra width evenly between the source and output panes.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    // The splitter takes all spare width in the row, while the strip column keeps whatever fixed
    // width it has been given.
    row->addWidget(m_splitter, 1);
    column->addLayout(row, 1);
    setCentralWidget(content);

    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& width) { m_stripColumn->setFixedWidth(width.toInt()); });
    // The column stays visible while it slides shut and is hidden only when the slide ends, so the
    // closing strip can be seen.
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        // A hidden strip leaves the focus chain.
        m_stripColumn->setVisible(m_workspace.showStrip());
    });

    connect(&m_workspace, &app::Workspace::selectedIDChanged, this, &MainWindow::updateTitle);
    connect(&m_workspace, &app::Workspace::capturesChanged, this, &MainWindow::updateTitle);
    connect(&m_workspace, &app::Workspace::currentRecognitionChanged, this, &MainWindow::updateCopyControls);
    connect(&m_workspace, &app::Workspace::showStripChanged, this, &MainWindow::followShowStrip);
    connect(&m_workspace, &app::Workspace::showEngineChanged, this, &MainWindow::followShowEngine);

    // Installed now, so the workspace can open dialogs even before the first show; showEvent
    // installs them again.
    installWorkspaceHooks();
    updateTitle();
    updateCopyControls();
    // At start the column takes its final width and visibility directly, with no slide.
    m_slide.stop();
    m_stripColumn->setFixedWidth(m_workspace.showStrip() ? CaptureStrip::kWidth : 0);
    m_stripColumn->setVisible(m_workspace.showStrip());
    // restoreWindowGeometry first sizes the window to the defaults, so a missing preference still
    // gives 1280×820.
    restoreWindowGeometry();
}

MainWindow::~MainWindow()
{
    // The workspace outlives the window: its hooks must not call into a destroyed one.
    m_workspace.setOpenPanel({});
    m_workspace.setSavePanel({});
    m_workspace.setOpenWorkspaceWindow({});
    // A drag that is over the window when it is destroyed must not leave the workspace thinking it
    // is still targeted.
    m_workspace.setDropTargeted(false);
}

// From left to right: the strip toggle, a stretch, the three copy buttons, the Export menu button
// and the model pill, all on a bar filled with the surface colour.
QWidget* MainWindow::makeToolbar()
{
    auto* bar = new FilledWidget(Palette::surface, this);
    bar->setAccessibleName(QStringLiteral("Toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);

    const QString captures = app::localized(QStringLiteral("Captures"));
    m_stripToggle = new SymbolButton(QStringLiteral("sidebar.left"), captures, bar);
    m_stripToggle->setCheckable(true);
    m_stripToggle->setChecked(m_workspace.showStrip());
    connect(m_stripToggle, &QAbstractButton::clicked, this,
            [this] { m_workspace.setShowStrip(!m_workspace.showStrip()); });
    row->addWidget(m_stripToggle);
    row->addStretch(1);

    m_copyMarkdown = new CopyButton(m_workspace, OutputFormat::markdown, app::localized(QStringLiteral("Copy Markdown")), bar);
    // Only the Markdown button's tooltip names a shortcut.
    m_copyMarkdown->setToolTip(app::localized(QStringLiteral("Copy Markdown (⌘C)")));
    m_copyLatex = new CopyButton(m_workspace, OutputFormat::latex, app::localized(QStringLiteral("Copy LaTeX")), bar);
    m_copyCsv = new CopyButton(m_workspace, OutputFormat::csv, app::localized(QStringLiteral("Copy CSV")), bar);
    for (CopyButton* button : {m_copyMarkdown, m_copyLatex, m_copyCsv}) {
        // Each button asks the workspace to copy the current result in its own format; the
        // workspace builds the text.
        connect(button, &QAbstractButton::clicked, this, [this, button] { m_workspace.copyCurrent(button->format()); });
        row->addWidget(button);
    }

    // The item titles are keys of the toolkit's own translations, not of the string table.
    auto* menu = new QMenu;
    m_exportMarkdown = menu->addAction(QCoreApplication::translate("Export", "Markdown…"));
    m_exportLatex = menu->addAction(QCoreApplication::translate("Export", "LaTeX…"));
    m_exportCsv = menu->addAction(QCoreApplication::translate("Export", "CSV…"));
    connect(m_exportMarkdown, &QAction::triggered, this, [this] { m_workspace.exportCurrent(OutputFormat::markdown); });
    connect(m_exportLatex, &QAction::triggered, this, [this] { m_workspace.exportCurrent(OutputFormat::latex); });
    connect(m_exportCsv, &QAction::triggered, this, [this] { m_workspace.exportCurrent(OutputFormat::csv); });
    // The word-processor items and the TSV choice follow the three plain-text items, each group
    // after a separator.
    addWordExportItems(*menu);
    m_export = new MenuButton(app::localized(QStringLiteral("Export…")), menu, bar);
    row->addWidget(m_export);

    row->addSpacing(8);
    m_pill = new ModelPill(m_workspace, bar);
    row->addWidget(m_pill);
    return bar;
}

void MainWindow::addWordExportItems(QMenu& menu)
{
    // Word-processor files come from pandoc, looked for each time the menu opens.
    menu.addSeparator();
    // The two items start with empty titles; updateWordExportItems gives them titles at the end of
    // this method and again each time the menu is about to open.
    m_exportDocx = menu.addAction(QString());
    m_exportOdt = menu.addAction(QString());
    connect(m_exportDocx, &QAction::triggered, this, [this] { exportWordDocument(app::WordFormat::docx); });
    connect(m_exportOdt, &QAction::triggered, this, [this] { exportWordDocument(app::WordFormat::odt); });
    connect(&menu, &QMenu::aboutToShow, this, &MainWindow::updateWordExportItems);
    // What "Copy CSV" puts on the clipboard: commas, or tabs for spreadsheets that split nothing else.
    menu.addSeparator();
    m_copyAsTsv = menu.addAction(app::localized(QStringLiteral("Copy as TSV")));
    m_copyAsTsv->setCheckable(true);
    m_copyAsTsv->setChecked(m_workspace.copyTablesAsTSV());
    connect(m_copyAsTsv, &QAction::toggled, &m_workspace, &app::Workspace::setCopyTablesAsTSV);
    // Follows changes made elsewhere. QAction emits toggled only when the checked state really
    // changes, so these two connections do not loop.
    connect(&m_workspace, &app::Workspace::copyTablesAsTSVChanged, this,
            [this] { m_copyAsTsv->setChecked(m_workspace.copyTablesAsTSV()); });
    updateWordExportItems();
}

void MainWindow::exportWordDocument(app::WordFormat format)
{
    // pandoc runs while the window stays live; a failure is said once it is known, not dropped.
    m_workspace.exportWordDocument(format).then([window = QPointer<MainWindow>(this), format](const std::optional<QString>& failure) {
        // The QPointer is null if the window was destroyed while the export ran, so no warning is
        // raised over a dead parent. Success comes back as an empty optional and shows nothing.
        if (!window || !failure) return;
        QMessageBox::warning(window, app::localized(app::wordFormatTitle(format)), *failure);
    });
}

// Both items need a current result and a pandoc program found on this call. Without pandoc they
// stay in the menu, disabled, with " — install pandoc" added to the format's title.
void MainWindow::updateWordExportItems()
{
    const bool hasResult = m_workspace.currentRecognition().has_value();
    const bool havePandoc = !app::pandocProgram().isEmpty();
    for (auto [action, format] : {std::pair{m_exportDocx, app::WordFormat::docx}, std::pair{m_exportOdt, app::WordFormat::odt}}) {
        const QString title = app::localized(app::wordFormatTitle(format));
        action->setText(havePandoc ? title : app::localized(QStringLiteral("%1 — install pandoc")).arg(title));
        action->setEnabled(hasResult && havePandoc);
    }
}

QAction* MainWindow::wordExportAction(app::WordFormat format) const
{
    // Any format other than docx gives the ODT action.
    return format == app::WordFormat::docx ? m_exportDocx : m_exportOdt;
}

// Each setter replaces the closure it held before, so calling this again on every show leaves one
// set of hooks, all pointing at this window.
void MainWindow::installWorkspaceHooks()
{
    m_workspace.setOpenPanel([this](const QString& filter) {
        // Several files may be chosen; the dialog starts in the last folder used for opening, else
        // Pictures, else home.
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, QString(), dialogFolder(kOpenFolderKey, QStandardPaths::PicturesLocation), filter);
        // A cancelled dialog returns an empty list and leaves the stored folder unchanged.
        if (!chosen.isEmpty()) rememberDialogFolder(kOpenFolderKey, chosen.first());
        return chosen;
    });
    m_workspace.setSavePanel([this](const QString& proposedName, const QString& filter) -> std::optional<QString> {
        // The proposed name is joined to the start folder, so the dialog opens there with the name
        // already filled in.
        const QString start = QDir(dialogFolder(kExportFolderKey, QStandardPaths::DocumentsLocation)).filePath(proposedName);
        const QString path = QFileDialog::getSaveFileName(this, QString(), start, filter);
        // Cancel gives an empty path, which the workspace receives as no choice.
        if (path.isEmpty()) return std::nullopt;
        rememberDialogFolder(kExportFolderKey, path);
        return path;
    });
    m_workspace.setOpenWorkspaceWindow([this] {
        // A minimized window is restored; otherwise it is shown in case it was hidden. Either way
        // it is then raised and activated.
        if (isMinimized()) showNormal();
        else show();
        raise();
        activateWindow();
    });
}

QString MainWindow::titleText() const
{
    const app::Capture* capture = m_workspace.selectedCapture();
    if (!capture) return QStringLiteral("Quillon");
    // No subtitle line on this platform's title bars: the detail follows the title.
    if (capture->detail.isEmpty()) return capture->title;
    // For a title "Page 3" and a detail "scan.pdf" this gives "Page 3 — scan.pdf".
    return capture->title + QStringLiteral(" — ") + capture->detail;
}

void MainWindow::updateTitle()
{
    setWindowTitle(titleText());
}

void MainWindow::updateCopyControls()
{
    const std::optional<output::Recognition>& recognition = m_workspace.currentRecognition();
    const bool hasResult = recognition.has_value();
    // CSV, copied or exported, needs a result whose blocks csvUnavailable allows; Markdown, LaTeX
    // and the Export button need only a result.
    const bool hasTable = hasResult && !csvUnavailable(recognition->blocks);
    m_copyMarkdown->setEnabled(hasResult);
    m_copyLatex->setEnabled(hasResult);
    m_copyCsv->setEnabled(hasTable);
    m_export->setEnabled(hasResult);
    m_exportMarkdown->setEnabled(hasResult);
    m_exportLatex->setEnabled(hasResult);
    m_exportCsv->setEnabled(hasTable);
    // The word-processor items also depend on a result, so they are refreshed here too.
    updateWordExportItems();
}

CopyButton* MainWindow::copyButton(OutputFormat format) const
{
    switch (format) {
    case OutputFormat::markdown: return m_copyMarkdown;
    case OutputFormat::latex: return m_copyLatex;
    case OutputFormat::csv: return m_copyCsv;
    // The formatted view has no copy button, so that format gives null.
    case OutputFormat::formatted: break;
    }
    return nullptr;
}

QAction* MainWindow::exportAction(OutputFormat format) const
{
    switch (format) {
    case OutputFormat::markdown: return m_exportMarkdown;
    case OutputFormat::latex: return m_exportLatex;
    case OutputFormat::csv: return m_exportCsv;
    // The formatted view has no export item either, so that format gives null.
    case OutputFormat::formatted: break;
    }
    return nullptr;
}

EngineSheet* MainWindow::engineSheet() const
{
    // The sheet is created on first use and kept after it closes, so its visibility, not its
    // existence, decides the answer.
    return m_sheet && m_sheet->isVisible() ? m_sheet : nullptr;
}

void MainWindow::followShowStrip()
{
    const bool show = m_workspace.showStrip();
    m_stripToggle->setChecked(show);
    const int target = show ? CaptureStrip::kWidth : 0;
    // Stops any slide in progress, so a quick second toggle starts from the column's part-way
    // width instead of jumping.
    m_slide.stop();
    // On opening, the column becomes visible before it grows. On closing, it stays visible until
    // the slide's finished handler hides it.
    if (show) m_stripColumn->setVisible(true);
    // Without motion, or while the window is not on screen, the end state is applied at once.
    if (!motionAllowed() || !isVisible()) {
        m_stripColumn->setFixedWidth(target);
        m_stripColumn->setVisible(show);
        return;
    }
    // Starts from the current width: a toggle halfway through a close reopens from where the
    // column stopped.
    m_slide.setStartValue(m_stripColumn->width());
    m_slide.setEndValue(target);
    m_slide.start();
}

void MainWindow::followShowEngine()
{
    if (!m_workspace.showEngine()) {
        // done closes a visible sheet; its finished handler then sets the flag to false, which it
        // already is.
        if (m_sheet && m_sheet->isVisible()) m_sheet->done(QDialog::Accepted);
        return;
    }
    if (!m_sheet) {
        // Created once and parented to the window; later shows reuse it.
        m_sheet = new EngineSheet(m_workspace, this);
        // Done, Escape and closing the sheet all dismiss it.
        connect(m_sheet, &QDialog::finished, this, [this] { m_workspace.setShowEngine(false); });
    }
    // open shows the sheet window-modal and returns at once.
    m_sheet->open();
}

void MainWindow::restoreWindowGeometry()
{
    resize(kDefaultWidth, kDefaultHeight);
    const auto stored = platform::stringPreference(kGeometryKey);
    // Stored bytes replace the default size. If there is no key, the window stays at 1280×820.
    if (stored) restoreGeometry(QByteArray::fromBase64(stored->toLatin1()));
}

void MainWindow::saveWindowGeometry() const
{
    // Base64 makes the geometry bytes fit a string preference; restoreWindowGeometry decodes them.
    platform::setStringPreference(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Installed again on every show, so the hooks point at this window whatever was set while it
    // was hidden.
    installWorkspaceHooks();
    // m_engineChecked limits the answerer check to the first show.
    if (m_engineChecked) return;
    m_engineChecked = true;
    // Who answers is told once the window is up: finding uv and the worker script touches the
    // disk, which the first frame need not wait for.
    QTimer::singleShot(0, this, [this] { m_workspace.engine().checkAnswerer(); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Saved on every close, before the base class handles the event.
    saveWindowGeometry();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags without URLs are not accepted, and the workspace is not told about them.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    m_workspace.setDropTargeted(true);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Keeps accepting URL drags as the pointer moves over the window.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    QMainWindow::dragLeaveEvent(event);
    // Clears the workspace's drop-hover state when a drag leaves without dropping.
    m_workspace.setDropTargeted(false);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Cleared first, so the hover state ends even when the drop carries no URLs.
    m_workspace.setDropTargeted(false);
    if (!event->mimeData()->hasUrls()) return;
    // Which files are usable is the import's decision; the drop itself always succeeds.
    event->acceptProposedAction();
    // localPaths has already dropped the remote URLs, so an all-remote drop imports an empty list.
    m_workspace.importURLs(localPaths(*event->mimeData()));
}

} // namespace quillon::ui
