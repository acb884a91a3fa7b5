/*
 * Draws the capture as a white page with a soft shadow, centred in a canvas the caller sizes, and
 * lays one clickable RegionBox per spotted region over it. setContent takes the image, regions and
 * scanning flags: a new image, judged by cache key, drops the scaled copy and bumps a generation
 * counter; new regions rebuild the boxes; scanning hides the boxes and runs the sweep. Downscaled
 * copies are cached per device size, and large sources get a fast copy first and a smooth one from
 * a worker thread once the zoom rests, the generation discarding stale results. Wheel and pinch
 * input become Gestures callbacks, while boxes report clicks and hover back through the canvas.
 */
#include "ui/SourcePanePage.h"

#include "app/Localization.h"
#include "ui/Palette.h"
#include "ui/SourcePaneControls.h"
#include "ui/ZoomRules.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollArea>
#include <QPaintEvent>
#include <QPinchGesture>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <numbers>
#include <utility>

namespace quillon::ui::sourcepane {
namespace {

// The sweep crosses the page once every 1.9 seconds, with a 90-point glow above a 1.5-point bar.
constexpr qreal kSweepPeriodMs = 1900;
constexpr qreal kSweepBandHeight = 90;
constexpr qreal kSweepBarHeight = 1.5;
// About 60 frames a second.
constexpr int kFrameMs = 16;
// How long a zoom must rest before the costly smooth downscale of a large page starts.
constexpr int kSmoothScaleDelayMs = 120;

// Takes the colour by value and returns the changed copy.
QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

// MARK: - RegionBox

RegionBox::RegionBox(output::SpottedRegion region, PageCanvas* canvas)
    : QAbstractButton(canvas), m_region(std::move(region)), m_canvas(canvas)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Assistive tools read the region's recognized text as the box's name.
    setAccessibleName(QString::fromStdU16String(m_region.text));
    // A click, by mouse or key, hands the region to the canvas, which passes it to the owner's
    // callback.
    connect(this, &QAbstractButton::clicked, this, [this] { m_canvas->tap(m_region); });
    refresh();
}

void RegionBox::refresh()
{
    // Copied state belongs to the canvas, so each box compares its own id with it.
    const bool copied = m_canvas->copiedRegionID() == m_region.id;
    // The tooltip repeats the region's text after a prefix that says whether it was copied.
    const QString prefix = app::localized(copied ? QStringLiteral("Copied:") : QStringLiteral("Click to copy:"));
    setToolTip(prefix + QLatin1Char(' ') + QString::fromStdU16String(m_region.text));
    setAccessibleDescription(prefix);
    update();
}

void RegionBox::paintEvent(QPaintEvent*)
{
    const Appearance appearance = appearanceOf(palette());
    const bool copied = m_canvas->copiedRegionID() == m_region.id;
    const bool hovered = m_canvas->hoveredID() == m_region.id;
    // Copied wins over hover: green fill at 22%, else accent at 16% when hovered and 5% at rest;
    // the border goes from 45% to 90% and widens to 1.5 when either applies.
    const QColor base = (copied ? Palette::success : Palette::accent).resolved(appearance);
    const qreal fill = copied ? 0.22 : hovered ? 0.16 : 0.05;
    const qreal borderOpacity = copied || hovered ? 0.9 : 0.45;
    const qreal borderWidth = copied || hovered ? 1.5 : 1;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.fillRect(box, withAlpha(base, fill));
    // Inset by half the border width so the stroke stays inside the box.
    const qreal half = borderWidth / 2;
    painter.setPen(QPen(withAlpha(base, borderOpacity), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(half, half, -half, -half));
    if (hasFocus()) {
        // Keyboard focus gets a dashed ring inside the border, so it never hides the region's own look.
        QPen ring(Palette::accent.resolved(appearance), 1.5, Qt::DashLine);
        painter.setPen(ring);
        painter.drawRect(box.adjusted(3, 3, -3, -3));
    }
}

void RegionBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    // The arrow keys walk the regions in reading order, as Tab does, without leaving them.
    const int step = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down ? 1
                   : event->key() == Qt::Key_Left || event->key() == Qt::Key_Up   ? -1
                                                                                   : 0;
    // Only bare arrows walk the regions; with a modifier the key goes to the base class.
    if (step != 0 && event->modifiers() == Qt::NoModifier) {
        const QList<RegionBox*> boxes = m_canvas->regionBoxes();
        const qsizetype at = boxes.indexOf(this) + step;
        // At either end focus stays put, and the event is still accepted so the arrow goes no
        // further.
        if (at >= 0 && at < boxes.size()) boxes[at]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RegionBox::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The region the keyboard reaches is brought into view on a zoomed page.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(this, 24, 24);
            break;
        }
    }
}

void RegionBox::enterEvent(QEnterEvent* event)
{
    // The canvas keeps the single hovered id, so boxes report entering and leaving to it.
    m_canvas->hoverEntered(m_region.id);
    QAbstractButton::enterEvent(event);
}

void RegionBox::leaveEvent(QEvent* event)
{
    m_canvas->hoverLeft(m_region.id);
    QAbstractButton::leaveEvent(event);
}

// MARK: - PageCanvas

PageCanvas::PageCanvas(std::function<void(const output::SpottedRegion&)> onTapRegion, Gestures gestures, QWidget* parent)
    : QWidget(parent), m_onTapRegion(std::move(onTapRegion)), m_gestures(std::move(gestures))
{
    // Touch events and the pinch gesture are needed for pinch zoom on touch input.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    m_sweepTimer.setInterval(kFrameMs);
    // Precise timing keeps the sweep steps even.
    m_sweepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sweepTimer, &QTimer::timeout, this, &PageCanvas::advanceSweep);
    // Each start restarts the countdown, so repeated rough scales put off the smooth one until
    // zooming stops for 120 ms.
    m_smoothTimer.setSingleShot(true);
    m_smoothTimer.setInterval(kSmoothScaleDelayMs);
    connect(&m_smoothTimer, &QTimer::timeout, this, &PageCanvas::startSmoothScale);
}

void PageCanvas::setContent(PageContent content)
{
    // Cache keys match for copies of the same image data, so passing the same image again keeps
    // the scaled copy.
    const bool newImage = content.image.cacheKey() != m_content.image.cacheKey();
    const bool newRegions = content.regions != m_content.regions;
    m_content = std::move(content);
    if (newImage) {
        m_scaled = QImage();
        m_scaledFor = QSize();
        // Bumping the generation makes any smooth scale still running for the old image discard
        // its result.
        ++m_scaleGeneration;
    }
    // Boxes are rebuilt only when the regions differ, which keeps focus and hover on them
    // otherwise.
    if (newRegions) rebuildRegions();
    for (RegionBox* box : std::as_const(m_boxes)) {
        // Boxes hide while scanning, and each refreshes its tooltip in case the copied region
        // changed.
        box->setVisible(!m_content.scanning);
        box->refresh();
    }
    updateSweepTimer();
    update();
}

void PageCanvas::setGeometryFor(QSizeF pageSize, QSize canvasSize)
{
    resize(canvasSize);
    // The page is centred in the canvas: a 400 by 300 page in an 800 by 600 canvas starts at (200,
    // 150).
    const QRectF page(QPointF((canvasSize.width() - pageSize.width()) / 2, (canvasSize.height() - pageSize.height()) / 2),
                      pageSize);
    // An unchanged page needs no re-placing or repaint, though the canvas is still resized.
    if (page == m_pageRect) return;
    m_pageRect = page;
    placeRegions();
    update();
}

void PageCanvas::rebuildRegions()
{
    qDeleteAll(m_boxes);
    m_boxes.clear();
    // The hovered id may name a region that no longer exists, so it is cleared with the old boxes.
    m_hoveredID.reset();
    for (const output::SpottedRegion& region : m_content.regions) {
        // Boxes are parented to the canvas and created in the regions' order, which arrow keys
        // follow.
        auto* box = new RegionBox(region, this);
        m_boxes.append(box);
    }
    placeRegions();
}

void PageCanvas::placeRegions()
{
    for (RegionBox* box : std::as_const(m_boxes)) {
        // The region's rectangle is computed for the page's size, then moved to the page's
        // position in the canvas.
        const QRectF area = regionRect(box->region(), m_pageRect.size()).translated(m_pageRect.topLeft());
        // Rounded, not widened outward, so a minimum-size region stays exactly that size.
        box->setGeometry(area.toRect());
    }
}

void PageCanvas::tap(const output::SpottedRegion& region)
{
    if (m_onTapRegion) m_onTapRegion(region);
}

void PageCanvas::hoverEntered(qint64 id)
{
    m_hoveredID = id;
    // Every box repaints, so the previously hovered one loses its highlight.
    for (RegionBox* box : std::as_const(m_boxes)) box->update();
}

void PageCanvas::hoverLeft(qint64 id)
{
    // If another box has already taken the hover, a late leave from this one leaves it alone.
    if (m_hoveredID != id) return;
    m_hoveredID.reset();
    for (RegionBox* box : std::as_const(m_boxes)) box->update();
}

// MARK: Scan sweep

void PageCanvas::updateSweepTimer()
{
    // The sweep runs only while scanning, with an image and with animation allowed; reduced motion
    // draws a still border instead.
    const bool animate = m_content.scanning && !m_content.reducedMotion && !m_content.image.isNull();
    // Nothing to do when the timer already matches; otherwise the remembered band is forgotten so
    // the next frame starts fresh.
    if (animate == m_sweepTimer.isActive()) return;
    if (animate) m_sweepTimer.start();
    else m_sweepTimer.stop();
    m_lastSweep = QRectF();
}

qreal PageCanvas::sweepOffset() const
{
    // A function of the clock alone: a scan that starts picks up wherever the phase is.
    const qreal phase = qreal(QDateTime::currentMSecsSinceEpoch() % qint64(kSweepPeriodMs)) / kSweepPeriodMs;
    // Eases from the top to the bottom over one period, then jumps back: on a 600-point page,
    // phase 0.25 gives 600 × (0.5 − 0.5 × cos(π/4)) ≈ 88, and phase 0.5 gives 300.
    return m_pageRect.height() * (0.5 - 0.5 * std::cos(std::numbers::pi * phase));
}

QRectF PageCanvas::sweepBand(qreal y) const
{
    // The glow above the line and the bar itself, clipped to the page.
    const QRectF band(m_pageRect.left(), m_pageRect.top() + y - kSweepBandHeight, m_pageRect.width(),
                      kSweepBandHeight + kSweepBarHeight);
    return band.intersected(m_pageRect);
}

void PageCanvas::advanceSweep()
{
    // Only the strip the line leaves and the strip it enters are repainted each frame.
    const QRectF now = sweepBand(sweepOffset());
    // Rounded outward to whole pixels, with a small extra margin for antialiased edges.
    update(now.united(m_lastSweep).toAlignedRect().adjusted(-1, -2, 1, 2));
    m_lastSweep = now;
}

void PageCanvas::paintSweep(QPainter& painter)
{
    const QColor accent = Palette::accent.resolved(appearanceOf(palette()));
    painter.save();
    // Keeps the glow from spilling above the page while the line is near the top.
    painter.setClipRect(m_pageRect, Qt::IntersectClip);
    if (m_content.reducedMotion) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 so the 2-point border lies wholly inside the page.
        painter.drawRect(m_pageRect.adjusted(1, 1, -1, -1));
    } else {
        const qreal y = m_pageRect.top() + sweepOffset();
        const QRectF band(m_pageRect.left(), y - kSweepBandHeight, m_pageRect.width(), kSweepBandHeight);
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        gradient.setColorAt(0, withAlpha(accent, 0));
        // Transparent at the top of the band, 14% accent where it meets the bar.
        gradient.setColorAt(1, withAlpha(accent, 0.14));
        painter.fillRect(band, gradient);
        painter.fillRect(QRectF(m_pageRect.left(), y, m_pageRect.width(), kSweepBarHeight), accent);
    }
    painter.restore();
}

// MARK: Drawing

const QImage& PageCanvas::displayImage(QSize devicePixels)
{
    const QImage& source = m_content.image;
    // Enlarged pages are drawn straight from the source, clipped to what is exposed.
    if (devicePixels.width() >= source.width() || devicePixels.height() >= source.height() || devicePixels.isEmpty())
        return source;
    // The same device size reuses the cached copy, smooth or rough.
    if (m_scaledFor == devicePixels) return m_scaled;
    m_scaledFor = devicePixels;
    // A new target size also makes any smooth scale in progress stale.
    ++m_scaleGeneration;
    // Sources of at most kBackgroundScalePixels pixels are scaled smoothly at once on this thread.
    if (qint64(source.width()) * source.height() <= kBackgroundScalePixels) {
        m_scaled = source.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledIsSmooth = true;
    } else {
        // A quick rough copy now; the smooth one follows from a worker thread once the zoom rests.
        m_scaled = source.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_scaledIsSmooth = false;
        // Restarting the timer delays the smooth copy while sizes keep changing.
        m_smoothTimer.start();
    }
    return m_scaled;
}

void PageCanvas::startSmoothScale()
{
    // Nothing to do if the copy is already smooth or no downscale is wanted.
    if (m_scaledIsSmooth || m_scaledFor.isEmpty()) return;
    // The generation and size are taken now, so the result can be matched against the state when
    // it returns.
    const int generation = m_scaleGeneration;
    const QSize target = m_scaledFor;
    auto* watcher = new QFutureWatcher<QImage>(this);
    // The watcher is a child of the canvas and deletes itself once done, whether or not its result
    // is used.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        if (generation == m_scaleGeneration) {
            m_scaled = watcher->result();
            m_scaledIsSmooth = true;
            update();
        }
        watcher->deleteLater();
    });
    // The worker gets its own copy of the image and the target size, not the canvas's members.
    watcher->setFuture(QtConcurrent::run([source = m_content.image, target] {
        return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }));
}

void PageCanvas::paintPage(QPainter& painter, const QRect& exposed)
{
    const Appearance appearance = appearanceOf(palette());
    painter.setRenderHint(QPainter::Antialiasing);
    // A square shadow under the page, then white so transparent parts of the image show on white.
    paintSoftShadow(painter, m_pageRect, 0, 10, QPointF(0, 3), 0.06);
    painter.fillRect(m_pageRect, Qt::white);

    const qreal dpr = devicePixelRatioF();
    // The page's size in device pixels decides whether the image is drawn from the source or a
    // downscaled copy.
    const QSize devicePixels(qRound(m_pageRect.width() * dpr), qRound(m_pageRect.height() * dpr));
    const QImage& image = displayImage(devicePixels);
    painter.save();
    // Only the exposed part of the page is drawn, which matters when an enlarged page is drawn
    // from a large source.
    painter.setClipRect(QRectF(exposed).intersected(m_pageRect));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_pageRect, image);
    painter.restore();

    // The sweep goes over the image and under the outline.
    if (m_content.scanning) paintSweep(painter);

    painter.setPen(QPen(Palette::hairline.resolved(appearance), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_pageRect.adjusted(0.5, 0.5, -0.5, -0.5));
}

void PageCanvas::paintEvent(QPaintEvent* event)
{
    // Without an image or a page rectangle nothing is drawn.
    if (m_content.image.isNull() || m_pageRect.isEmpty()) return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    paintPage(painter, event->rect());
}

// MARK: Gestures

void PageCanvas::wheelEvent(QWheelEvent* event)
{
    // Without Control held, or without a zoom callback, the wheel event is ignored so it can
    // scroll the surrounding view.
    if (!(event->modifiers() & Qt::ControlModifier) || !m_gestures.wheelZoom) {
        event->ignore();
        return;
    }
    // Vertical motion is preferred; a purely horizontal wheel still zooms.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta != 0) m_gestures.wheelZoom(delta);
    event->accept();
}

bool PageCanvas::handlePinch(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Each pinch starts from a magnification of 1.
            m_nativeMagnification = 1;
            return true;
        case Qt::ZoomNativeGesture:
            // Each event carries the change since the previous one.
            m_nativeMagnification *= 1 + gesture->value();
            if (m_gestures.pinchChanged) m_gestures.pinchChanged(m_nativeMagnification);
            return true;
        case Qt::EndNativeGesture:
            // Reset before reporting the end, so a stray zoom event afterwards starts from 1.
            m_nativeMagnification = 1;
            if (m_gestures.pinchEnded) m_gestures.pinchEnded();
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
        // An event without a pinch falls through to the normal handling.
        if (!pinch) return false;
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && m_gestures.pinchChanged)
            m_gestures.pinchChanged(pinch->totalScaleFactor());
        if ((pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) && m_gestures.pinchEnded)
            m_gestures.pinchEnded();
        // Accepted so the pinch is not handed on to a parent.
        gestures->accept(pinch);
        return true;
    }
    return false;
}

bool PageCanvas::event(QEvent* event)
{
    // Pinch events are taken before the base class sees them; all other events go on as usual.
    if (handlePinch(event)) return true;
    return QWidget::event(event);
}

} // namespace quillon::ui::sourcepane
