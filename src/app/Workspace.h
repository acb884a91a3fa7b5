#pragma once
// The application's one piece of shared state: captures, selection, task and format, recent
// copies and interface flags, with the library, the engine and the recognition bookkeeping as
// objects of their own. Views read it; commands call it.

#include "app/Capture.h"
#include "app/CaptureLibrary.h"
#include "app/RecognitionActivity.h"
#include "app/CaptureSearch.h"
#include "app/WordExport.h"
#include "engine/OCREngine.h"
#include "output/OCRTask.h"
#include "output/Recognition.h"

#include <QCache>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillon::platform {
class GlobalHotKey;
class ScreenGrabber;
struct ClipboardContent;
}

namespace quillon::app {

// A thumbnail and the size it is shown at, in points (half its pixel size, rounded down).
struct Thumbnail {
    QImage image;
    QSize pointSize;
};

class Workspace : public QObject {
    Q_OBJECT
    // The observable fields for views and bindings, in types Qt carries: a null id for no
    // selection, tasks and formats by their enumeration value, -1 for no copy feedback.
    Q_PROPERTY(QList<QUuid> captureIDs READ captureIDs NOTIFY capturesChanged)
    Q_PROPERTY(QUuid selectedID READ selectedUuid WRITE setSelectedUuid NOTIFY selectedIDChanged)
    Q_PROPERTY(int task READ taskValue WRITE setTaskValue NOTIFY taskChanged)
    Q_PROPERTY(int format READ formatValue WRITE setFormatValue NOTIFY formatChanged)
    Q_PROPERTY(int recentCopyCount READ recentCopyCount NOTIFY recentCopiesChanged)
    Q_PROPERTY(bool showStrip READ showStrip WRITE setShowStrip NOTIFY showStripChanged)
    Q_PROPERTY(bool showEngine READ showEngine WRITE setShowEngine NOTIFY showEngineChanged)
    Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
    Q_PROPERTY(bool screenRecordingDenied READ screenRecordingDenied WRITE setScreenRecordingDenied
                   NOTIFY screenRecordingDeniedChanged)
    Q_PROPERTY(bool globalHotKeyEnabled READ globalHotKeyEnabled NOTIFY globalHotKeyEnabledChanged)
    Q_PROPERTY(int copiedFeedback READ copiedFeedbackValue WRITE setCopiedFeedbackValue NOTIFY copiedFeedbackChanged)
    Q_PROPERTY(qint64 copiedRegionID READ copiedRegionIDValue NOTIFY copiedRegionIDChanged)
    // Derived from the selection, the task and the recognition bookkeeping.
    Q_PROPERTY(bool selectedRunning READ isSelectedRunning NOTIFY selectedStateChanged)
    Q_PROPERTY(QString selectedErrorText READ selectedErrorText NOTIFY selectedStateChanged)
    Q_PROPERTY(bool persistent READ persistent CONSTANT)
    Q_PROPERTY(quillon::engine::OCREngine* engine READ engineObject CONSTANT)
    Q_PROPERTY(quillon::app::CaptureLibrary* library READ libraryObject CONSTANT)
    Q_PROPERTY(quillon::app::RecognitionActivity* activity READ activityObject CONSTANT)
    Q_PROPERTY(quillon::app::CaptureSearch* search READ search CONSTANT)

public:
    // How long the copy confirmation stays, on a monotonic clock.
    static constexpr int kFeedbackMs = 1500;

    // What start-up does when a capture shows the sample page and its picture file is missing:
    // draw and write it at once; draw it and hold it in memory until writeHeldSamplePage(), so
    // that a window's first frame waits for no encoder; or leave it (a one-off command run).
    enum class SamplePage { write, hold, leave };

    // Without an engine the workspace makes the application's own (shared registry, bundled worker).
    explicit Workspace(bool persistent, std::unique_ptr<engine::OCREngine> engine = {}, QObject* parent = nullptr,
                       SamplePage samplePage = SamplePage::write);
    ~Workspace() override;

    // Observable fields.
    const std::vector<Capture>& captures() const { return m_captures; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    OCRTask task() const { return m_task; }
    OutputFormat format() const { return m_format; }
    const std::vector<CopiedItem>& recentCopies() const { return m_recentCopies; }
    bool showStrip() const { return m_showStrip; }
    bool showEngine() const { return m_showEngine; }
    bool dropTargeted() const { return m_dropTargeted; }
    bool screenRecordingDenied() const { return m_screenRecordingDenied; }
    // Why the last snip was refused: the desktop said no, or this session cannot snip at all.
    // Meaningful while screenRecordingDenied() holds; told by its change signal.
    enum class SnipRefusal { denied, unavailable };
    SnipRefusal snipRefusal() const { return m_snipRefusal; }
    bool globalHotKeyEnabled() const { return m_globalHotKeyEnabled; }
    std::optional<OutputFormat> copiedFeedback() const { return m_copiedFeedback; }
    std::optional<qint64> copiedRegionID() const { return m_copiedRegionID; }
    bool persistent() const { return m_library->persistent(); }

    // The same fields in the types the properties carry.
    QList<QUuid> captureIDs() const;
    QUuid selectedUuid() const { return m_selectedID.value_or(QUuid()); }
    int taskValue() const { return static_cast<int>(m_task); }
    int formatValue() const { return static_cast<int>(m_format); }
    int recentCopyCount() const { return static_cast<int>(m_recentCopies.size()); }
    int copiedFeedbackValue() const { return m_copiedFeedback ? static_cast<int>(*m_copiedFeedback) : -1; }
    qint64 copiedRegionIDValue() const { return m_copiedRegionID.value_or(-1); }
    QString selectedErrorText() const { return selectedError().value_or(QString()); }
    engine::OCREngine* engineObject() const { return m_engine.get(); }
    CaptureLibrary* libraryObject() const { return m_library.get(); }
    RecognitionActivity* activityObject() const { return m_activity.get(); }
    // Finding captures by their text; it follows the captures on its own.
    CaptureSearch* search() const { return m_search; }

    void setSelectedID(std::optional<QUuid> id);
    // A null id clears the selection.
    void setSelectedUuid(const QUuid& id) { setSelectedID(id.isNull() ? std::nullopt : std::optional(id)); }
    // Values outside the enumeration are ignored.
    void setTaskValue(int value);
    void setFormatValue(int value);
    // -1 (or any value outside the enumeration) clears the feedback.
    void setCopiedFeedbackValue(int value);
    void setScreenRecordingDenied(bool denied);
    // The copy confirmation shown; none hides it (a copy through copyText also clears it later).
    void setCopiedFeedback(std::optional<OutputFormat> format);
    void setTask(OCRTask task);
    void setFormat(OutputFormat format);
    void setShowStrip(bool show);
    void setShowEngine(bool show);
    void setDropTargeted(bool targeted);

    // The hook the main window sets so a snip without permission can bring it forward.
    void setOpenWorkspaceWindow(std::function<void()> action) { m_openWorkspaceWindow = std::move(action); }

    // Queries.
    const Capture* selectedCapture() const;
    const Capture* capture(const QUuid& id) const;
    // The stored result of a capture for a task, with its blocks parsed; none without a result.
    static std::optional<output::Recognition> storedRecognition(const Capture& capture, OCRTask task);
    // The selection's stored result for the task, parsed once whenever it changes (a new
    // selection, task or result); what the views show and what copying and export convert.
    const std::optional<output::Recognition>& currentRecognition() const { return m_currentRecognition; }
    bool isSelectedRunning() const;
    std::optional<QString> selectedError() const;
    std::optional<double> selectedTiming() const;
    // Whether the platform recognizer, not a model, read the selection's result for the task in
    // this session (told with the timing; results from earlier sessions do not say).
    bool selectedReadByPlatform() const;
    // Whether the capture's image lies outside the real stored-images folder (the sample page
    // aside): an entry this program did not store, brought by the library file alone. It is
    // never recognized, and so never sent to a model server, unless the user asks for it.
    bool isOutsideImage(const Capture& capture) const;
    std::optional<Thumbnail> thumbnail(const Capture& capture);
    std::optional<QImage> fullImage(const Capture& capture);
    // The picture of `path` while it is drawn but not yet written (the held sample page); none
    // for every other path, and once it is written.
    std::optional<QImage> heldImage(const QString& path) const;
    // Writes the held sample page to its file; nothing when none is held. A page that cannot be
    // written stays held, so it still shows, and the next call tries again.
    void writeHeldSamplePage();

    engine::OCREngine& engine() const { return *m_engine; }
    // The library file and the stored-images folder behind captures and recent copies.
    CaptureLibrary& library() const { return *m_library; }
    // Which recognitions are running, and the errors and timings they left, by run key.
    RecognitionActivity& activity() const { return *m_activity; }

    // Recognition. Results are applied on this thread; a second request for a running run key
    // returns none at once. Failures end up in the activity's errors().
    QCoro::Task<std::optional<output::Recognition>> recognize(QUuid id, OCRTask task);
    QCoro::Task<> recognizeSelectedIfNeeded();
    QCoro::Task<> recognizeSelected();

    // Capture sources. Snips need a screen grabber, which the desktop start gives; without one
    // every snip is refused as if permission were lacking.
    void setScreenGrabber(std::unique_ptr<platform::ScreenGrabber> grabber);
    QCoro::Task<std::optional<Capture>> captureScreen();
    QCoro::Task<> screenSnip();
    QCoro::Task<> snipAndCopy(OCRTask task, OutputFormat format);
    void openFiles();
    // Imports in the background; the returned task may be awaited or dropped. What it could not
    // open is named in importNotice().
    QCoro::Task<> importURLs(QStringList locations);
    // The files the latest import or paste could not open, each with the reason; none when it
    // opened everything or the notice was dismissed.
    const std::optional<QString>& importNotice() const { return m_importNotice; }
    void dismissImportNotice() { setImportNotice(std::nullopt); }
    bool pasteImage();
    bool clipboardHasImage() const;
    void openScreenRecordingSettings();
    // Whether this desktop has a settings page for the permission that can be opened.
    bool canOpenScreenRecordingSettings() const;

    // The open panel openFiles asks: file filter in, chosen paths out (empty when cancelled).
    // The window that shows the panels sets them; without one openFiles does nothing.
    using OpenPanel = std::function<QStringList(const QString& filter)>;
    void setOpenPanel(OpenPanel panel) { m_openPanel = std::move(panel); }

    // Copying and export.
    void copyText(const QString& text, OutputFormat format);
    void copyCurrent(OutputFormat format);
    // Copies a spotted region's text as Markdown and marks the region as the one copied.
    void copyRegion(const output::SpottedRegion& region);
    void setEditedText(const QString& text);
    void exportCurrent(OutputFormat format);
    // The file name the export proposes: title, a space, the task's title, ".", the extension.
    QString proposedExportName(const Capture& capture, OutputFormat format) const;

    // Every copy's way to the clipboard: the plain text with its richer forms beside it. The
    // plain text is what is recorded; an empty one copies nothing.
    void copyContent(const platform::ClipboardContent& content, OutputFormat format);
    // The current result's largest table as tab-separated text, recorded as a CSV copy.
    void copyTableAsTSV();
    // The current result's one formula as MathML, recorded as a LaTeX copy; nothing when the
    // result is not one formula or the formula is in doubt.
    void copyFormulaAsMathML();
    // Whether "Copy CSV" copies tab-separated text, for spreadsheets that split nothing else.
    bool copyTablesAsTSV() const { return m_copyTablesAsTSV; }
    void setCopyTablesAsTSV(bool enabled);
    // The current result as a word-processor file: the save panel, then pandoc. None when the
    // file was written or nothing was asked (no result, no panel, cancelled), else the reason.
    QCoro::Task<std::optional<QString>> exportWordDocument(WordFormat format);

    // The save panel export asks for a location: proposed name and file filter in, path or none
    // out. Without one export does nothing.
    using SavePanel = std::function<std::optional<QString>(const QString& proposedName, const QString& filter)>;
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

    // The global snip hot key. Registration completes later when the desktop has to answer;
    // a failure shows the hot key off until quit and leaves the stored preference alone.
    void registerHotKey();
    void setGlobalHotKeyEnabled(bool enabled);
    // The hot key this workspace registers (the desktop start gives the application's shared
    // one). A persistent workspace registers it at once when the user wants it; without one
    // there is nothing to register and the wish is only stored.
    void setGlobalHotKey(platform::GlobalHotKey* hotKey);
    // Puts a recent copy back on the clipboard; nothing else changes.
    void copyRecent(const CopiedItem& item);

    // Changing state.
    void addCaptures(std::vector<Capture> list);
    void removeCapture(const QUuid& id);
    // Removes captures the way the user does in the window: undoRemoval() brings the latest
    // such removal back, images included (their bytes are kept in memory meanwhile).
    void removeCapturesUndoably(const std::vector<QUuid>& ids);
    bool canUndoRemoval() const { return !m_removals.empty(); }
    void undoRemoval();
    // Merges what other processes saved meanwhile, then writes the library; false when it could
    // not be written (the reason is in saveError(), the state in memory stays as it was).
    bool save();
    std::optional<QString> saveError() const { return m_library->saveError(); }
    // Takes in what another process saved to the library file (also done on its own, shortly
    // after the file changes).
    void reloadLibrary();

    // The folder new images go to: the stored-images folder, or when not persistent a private
    // folder in the temporary folder that goes with the workspace.
    QString imageFolder() const { return m_library->imageFolder(); }

signals:
    void capturesChanged();
    void selectedIDChanged();
    void taskChanged();
    void formatChanged();
    void recentCopiesChanged();
    void showStripChanged();
    void showEngineChanged();
    void dropTargetedChanged();
    void screenRecordingDeniedChanged();
    void globalHotKeyEnabledChanged();
    void copyTablesAsTSVChanged();
    void copiedFeedbackChanged();
    void copiedRegionIDChanged();
    // The selection, the task, or the running runs or errors changed.
    void selectedStateChanged();
    // currentRecognition() holds another result (or none).
    void currentRecognitionChanged();
    // canUndoRemoval() may answer differently.
    void undoRemovalChanged();
    void importNoticeChanged();

private:
    Library libraryState() const { return Library{m_captures, m_recentCopies}; }
    void adoptLibrary(Library library);
    void followSelection();
    void setCurrentRecognition(std::optional<output::Recognition> recognition);
    void storeResult(Capture& capture, OCRTask task, const output::Recognition& recognition,
                     std::optional<std::vector<output::SpottedRegion>> regions);
    void onWillTerminate();
    void clearCopiedFeedback();
    // The run key of the selection and the task; none without a selection.
    std::optional<QString> selectedRunKey() const;
    void setImportNotice(std::optional<QString> notice);
    void bringWorkspaceForward();
    void setCopiedRegionID(std::optional<qint64> id);
    Capture* mutableCapture(const QUuid& id);
    QCoro::Task<> registerHotKeyNow();
    QCoro::Task<> hotKeySnip();
    void setGlobalHotKeyEnabledField(bool enabled);

    std::vector<Capture> m_captures;
    std::optional<QUuid> m_selectedID;
    OCRTask m_task = OCRTask::document;
    OutputFormat m_format = OutputFormat::formatted;
    std::vector<CopiedItem> m_recentCopies;
    bool m_showStrip = true;
    bool m_showEngine = false;
    bool m_dropTargeted = false;
    bool m_screenRecordingDenied = false;
    std::optional<QString> m_importNotice;
    SnipRefusal m_snipRefusal = SnipRefusal::denied;
    bool m_globalHotKeyEnabled = true;
    bool m_copyTablesAsTSV = false;
    std::optional<OutputFormat> m_copiedFeedback;
    std::optional<qint64> m_copiedRegionID;
    std::optional<output::Recognition> m_currentRecognition;

    // What undoRemoval() puts back: per removal, each capture with its place in the list and
    // the bytes of the files the library deletes with it (path, contents).
    struct RemovedCapture {
        std::size_t index = 0;
        Capture capture;
        std::vector<std::pair<QString, QByteArray>> files;
    };
    std::vector<std::vector<RemovedCapture>> m_removals;

    std::unique_ptr<CaptureLibrary> m_library;
    std::unique_ptr<RecognitionActivity> m_activity;
    CaptureSearch* m_search = nullptr; // a child
    std::unique_ptr<engine::OCREngine> m_engine;
    std::unique_ptr<platform::ScreenGrabber> m_screenGrabber;
    OpenPanel m_openPanel;
    QCache<QString, QImage> m_imageCache;
    QImage m_heldSamplePage;
    QMetaObject::Connection m_terminateObserver;
    std::function<void()> m_openWorkspaceWindow;
    QTimer m_feedbackTimer;
    SavePanel m_savePanel;
    platform::GlobalHotKey* m_globalHotKey = nullptr;
    // Counts hot-key wishes, so an answer that arrives after a newer wish is ignored.
    quint64 m_hotKeyWish = 0;
    bool m_hotKeySnipRunning = false;
};

} // namespace quillon::app
