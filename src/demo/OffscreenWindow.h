#pragma once
// The main window rendered off screen into pictures: at a fixed size and appearance, with the
// title and subtitle drawn in its toolbar, optionally under the engine sheet.

#include "ui/Palette.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {
class EngineSheet;
class MainWindow;
} // namespace quillon::ui

namespace quillon::demo {

// Writes a picture as a PNG, whole or not at all; false when it cannot be encoded or written.
bool writePicture(const QImage& picture, const QString& path);

class OffscreenWindow final {
public:
    // Shows a fresh main view of the workspace at `size` points; nothing reaches a screen.
    OffscreenWindow(app::Workspace& workspace, QSize size);
    ~OffscreenWindow();
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    // Replaces the content with a new main view (it reads the appearance as it is now).
    void showMainView();
    // The engine sheet over the dimmed main view, or the main view alone.
    void setSheetShown(bool shown);

    // Runs the event loop for `settleMs`, then draws the window; none when nothing could be
    // drawn or the program was asked to end meanwhile.
    std::optional<QImage> render(int settleMs);

private:
    void drawTitle(QPainter& painter) const;
    // Dims `window` (in points) and draws the engine sheet over it; false when it cannot be drawn.
    bool drawSheet(QPainter& painter, const QRectF& window) const;
    std::optional<QImage> grabSheet() const;

    app::Workspace& m_workspace;
    QSize m_size;
    std::unique_ptr<ui::MainWindow> m_window;
    std::unique_ptr<ui::EngineSheet> m_sheet;
};

} // namespace quillon::demo
