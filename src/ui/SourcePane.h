#pragma once
// The left half of the main window: the selected capture's image as a zoomable page on a
// drafting grid, the scan sweep while it is recognized, spotted regions that copy their text,
// the empty state and the screen-recording permission banner.

#include "ui/ZoomRules.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

namespace sourcepane {
class EmptySource;
class PageCanvas;
class ScreenRecordingBanner;
class ZoomControl;
} // namespace sourcepane

class SourcePane final : public QWidget {
    Q_OBJECT

public:
    explicit SourcePane(app::Workspace& workspace, QWidget* parent = nullptr);
    ~SourcePane() override;

    // The scales the zoom actions stay within; fitting may go below the lower end.
    void setZoomRange(double lower, double upper);
    // The margin kept around the page, in points.
    void setPageInset(double points);

    // Images with more pixels than this are decoded off the interface thread.
    static constexpr qint64 kBackgroundDecodePixels = 16'000'000;

    // None while the page is fitted to the pane.
    std::optional<double> zoom() const { return m_zoom; }
    double effectiveScale() const;
    bool showsPage() const { return !m_image.isNull(); }
    // True while a large image is being decoded; neither the page nor the empty state shows.
    bool isLoading() const { return !m_loadingPath.isEmpty(); }
    bool showsBanner() const;
    // The scan sweep moves only while the desktop allows animation; otherwise a still border shows the scan.
    void setReducedMotion(bool reduced);

    void zoomIn();
    void zoomOut();
    void toggleFit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void startLoading(const QString& path);
    void finishLoading();
    void refreshPage();
    void layoutLayers();
    void layoutCanvas();
    void setZoom(std::optional<double> zoom);
    void pinchChanged(qreal magnification);
    void pinchEnded();
    void rebuildFocusChain();

    app::Workspace& m_workspace;
    ZoomRules m_rules;
    std::optional<double> m_zoom;
    std::optional<double> m_gestureBase;
    qreal m_appliedMagnification = 1;
    QImage m_image;
    QSizeF m_imagePoints;
    bool m_reducedMotion = false;

    // The large image decoded last, kept so reselecting it is instant, and the one being decoded.
    QString m_largePath;
    QImage m_largeImage;
    QString m_loadingPath;
    QFutureWatcher<QImage> m_loading;

    QScrollArea* m_scroll;
    sourcepane::PageCanvas* m_canvas;
    sourcepane::ZoomControl* m_zoomControl;
    sourcepane::EmptySource* m_empty;
    sourcepane::ScreenRecordingBanner* m_banner;
};

// The source pane as the main window hosts it: zoom from 0.5 to 4, a 36-point page inset and a
// minimum width of 320 points.
QWidget* makeSourcePane(app::Workspace& workspace, QWidget* parent);

} // namespace quillon::ui
