/*
 * Shows the selected capture's image as a page on a scrollable canvas drawn over a grid, with
 * overlays for zoom controls, an empty state and a screen-recording banner. Workspace signals
 * drive reload, which chooses and decodes the image, and refreshPage, which passes the regions,
 * scanning flag and motion setting to the canvas. layoutLayers decides which layers are visible
 * and places them. Images whose header reports more than kBackgroundDecodePixels are decoded on a
 * worker thread, and the result is kept in m_largePath and m_largeImage for a second reload to
 * pick up. The tab order is rebuilt after every refresh and layout.
 */
#include "ui/SourcePane.h"

#include "app/Workspace.h"
#include "platform/ReducedMotion.h"
#include "platform/RegularFile.h"
#include "ui/Palette.h"
#include "ui/SourcePaneControls.h"
#include "ui/SourcePanePage.h"

#include <QDBusConnection>
#include <QEvent>
#include <QFile>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillon::ui {
namespace {

using namespace sourcepane;

// paintEvent draws a line every 24 units, each 0.5 units thick.
constexpr int kGridSpacing = 24;
constexpr qreal kGridLine = 0.5;
// The zoom control sits this far from the bottom and the banner this far from the top. The
// banner's width also leaves this much on each side.
constexpr int kOverlayPadding = 14;

// The reader of a regular file only: a library entry naming a FIFO or a device must not hold
// the interface thread in open() or in a read that never ends.
QImage readRegularFile(const QString& path)
{
    QFile file(path);
    // Runs on the worker thread started by startLoading. A file that cannot be opened or decoded
    // gives a null image.
    return platform::openRegularFile(file) ? QImageReader(&file).read() : QImage();
}

QSize headerSize(const QString& path)
{
    QFile file(path);
    // Reads only the header, so the pixel count can be checked without decoding the image.
    return platform::openRegularFile(file) ? QImageReader(&file).size() : QSize();
}

// The resolution an image records, or none when it carries only the decoder's default.
std::optional<double> recordedDotsPerInch(const QImage& image)
{
    // Computed once from a fresh image, so the comparison uses whatever default Qt assigns.
    static const int kDefaultDotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const int dotsPerMeter = image.dotsPerMeterX();
    if (dotsPerMeter <= 0 || dotsPerMeter == kDefaultDotsPerMeter) return std::nullopt;
    // Dots per metre times 0.0254 metres per inch, rounded. For example, 11811 becomes 299.99,
    // which rounds to 300.
    return std::round(dotsPerMeter * 0.0254);
}

} // namespace

// The canvas is created without a parent. setWidget below places it inside the scroll area, which
// then owns it.
SourcePane::SourcePane(app::Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_reducedMotion(platform::prefersReducedMotion())
    , m_scroll(new QScrollArea(this))
    , m_canvas(new PageCanvas([this](const output::SpottedRegion& region) { m_workspace.copyRegion(region); },
                              PageCanvas::Gestures{
                                  [this](int delta) { setZoom(m_rules.wheeled(effectiveScale(), delta)); },
                                  [this](qreal magnification) { pinchChanged(magnification); },
                                  [this] { pinchEnded(); },
                              },
                              nullptr))
    , m_zoomControl(new ZoomControl([this] { zoomOut(); }, [this] { zoomIn(); }, [this] { toggleFit(); }, this))
    , m_empty(new EmptySource([this] { m_workspace.screenSnip(); }, [this] { m_workspace.openFiles(); }, this))
    , m_banner(new ScreenRecordingBanner(
          ScreenRecordingBanner::Actions{
              [this] { m_workspace.openScreenRecordingSettings(); },
              [this] { m_workspace.openFiles(); },
              [this] { m_workspace.pasteImage(); },
              // Clearing the flag hides the banner: its change signal lays the layers out again.
              [this] { m_workspace.setScreenRecordingDenied(false); },
          },
          this))
{
    // paintEvent fills the whole rectangle, so Qt can skip erasing the background first.
    setMinimumSize(200, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The desktop's wish is asked without waiting: the page animates until it says otherwise.
    platform::askReducedMotion(QDBusConnection::sessionBus(), this, [this](bool reduced) { setReducedMotion(reduced); });

    m_scroll->setFrameShape(QFrame::NoFrame);
    // The canvas keeps the size layoutCanvas gives it rather than following the viewport, and a
    // smaller canvas sits at the top left.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    // The scroll area paints its widget's background; the grid must show through around the page.
    m_canvas->setAutoFillBackground(false);
    // The scroll area takes no focus, so Tab moves only through the chain built in
    // rebuildFocusChain.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // A viewport resize, for example when a scroll bar appears, needs the canvas laid out again.
    // eventFilter handles that.
    m_scroll->viewport()->installEventFilter(this);

    // Raised in this order, so the banner ends up above the empty state, which is above the zoom
    // control and the scroll area.
    m_zoomControl->raise();
    m_empty->raise();
    m_banner->raise();

    connect(&m_loading, &QFutureWatcher<QImage>::finished, this, &SourcePane::finishLoading);
    connect(&m_workspace, &app::Workspace::selectedIDChanged, this, [this] {
        // A new selection forgets the previous zoom and any pinch in progress before loading its
        // image.
        m_zoom.reset();
        m_gestureBase.reset();
        reload();
    });
    connect(&m_workspace, &app::Workspace::capturesChanged, this, &SourcePane::reload);
    // A recognition that found the picture gone is the moment to stop showing it.
    connect(&m_workspace.activity(), &app::RecognitionActivity::errorsChanged, this, &SourcePane::reload);
    // These signals change only what is drawn on the page, not which layers are visible or where
    // they go.
    connect(&m_workspace, &app::Workspace::taskChanged, this, &SourcePane::refreshPage);
    connect(&m_workspace.activity(), &app::RecognitionActivity::runningChanged, this, &SourcePane::refreshPage);
    connect(&m_workspace, &app::Workspace::copiedRegionIDChanged, this, &SourcePane::refreshPage);
    // These signals change only which overlays show and where they sit.
    connect(&m_workspace, &app::Workspace::showStripChanged, this, &SourcePane::layoutLayers);
    connect(&m_workspace, &app::Workspace::screenRecordingDeniedChanged, this, &SourcePane::layoutLayers);
    reload();
}

SourcePane::~SourcePane() = default;

void SourcePane::setZoomRange(double lower, double upper)
{
    // Bounds given in either order are accepted, and a zoom already set is clamped into the new
    // range.
    m_rules.lower = std::min(lower, upper);
    m_rules.upper = std::max(lower, upper);
    if (m_zoom) m_zoom = m_rules.clamp(*m_zoom);
    layoutLayers();
}

void SourcePane::setPageInset(double points)
{
    // A negative inset is treated as 0.
    m_rules.inset = std::max(0.0, points);
    layoutLayers();
}

void SourcePane::setReducedMotion(bool reduced)
{
    m_reducedMotion = reduced;
    refreshPage();
}

double SourcePane::effectiveScale() const
{
    // The scale depends on the optional zoom, the image's size in points and the whole pane's
    // size, so any of them changing changes the page size.
    return m_rules.effectiveScale(m_zoom, m_imagePoints, QSizeF(size()));
}

bool SourcePane::showsBanner() const
{
    return m_workspace.screenRecordingDenied();
}

// MARK: - Zoom

void SourcePane::zoomIn()
{
    setZoom(m_rules.zoomedIn(effectiveScale()));
}

void SourcePane::zoomOut()
{
    setZoom(m_rules.zoomedOut(effectiveScale()));
}

void SourcePane::toggleFit()
{
    // The result depends only on the current zoom, not on the scale or the pane size.
    setZoom(ZoomRules::toggledFit(m_zoom));
}

void SourcePane::setZoom(std::optional<double> zoom)
{
    QScrollBar* horizontal = m_scroll->horizontalScrollBar();
    QScrollBar* vertical = m_scroll->verticalScrollBar();
    const QSize visible = m_scroll->viewport()->size();
    // Keep the point at the centre of the view where it is.
    const double fx = (horizontal->value() + visible.width() / 2.0) / std::max(1, m_canvas->width());
    const double fy = (vertical->value() + visible.height() / 2.0) / std::max(1, m_canvas->height());
    m_zoom = zoom;
    // Resizes the canvas first, so the scroll bar ranges fit the new size before the values are
    // set.
    layoutLayers();
    horizontal->setValue(int(std::lround(fx * m_canvas->width() - m_scroll->viewport()->width() / 2.0)));
    vertical->setValue(int(std::lround(fy * m_canvas->height() - m_scroll->viewport()->height() / 2.0)));
}

void SourcePane::pinchChanged(qreal magnification)
{
    // Changes smaller than the minimum delta since the last applied step are ignored, to avoid
    // relaying out on every tiny change.
    if (std::abs(magnification - m_appliedMagnification) < ZoomRules::kMinimumMagnificationDelta) return;
    m_appliedMagnification = magnification;
    // The scale at the start of the gesture is kept as the base, so each magnification applies to
    // that base and successive steps do not compound.
    if (!m_gestureBase) m_gestureBase = effectiveScale();
    setZoom(m_rules.pinched(*m_gestureBase, magnification));
}

void SourcePane::pinchEnded()
{
    // Resetting the base lets the next pinch capture a fresh one.
    m_gestureBase.reset();
    m_appliedMagnification = 1;
}

// MARK: - Workspace state

// A picture of many megapixels takes a noticeable time to decode; its header tells how large it
// is, so only those go to a worker thread while everything else comes from the workspace's cache.
void SourcePane::startLoading(const QString& path)
{
    // A second request for the path already being decoded starts nothing. setFuture makes the
    // watcher follow only the newest job.
    if (path == m_loadingPath) return;
    m_loadingPath = path;
    m_loading.setFuture(QtConcurrent::run([path] { return readRegularFile(path); }));
}

void SourcePane::finishLoading()
{
    // An empty path means the selection moved on since the job started, so its result is
    // discarded.
    if (m_loadingPath.isEmpty()) return;
    // A failed decode is remembered too, so it shows the empty state instead of decoding again.
    m_largePath = std::exchange(m_loadingPath, QString());
    m_largeImage = m_loading.result();
    reload();
}

void SourcePane::reload()
{
    const app::Capture* capture = m_workspace.selectedCapture();
    QImage image;
    if (capture) {
        const QString& path = capture->imagePath;
        // The header is read on every reload, including for the image already cached.
        const QSize header = headerSize(path);
        // Only one background-decoded image is kept. Anything below the size threshold comes from
        // the workspace instead.
        if (path == m_largePath) image = m_largeImage;
        else if (qint64(header.width()) * header.height() > kBackgroundDecodePixels) startLoading(path);
        else if (std::optional<QImage> loaded = m_workspace.fullImage(*capture)) image = std::move(*loaded);
    }
    // A selection that moved on drops the decode it started.
    if (!capture || capture->imagePath != m_loadingPath) m_loadingPath.clear();
    // Comparing cache keys skips recomputing the point size when the same image comes back.
    if (image.cacheKey() != m_image.cacheKey()) {
        m_image = image;
        m_imagePoints = m_image.isNull() ? QSizeF() : imagePointSize(m_image.size(), recordedDotsPerInch(m_image));
    }
    refreshPage();
    layoutLayers();
}

void SourcePane::refreshPage()
{
    PageContent content;
    content.image = m_image;
    const app::Capture* capture = m_workspace.selectedCapture();
    // Regions are shown only in the spotting task and only when the capture has them.
    if (capture && m_workspace.task() == OCRTask::spotting && capture->spottedRegions)
        content.regions = *capture->spottedRegions;
    content.copiedRegionID = m_workspace.copiedRegionID();
    content.scanning = m_workspace.isSelectedRunning();
    content.reducedMotion = m_reducedMotion;
    m_canvas->setContent(std::move(content));
    // The region boxes may have changed, and they are part of the tab order.
    rebuildFocusChain();
}

// MARK: - Layout

void SourcePane::layoutLayers()
{
    const bool page = showsPage();
    m_scroll->setVisible(page);
    m_zoomControl->setVisible(page);
    // The empty state stays hidden while a decode is running, so only the grid shows until it
    // finishes.
    m_empty->setVisible(!page && !isLoading());
    m_banner->setVisible(showsBanner());
    if (showsBanner()) {
        // The banner's cause is permission only when the workspace reports the capture as denied.
        // The second argument is true only when it is also possible to open the settings.
        const bool denied = m_workspace.snipRefusal() == app::Workspace::SnipRefusal::denied;
        m_banner->setCause(denied ? ScreenRecordingBanner::Cause::permission : ScreenRecordingBanner::Cause::noWayToSnip,
                           denied && m_workspace.canOpenScreenRecordingSettings());
    }

    // The scroll area always covers the whole pane, whether it is visible or not.
    m_scroll->setGeometry(rect());
    if (page) {
        layoutCanvas();
        const QSize control = m_zoomControl->size();
        // Centred horizontally, kOverlayPadding above the bottom edge, and moved down by the
        // control's shadow margin.
        m_zoomControl->move((width() - control.width()) / 2,
                            height() - kOverlayPadding - control.height() + ZoomControl::kShadowMargin);
        m_zoomControl->show(ZoomRules::percent(effectiveScale()), !m_zoom.has_value());
    } else {
        // The empty state's buttons show only while the strip is hidden.
        m_empty->setButtonsShown(!m_workspace.showStrip());
        const app::Capture* capture = m_workspace.selectedCapture();
        // A path is given only when a capture is selected and no decode is running.
        m_empty->setMissingImage(capture && !isLoading() ? std::optional(capture->imagePath) : std::nullopt);
        // At most 480 wide, with its height limited to the pane, and centred on both axes.
        const int emptyWidth = std::min(width(), 480);
        const int emptyHeight = std::min(height(), m_empty->heightForWidth(emptyWidth));
        m_empty->setGeometry((width() - emptyWidth) / 2, (height() - emptyHeight) / 2, emptyWidth, emptyHeight);
    }
    if (m_banner->isVisible()) {
        const int margin = ScreenRecordingBanner::kShadowMargin;
        // The banner's content width leaves padding on each side, is capped at kMaximumWidth and
        // is never negative. The shadow margin is then added on both sides, and the top is raised
        // by the same margin.
        const int content = std::min(width() - 2 * kOverlayPadding, ScreenRecordingBanner::kMaximumWidth);
        const int bannerWidth = std::max(content, 0) + 2 * margin;
        const int bannerHeight = m_banner->heightForWidth(bannerWidth);
        // When heightForWidth gives no positive height, the size hint's height is used instead.
        m_banner->setGeometry((width() - bannerWidth) / 2, kOverlayPadding - margin, bannerWidth,
                              bannerHeight > 0 ? bannerHeight : m_banner->sizeHint().height());
    }
    rebuildFocusChain();
}

void SourcePane::layoutCanvas()
{
    const double scale = effectiveScale();
    const QSizeF pageSize(scale * m_imagePoints.width(), scale * m_imagePoints.height());
    // The page at the current scale plus the inset on every side, rounded up to whole units.
    const QSize needed(int(std::ceil(pageSize.width() + 2 * m_rules.inset)), int(std::ceil(pageSize.height() + 2 * m_rules.inset)));
    // The visible area shrinks by a scroll bar's thickness on the axis across an overflowing one.
    const QSize area = m_scroll->maximumViewportSize();
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    bool overflowX = needed.width() > area.width();
    bool overflowY = needed.height() > area.height();
    // A scroll bar on one axis narrows the other. With an area of 800×600, a bar of 15 and a page
    // needing 790×700, the vertical overflow makes 790 exceed 785, so both bars show and the
    // visible area is 785×585.
    overflowX = overflowX || (overflowY && needed.width() > area.width() - bar);
    overflowY = overflowY || (overflowX && needed.height() > area.height() - bar);
    const QSize visible(area.width() - (overflowY ? bar : 0), area.height() - (overflowX ? bar : 0));
    // The canvas is never smaller than the visible area.
    m_canvas->setGeometryFor(pageSize, needed.expandedTo(visible));
}

void SourcePane::rebuildFocusChain()
{
    // The order is: banner, region boxes, the three zoom buttons, then the empty state.
    QList<QWidget*> chain = m_banner->focusChain();
    for (QWidget* box : m_canvas->regionBoxes()) chain.append(box);
    chain << m_zoomControl->zoomOutButton() << m_zoomControl->zoomInButton() << m_zoomControl->fitButton();
    chain << m_empty->focusChain();
    // Links each widget to the next in the list, pair by pair.
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void SourcePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

bool SourcePane::eventFilter(QObject* watched, QEvent* event)
{
    // Only the viewport's resizes matter here, and only while the page is shown.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && showsPage()) layoutCanvas();
    return QWidget::eventFilter(watched, event);
}

// MARK: - Drafting grid

void SourcePane::paintEvent(QPaintEvent*)
{
    // The appearance comes from this pane's palette.
    const Appearance appearance = appearanceOf(palette());
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface.resolved(appearance));
    const QColor line = Palette::hoverFill.resolved(appearance);
    // Lines run every 24 units from 0 up to and including the far edge, in the hover fill colour.
    for (int x = 0; x <= width(); x += kGridSpacing) painter.fillRect(QRectF(x, 0, kGridLine, height()), line);
    for (int y = 0; y <= height(); y += kGridSpacing) painter.fillRect(QRectF(0, y, width(), kGridLine), line);
}

QWidget* makeSourcePane(app::Workspace& workspace, QWidget* parent)
{
    auto* pane = new SourcePane(workspace, parent);
    // Zoom limited to 0.5 to 4, with a 36-point margin around the page.
    pane->setZoomRange(0.5, 4);
    pane->setPageInset(36);
    pane->setMinimumWidth(320);
    pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return pane;
}

} // namespace quillon::ui
