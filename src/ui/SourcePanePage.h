#pragma once
// The source pane's page: the capture's image at the current scale, its spotted regions as
// buttons that copy their text, and the scan sweep while the capture is being recognized.

#include "output/SpottedRegion.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillon::ui::sourcepane {

class PageCanvas;

// One spotted region: hover and focus show it, a click, Enter or Space copies its text.
class RegionBox final : public QAbstractButton {
    Q_OBJECT

public:
    RegionBox(output::SpottedRegion region, PageCanvas* canvas);
    const output::SpottedRegion& region() const { return m_region; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    output::SpottedRegion m_region;
    PageCanvas* m_canvas;
};

// What the pane shows on the page; the canvas keeps no state the pane does not give it.
struct PageContent {
    QImage image;
    std::vector<output::SpottedRegion> regions;
    std::optional<qint64> copiedRegionID;
    bool scanning = false;
    bool reducedMotion = false;
};

// The scrolled surface: at least as large as the visible area, the page centred on it.
class PageCanvas final : public QWidget {
    Q_OBJECT

public:
    // Above this many pixels the smooth downscale of the page runs off the interface thread.
    static constexpr qint64 kBackgroundScalePixels = 12'000'000;

    struct Gestures {
        std::function<void(int angleDelta)> wheelZoom;
        std::function<void(qreal magnification)> pinchChanged;
        std::function<void()> pinchEnded;
    };

    PageCanvas(std::function<void(const output::SpottedRegion&)> onTapRegion, Gestures gestures, QWidget* parent);

    void setContent(PageContent content);
    // The page's displayed size in points, centred on a canvas of the given size.
    void setGeometryFor(QSizeF pageSize, QSize canvasSize);

    QRectF pageRect() const { return m_pageRect; }
    std::optional<qint64> hoveredID() const { return m_hoveredID; }
    std::optional<qint64> copiedRegionID() const { return m_content.copiedRegionID; }
    QList<RegionBox*> regionBoxes() const { return m_boxes; }
    bool sweepAnimating() const { return m_sweepTimer.isActive(); }

    void tap(const output::SpottedRegion& region);
    void hoverEntered(qint64 id);
    void hoverLeft(qint64 id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuildRegions();
    void placeRegions();
    void updateSweepTimer();
    void advanceSweep();
    void startSmoothScale();
    QRectF sweepBand(qreal y) const;
    qreal sweepOffset() const;
    void paintPage(QPainter& painter, const QRect& exposed);
    void paintSweep(QPainter& painter);
    const QImage& displayImage(QSize devicePixels);
    bool handlePinch(QEvent* event);

    std::function<void(const output::SpottedRegion&)> m_onTapRegion;
    Gestures m_gestures;
    PageContent m_content;
    QRectF m_pageRect;
    QList<RegionBox*> m_boxes;
    std::optional<qint64> m_hoveredID;

    // The page scaled down to its displayed pixels, and which size it was made for.
    QImage m_scaled;
    QSize m_scaledFor;
    bool m_scaledIsSmooth = false;
    int m_scaleGeneration = 0;

    QTimer m_smoothTimer;
    QTimer m_sweepTimer;
    QRectF m_lastSweep;
    qreal m_nativeMagnification = 1;
};

} // namespace quillon::ui::sourcepane
