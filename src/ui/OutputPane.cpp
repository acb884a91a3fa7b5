/*
 * Builds the output pane: a task bar and a notice bar, a stack of pages, and a bottom bar with the
 * format control, the status text and a recognize-again button. The stack holds the formatted
 * view, the code view and the progress, error, empty and recognize pages. Workspace, activity and
 * engine signals all lead to refresh, which runs updateShown again for as long as another refresh
 * is asked for during a pass. updateShown chooses the page through outputContent, then updates the
 * status and the notice. Recognition starts only on a change of selection or task, or on the
 * pane's first non-spontaneous show, through recognizeIfNeededOnDisplay.
 */
#include "ui/OutputPane.h"

#include "app/LibraryHousekeeping.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "output/FormatConversion.h"
#include "ui/CodeTextView.h"
#include "ui/EngineLabels.h"
#include "ui/ColorScheme.h"
#include "ui/FormattedView.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"
#include "ui/SearchMarker.h"
#include "ui/SegmentedControl.h"
#include "ui/SourcePaneControls.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon::ui {

using app::localized;

namespace {

constexpr int kTaskBarHeight = 52;
constexpr int kBottomBarHeight = 44;
constexpr int kBarPadding = 16;
constexpr int kBottomSpacing = 12;
constexpr int kRecognizeAgainSide = 28;
// The same 380-pixel floor that MainWindow gives the output pane.
constexpr int kMinimumWidth = 380;

QString fromU16(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QString taskTitle(OCRTask task)
{
    // A task's title doubles as its key in the string table.
    return localized(QString::fromLatin1(title(task).data(), qsizetype(title(task).size())));
}

QString formatTitle(OutputFormat format)
{
    // The format's raw value doubles as its key in the string table.
    const std::string_view raw = rawValue(format);
    return localized(QString::fromLatin1(raw.data(), qsizetype(raw.size())));
}

// The small spinning arc of the progress view; it turns only while shown.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        setAccessibleName(localized(QStringLiteral("Recognizing")));
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Steps 30° every 50 ms, so a full turn takes 12 steps, or 600 ms.
            m_angle = (m_angle + 30) % 360;
            QWidget::update();
        });
    }

protected:
    // The timer runs only while the indicator is shown, so a hidden progress page causes no
    // repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(Palette::hairline.current(), 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(Palette::inkSecondary.current(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, and negating the angle turns the 90° arc
        // clockwise.
        painter.drawArc(box, -m_angle * 16, 90 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QLabel* makeLabel(QWidget* parent, const QFont& font, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(alignment);
    // Plain text, so a message containing < or & is shown as written and not read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Both roles are set because labels draw with WindowText and text views draw with Text.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A centred column for the states shown instead of a result.
QVBoxLayout* centredColumn(QWidget* page, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    // This leading stretch and the trailing stretch each caller adds centre the page's widgets
    // vertically.
    column->addStretch(1);
    return column;
}

} // namespace

OutputPane::OutputPane(app::Workspace& workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setMinimumWidth(kMinimumWidth);
    setAccessibleName(localized(QStringLiteral("Output")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTaskBar());
    column->addWidget(new Hairline(false, this));
    column->addWidget(makeNoticeBar());

    m_stack = new QStackedWidget(this);
    m_formatted = new FormattedView(m_stack);
    m_code = new CodeTextView(m_stack);
    // The words searched for show marked in the result, in whichever form it is shown.
    for (QTextEdit* view : std::initializer_list<QTextEdit*>{m_formatted, m_code}) new SearchMarker(*view, *m_workspace.search());
    // Pages are chosen by widget pointer, never by index, so their order here carries no meaning.
    m_stack->addWidget(m_formatted);
    m_stack->addWidget(m_code);
    m_stack->addWidget(makeProgressPage());
    m_stack->addWidget(makeErrorPage());
    m_stack->addWidget(makeEmptyPage());
    m_stack->addWidget(makeRecognizePage());
    column->addWidget(m_stack, 1);

    column->addWidget(new Hairline(false, this));
    column->addWidget(makeBottomBar());

    // Every signal below leads to the same re-entry-safe refresh.
    const auto follow = [this] { refresh(); };
    for (auto signal : {&app::Workspace::capturesChanged, &app::Workspace::selectedIDChanged,
                        &app::Workspace::taskChanged, &app::Workspace::formatChanged,
                        &app::Workspace::importNoticeChanged}) {
        connect(&m_workspace, signal, this, follow);
    }
    for (auto signal : {&app::RecognitionActivity::runningChanged, &app::RecognitionActivity::errorsChanged,
                        &app::RecognitionActivity::timingsChanged}) {
        connect(&m_workspace.activity(), signal, this, follow);
    }
    // A capture or task shown for the first time is recognized: started by the change of what
    // is shown, once the pane shows the present state, never by a refresh.
    for (auto signal : {&app::Workspace::selectedIDChanged, &app::Workspace::taskChanged})
        connect(&m_workspace, signal, this, [this] { recognizeIfNeededOnDisplay(false); });
    engine::OCREngine& engine = m_workspace.engine();
    for (auto signal : {&engine::OCREngine::phaseChanged, &engine::OCREngine::usingVisionFallbackChanged,
                        &engine::OCREngine::isDownloadingColdModelChanged,
                        &engine::OCREngine::downloadingModelSizeGBChanged,
                        &engine::OCREngine::downloadElapsedSecondsChanged, &engine::OCREngine::answererChanged,
                        &engine::OCREngine::fallbackReasonChanged}) {
        connect(&engine, signal, this, follow);
    }

    // Sets the first colours; later calls return early unless the appearance differs from the one
    // last applied.
    applyAppearance();
    refresh();
}

QWidget* OutputPane::makeTaskBar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kTaskBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 0);
    QStringList titles;
    // Titles follow kAllTasks, so a segment's index maps back to the task at the same index.
    for (OCRTask task : kAllTasks) titles << taskTitle(task);
    m_taskControl = new SegmentedControl(localized(QStringLiteral("Task")), titles, false, bar);
    row->addWidget(m_taskControl, 1, Qt::AlignVCenter);
    connect(m_taskControl, &SegmentedControl::activated, this,
            [this](int index) { m_workspace.setTask(kAllTasks[std::size_t(index)]); });
    return bar;
}

QWidget* OutputPane::makeNoticeBar()
{
    m_noticeBar = new QWidget(this);
    m_noticeBar->setAccessibleName(localized(QStringLiteral("Notice")));
    auto* row = new QHBoxLayout(m_noticeBar);
    row->setContentsMargins(kBarPadding, 8, kBarPadding, 8);
    row->setSpacing(10);
    auto* symbol = new sourcepane::SymbolLabel(QStringLiteral("exclamationmark.triangle"), 13, Palette::inkSecondary, m_noticeBar);
    row->addWidget(symbol, 0, Qt::AlignTop);
    m_notice = new sourcepane::PaletteLabel(QString(), Palette::inkSecondary, m_noticeBar);
    m_notice->setFont(interfaceFont(12));
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_notice, 1);
    m_noticeButton = new sourcepane::PaneButton(localized(QStringLiteral("Recognition Engine…")), false,
                                                sourcepane::PaneButton::Size::small, m_noticeBar);
    // Opens the engine sheet through the workspace flag, the same way the model pill does.
    connect(m_noticeButton, &QPushButton::clicked, this, [this] { m_workspace.setShowEngine(true); });
    row->addWidget(m_noticeButton, 0, Qt::AlignVCenter);
    m_dismissNotice = new sourcepane::PaneButton(localized(QStringLiteral("Dismiss")), false,
                                                 sourcepane::PaneButton::Size::small, m_noticeBar);
    // Dismisses the import notice when there is one, else the housekeeping notice; updateNotice
    // shows them in that order. The bar is updated at once.
    connect(m_dismissNotice, &QPushButton::clicked, this, [this] {
        if (m_workspace.importNotice())
            m_workspace.dismissImportNotice();
        else
            m_workspace.library().dismissHousekeeping();
        updateNotice();
    });
    row->addWidget(m_dismissNotice, 0, Qt::AlignVCenter);
    // Hidden until updateNotice has text for it.
    m_noticeBar->hide();
    return m_noticeBar;
}

QWidget* OutputPane::makeBottomBar()
{
    m_bottomBar = new QWidget(this);
    m_bottomBar->setFixedHeight(kBottomBarHeight);
    auto* row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 0);
    row->setSpacing(kBottomSpacing);

    QStringList titles;
    // Titles follow kAllFormats, so index and format line up as in the task bar.
    for (OutputFormat format : kAllFormats) titles << formatTitle(format);
    m_formatControl = new SegmentedControl(localized(QStringLiteral("Format")), titles, true, m_bottomBar);
    connect(m_formatControl, &SegmentedControl::activated, this,
            [this](int index) { m_workspace.setFormat(kAllFormats[std::size_t(index)]); });
    row->addWidget(m_formatControl, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_status = makeLabel(m_bottomBar, interfaceFont(11), Qt::AlignRight | Qt::AlignVCenter);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_status, 0, Qt::AlignVCenter);

    m_recognizeAgain = new QToolButton(m_bottomBar);
    m_recognizeAgain->setAutoRaise(true);
    m_recognizeAgain->setFixedSize(kRecognizeAgainSide, kRecognizeAgainSide);
    m_recognizeAgain->setIconSize(QSize(14, 14));
    m_recognizeAgain->setToolTip(localized(QStringLiteral("Recognize Again")));
    m_recognizeAgain->setAccessibleName(localized(QStringLiteral("Recognize Again")));
    m_recognizeAgain->setFocusPolicy(Qt::StrongFocus);
    m_recognizeAgain->setCursor(Qt::PointingHandCursor);
    // Runs recognition on the selection again, the same action as Retry and Recognize.
    connect(m_recognizeAgain, &QToolButton::clicked, this, [this] { m_workspace.recognizeSelected(); });
    row->addWidget(m_recognizeAgain, 0, Qt::AlignVCenter);
    return m_bottomBar;
}

QWidget* OutputPane::makeProgressPage()
{
    m_progressPage = new QWidget(m_stack);
    QVBoxLayout* column = centredColumn(m_progressPage, 10);
    column->addWidget(new BusyIndicator(m_progressPage), 0, Qt::AlignHCenter);
    m_downloadHeadline = makeLabel(m_progressPage, interfaceFont(13, QFont::DemiBold));
    m_downloadHeadline->setWordWrap(true);
    m_downloadDetail = makeLabel(m_progressPage, interfaceFont(11.5));
    m_downloadDetail->setWordWrap(true);
    // Visible only while a cold model downloads; showProgress toggles it.
    m_useVisionNow = new QPushButton(localized(QStringLiteral("Use Apple Vision Now")), m_progressPage);
    m_useVisionNow->setFont(interfaceFont(11));
    m_useVisionNow->setAccessibleName(m_useVisionNow->text());
    connect(m_useVisionNow, &QPushButton::clicked, this, [this] { m_workspace.engine().useVisionNow(); });
    m_progressLine = makeLabel(m_progressPage, interfaceFont(12, QFont::Medium));
    column->addWidget(m_downloadHeadline);
    column->addWidget(m_downloadDetail);
    column->addSpacing(4);
    column->addWidget(m_useVisionNow, 0, Qt::AlignHCenter);
    column->addWidget(m_progressLine);
    column->addStretch(1);
    return m_progressPage;
}

QWidget* OutputPane::makeErrorPage()
{
    m_errorPage = new QWidget(m_stack);
    QVBoxLayout* column = centredColumn(m_errorPage, 12);
    m_errorIcon = new QLabel(m_errorPage);
    m_errorIcon->setAlignment(Qt::AlignCenter);
    m_errorMessage = makeLabel(m_errorPage, interfaceFont(12));
    m_errorMessage->setWordWrap(true);
    // updateShown caps the message's height using this same 320-pixel width.
    m_errorMessage->setFixedWidth(320);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable and focusable, so the error can be copied with the keyboard.
    m_errorMessage->setFocusPolicy(Qt::StrongFocus);
    m_retry = new QPushButton(localized(QStringLiteral("Retry")), m_errorPage);
    m_retry->setAccessibleName(m_retry->text());
    connect(m_retry, &QPushButton::clicked, this, [this] { m_workspace.recognizeSelected(); });
    column->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    column->addWidget(m_errorMessage, 0, Qt::AlignHCenter);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_errorPage;
}

QWidget* OutputPane::makeEmptyPage()
{
    m_emptyPage = new QWidget(m_stack);
    QVBoxLayout* column = centredColumn(m_emptyPage, 8);
    m_emptyTitle = makeLabel(m_emptyPage, interfaceFont(14, QFont::Medium));
    m_emptyTitle->setText(localized(QStringLiteral("No Capture Selected")));
    m_emptyDetail = makeLabel(m_emptyPage, interfaceFont(12.5));
    m_emptyDetail->setText(
        localized(QStringLiteral("Snip a screen region or drop a PDF to see typeset math, Markdown, and CSV here.")));
    m_emptyDetail->setWordWrap(true);
    // This fixed width is the one passed to heightForWidth below.
    m_emptyDetail->setFixedWidth(280);
    // A centred label is given its plain size hint; its wrapped height must be asked for.
    m_emptyDetail->setFixedHeight(m_emptyDetail->heightForWidth(280));
    column->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    column->addWidget(m_emptyDetail, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_emptyPage;
}

QWidget* OutputPane::makeRecognizePage()
{
    m_recognizePage = new QWidget(m_stack);
    QVBoxLayout* column = centredColumn(m_recognizePage, 0);
    m_recognize = new QPushButton(localized(QStringLiteral("Recognize")), m_recognizePage);
    m_recognize->setAccessibleName(m_recognize->text());
    m_recognize->setFont(interfaceFont(13, QFont::Medium));
    m_recognize->setCursor(Qt::PointingHandCursor);
    connect(m_recognize, &QPushButton::clicked, this, [this] { m_workspace.recognizeSelected(); });
    column->addWidget(m_recognize, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_recognizePage;
}

QWidget* OutputPane::contentWidget() const
{
    // Whichever page of the stack is showing now.
    return m_stack->currentWidget();
}

QAbstractButton* OutputPane::recognizeAgainButton() const
{
    return m_recognizeAgain;
}

QAbstractButton* OutputPane::retryButton() const
{
    return m_retry;
}

QString OutputPane::statusText() const
{
    // Empty while the label is hidden because no form of the status fits.
    return m_status->isHidden() ? QString() : m_status->text();
}

QString OutputPane::noticeText() const
{
    // Empty while the notice bar is hidden.
    return m_noticeBar->isHidden() ? QString() : m_notice->text();
}

QAbstractButton* OutputPane::noticeButton() const
{
    return m_noticeButton;
}

QAbstractButton* OutputPane::dismissNoticeButton() const
{
    return m_dismissNotice;
}

void OutputPane::refresh()
{
    // Guards against re-entry. A signal fired during updateShown, such as the setFormat below,
    // sets m_refreshAgain instead of recursing, and the loop then makes one more pass.
    if (m_inRefresh) {
        m_refreshAgain = true;
        return;
    }
    m_inRefresh = true;
    do {
        m_refreshAgain = false;
        updateShown();
    } while (m_refreshAgain);
    m_inRefresh = false;
}

void OutputPane::updateShown()
{
    const std::optional<output::Recognition>& recognition = m_workspace.currentRecognition();
    const bool running = m_workspace.isSelectedRunning();
    const std::optional<QString> error = m_workspace.selectedError();
    const bool hasSelection = m_workspace.selectedCapture() != nullptr;

    m_taskControl->setSelectedIndex(int(m_workspace.task()));
    m_formatControl->setSelectedIndex(int(m_workspace.format()));
    // With no result, csvUnavailable is asked about nothing at all.
    const bool noCsv = csvUnavailable(recognition ? std::optional<std::span<const output::OutputBlock>>(recognition->blocks)
                                                  : std::nullopt);
    // CSV is disabled, not removed, so segment indices keep matching kAllFormats.
    m_formatControl->setItemDisabled(int(OutputFormat::csv), noCsv);
    m_recognizeAgain->setEnabled(recognizeAgainEnabled(hasSelection, running));

    // outputContent picks the page from four facts: a result, a run in progress, an error, and a
    // selection.
    m_content = outputContent({recognition.has_value(), running, error.has_value(), hasSelection});
    switch (m_content) {
    case OutputContent::result:
        // showResult chooses the formatted or code page itself.
        showResult();
        break;
    case OutputContent::progress:
        showProgress();
        m_stack->setCurrentWidget(m_progressPage);
        break;
    case OutputContent::error:
        // The message fits 320 pixels; its height is cut at four lines of the label's font.
        m_errorMessage->setText(*error);
        // At most four lines; the whole message stays in the tooltip.
        m_errorMessage->setFixedHeight(
            std::min(m_errorMessage->heightForWidth(320), 4 * m_errorMessage->fontMetrics().lineSpacing()));
        m_errorMessage->setToolTip(*error);
        m_stack->setCurrentWidget(m_errorPage);
        break;
    case OutputContent::empty:
        m_stack->setCurrentWidget(m_emptyPage);
        break;
    case OutputContent::recognize:
        m_stack->setCurrentWidget(m_recognizePage);
        break;
    }

    // Who made the result on screen, not who would answer now: a result keeps its producer.
    const std::optional<ShownResult> shown = shownResult(m_workspace);
    const std::optional<engine::ResultProducer> producer = shown ? shown->producer : std::nullopt;
    // statusTextForms gives candidate strings; updateStatus shows the first one that fits the bar.
    m_statusForms = statusTextForms(m_workspace.selectedTiming(), running, recognition.has_value(),
                                    producerLabel(producer), producerDetail(producer));
    updateStatus();
    updateNotice();

    // m_csvUnavailable stays unset until the first non-spontaneous show, so no format is switched
    // before then. After that, formatAfterCsvChange compares the old and new CSV availability with
    // the current format, and the format changes only when it returns a different one. That change
    // emits formatChanged and so triggers another refresh pass.
    if (m_csvUnavailable) {
        const bool was = *m_csvUnavailable;
        m_csvUnavailable = noCsv;
        const OutputFormat next = formatAfterCsvChange(was, noCsv, m_workspace.format());
        if (next != m_workspace.format()) m_workspace.setFormat(next);
    }
}

// Reached only for OutputContent::result, so a recognition is present.
void OutputPane::showResult()
{
    const std::optional<output::Recognition>& recognition = m_workspace.currentRecognition();
    const OutputFormat format = m_workspace.format();
    if (format == OutputFormat::formatted) {
        m_formatted->setRecognition(*recognition);
        m_stack->setCurrentWidget(m_formatted);
        return;
    }
    if (format == OutputFormat::markdown) {
        // Only Markdown can be edited; each edit is handed to the workspace as the edited text.
        m_code->setEditable(true);
        m_code->setOnEdit([this](const QString& text) { m_workspace.setEditedText(text); });
        m_code->setText(fromU16(recognition->markdown));
    } else {
        // Other text formats are generated from the recognition, so they are read-only and the
        // edit callback is cleared.
        m_code->setEditable(false);
        m_code->setOnEdit({});
        m_code->setText(fromU16(output::outputText(*recognition, format)));
    }
    m_code->setAccessibleName(formatTitle(format));
    m_stack->setCurrentWidget(m_code);
}

void OutputPane::showProgress()
{
    const engine::OCREngine& engine = m_workspace.engine();
    // Shows either the three download widgets or the single progress line, never both.
    const bool downloading = engine.isDownloadingColdModel();
    m_downloadHeadline->setVisible(downloading);
    m_downloadDetail->setVisible(downloading);
    m_useVisionNow->setVisible(downloading);
    m_progressLine->setVisible(!downloading);
    if (downloading) {
        m_downloadHeadline->setText(downloadHeadline(engine.downloadingModelSizeGB()));
        m_downloadDetail->setText(downloadDetail(engine.downloadElapsedSeconds()));
    } else {
        m_progressLine->setText(progressText(engine.phase() == engine::Phase::loading));
    }
}

void OutputPane::updateStatus()
{
    // The room left in the bottom bar once the format control and the button have theirs.
    const int available = m_bottomBar->width() - 2 * kBarPadding - m_formatControl->sizeHint().width() -
                          kRecognizeAgainSide - 2 * kBottomSpacing;
    const QFontMetrics metrics(m_status->font());
    const std::optional<QString> text =
        firstFitting(m_statusForms, [&](const QString& form) { return metrics.horizontalAdvance(form) <= available; });
    m_status->setText(text.value_or(QString()));
    m_status->setVisible(text.has_value());
}

void OutputPane::updateNotice()
{
    // One notice at most, the most specific first: the files the user just dropped, pasted or
    // opened that could not be opened (until dismissed), what start-up did to the user's own files
    // (until dismissed), a second try that failed under a result still shown, then an image from
    // outside the library's own folder, which waits to be asked for, then a table result without
    // a table, then a result the platform recognizer read for a task it cannot do, then the sample
    // page's prepared result, then the platform recognizer answering in place of a model at all.
    std::optional<QString> text = m_workspace.importNotice();
    if (!text) text = app::housekeepingNotice(m_workspace.library().housekeeping());
    // Only the import and housekeeping notices can be dismissed, and those never offer the engine
    // button.
    const bool dismissable = text.has_value();
    bool offerEngine = !dismissable;
    const bool result = m_content == OutputContent::result;
    const std::optional<QString> error = m_workspace.selectedError();
    const app::Capture* selected = m_workspace.selectedCapture();
    // A failed retry while an older result is still shown appears here instead of the error page.
    if (!text && result && error) {
        text = localized(QStringLiteral("Recognize Again failed: %1")).arg(*error);
        offerEngine = false;
    } else if (!text && selected && m_workspace.isOutsideImage(*selected)) {
        text = localized(QStringLiteral("This image lies outside the Captures folder; it is recognized only when you ask."));
        offerEngine = false;
    } else if (!text && result) {
        const std::optional<ShownResult> shown = shownResult(m_workspace);
        const std::optional<output::Recognition>& recognition = m_workspace.currentRecognition();
        if (recognition) text = noTableNotice(m_workspace.task(), recognition->blocks);
        if (!text && shown && shown->producer && readsPlainTextOnly(*shown->producer))
            text = taskNeedsModelNotice(m_workspace.task());
        if (!text && shown && shown->producer && shown->producer->kind == engine::ResultProducer::Kind::sample)
            text = exampleResultNotice(pillLabel(m_workspace.engine()));
    }
    if (!text) text = standInNotice(m_workspace.engine());
    // With no notice the label keeps its old text, but the bar is hidden.
    if (text) {
        m_notice->setText(*text);
        m_notice->setAccessibleName(*text);
    }
    m_noticeButton->setVisible(offerEngine);
    m_dismissNotice->setVisible(dismissable);
    m_noticeBar->setVisible(text.has_value());
}

void OutputPane::recognizeIfNeededOnDisplay(bool force)
{
    // Nothing starts before the pane's first non-spontaneous show.
    if (!m_onScreen) return;
    const std::optional<QUuid> id = m_workspace.selectedID();
    // Without a selection there is nothing to recognize, whatever the task.
    const QString key = id ? app::RecognitionActivity::runKey(*id, m_workspace.task()) : QString();
    // The same capture-and-task key is skipped unless forced. With no selection the key is empty,
    // so repeated changes with nothing selected are skipped too.
    if (!force && key == m_displayKey) return;
    m_displayKey = key;
    m_workspace.recognizeSelectedIfNeeded();
}

void OutputPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as un-minimizing, and are ignored here.
    if (event->spontaneous()) return;
    m_onScreen = true;
    // Records CSV availability once, as the baseline updateShown compares against.
    if (!m_csvUnavailable) {
        const std::optional<output::Recognition>& recognition = m_workspace.currentRecognition();
        m_csvUnavailable = csvUnavailable(
            recognition ? std::optional<std::span<const output::OutputBlock>>(recognition->blocks) : std::nullopt);
    }
    refresh();
    // Forced, so the selection present at first show is checked even if its key was already
    // recorded.
    recognizeIfNeededOnDisplay(true);
}

void OutputPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes the room in the bottom bar, so the status form is chosen again.
    updateStatus();
}

void OutputPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface.resolved(appearanceOf(palette())));
}

void OutputPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isAppearanceEvent(*event)) applyAppearance();
}

void OutputPane::applyAppearance()
{
    const Appearance appearance = appearanceOf(palette());
    // Skips the work when the appearance has not changed.
    if (appearance == m_appearance) return;
    m_appearance = appearance;
    const auto colour = [appearance](const PaletteColor& color) { return color.resolved(appearance); };
    setTextColour(m_downloadHeadline, colour(Palette::ink));
    setTextColour(m_downloadDetail, colour(Palette::inkSecondary));
    setTextColour(m_progressLine, colour(Palette::inkSecondary));
    setTextColour(m_errorMessage, colour(Palette::inkSecondary));
    setTextColour(m_emptyTitle, colour(Palette::inkSecondary));
    setTextColour(m_emptyDetail, colour(Palette::inkTertiary));
    setTextColour(m_status, colour(Palette::inkSecondary));
    const qreal ratio = devicePixelRatioF();
    m_errorIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), 20, colour(Palette::inkTertiary), ratio));
    m_recognizeAgain->setIcon(QIcon(symbolPixmap(QStringLiteral("arrow.clockwise"), 14, colour(Palette::inkSecondary), ratio)));

    // The prominent button: accent fill, white title.
    const QColor accent = colour(Palette::accent);
    // Accent fill with a white title; hover darkens the accent by a factor of 110 and focus adds a
    // border 140 lighter.
    m_recognize->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                              " border-radius: 7px; padding: 7px 20px; }"
                                              "QPushButton:hover { background: %2; }"
                                              "QPushButton:focus { border: 2px solid %3; }")
                                   .arg(accent.name(), accent.darker(110).name(), accent.lighter(140).name()));
    QWidget::update();
}

QWidget* makeOutputPane(app::Workspace& workspace, QWidget* parent)
{
    return new OutputPane(workspace, parent);
}

} // namespace quillon::ui
