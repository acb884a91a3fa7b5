#include "demo/OffscreenWindow.h"

#include "app/CaptureImport.h"
#include "app/Workspace.h"
#include "platform/TerminationSignals.h"
#include "ui/EngineSheet.h"
#include "ui/MainWindow.h"
#include "ui/ToolbarButtons.h"
#include "ui/UiFont.h"

#include <QApplication>
#include <QColorSpace>
#include <QEventLoop>
#include <QLayout>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon::demo {
namespace {

using ui::Appearance;
using ui::Palette;

// A sheet over the window: black at 22 % over everything, the sheet's corners and its shadow.
constexpr qreal kDimOpacity = 0.22;
constexpr qreal kSheetCornerRadius = 12;
constexpr qreal kShadowOpacity = 0.22;
constexpr qreal kShadowRadius = 24;
constexpr qreal kShadowOffsetY = 10;

// Title bar text as a unified toolbar draws it, after the strip toggle.
constexpr int kTitleGap = 12;
constexpr qreal kTitlePoints = 13;
constexpr qreal kSubtitlePoints = 11;

// Pictures are written at twice the point size, and say so (144 dots per inch).
constexpr double kPicturesDotsPerInch = 144;

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Three passes of a running box average approximate a Gaussian blur of standard deviation
// `radius` pixels, fast enough for a sheet-sized shadow.
void boxBlur(QImage& alpha, int radius)
{
    if (radius < 1) return;
    const int width = alpha.width();
    const int height = alpha.height();
    const int window = 2 * radius + 1;
    std::vector<int> line(static_cast<size_t>(std::max(width, height)));
    const auto pass = [&](int count, int length, auto pixel) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j) line[static_cast<size_t>(j)] = *pixel(i, j);
            int sum = 0;
            for (int j = -radius; j <= radius; ++j) sum += (j >= 0 && j < length) ? line[static_cast<size_t>(j)] : 0;
            for (int j = 0; j < length; ++j) {
                *pixel(i, j) = static_cast<uchar>(sum / window);
                const int out = j - radius;
                const int in = j + radius + 1;
                if (out >= 0) sum -= line[static_cast<size_t>(out)];
                if (in < length) sum += line[static_cast<size_t>(in)];
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int row, int column) { return alpha.scanLine(row) + column; });
        pass(width, height, [&](int column, int row) { return alpha.scanLine(row) + column; });
    }
}

void drawShadow(QPainter& painter, const QRectF& card, qreal pixelRatio)
{
    // The blur reaches about three standard deviations beyond the shape.
    const qreal sigma = kShadowRadius / 2;
    const qreal margin = std::ceil(3 * sigma);
    const QSizeF area = card.size() + QSizeF(2 * margin, 2 * margin);
    QImage shadow(QSize(qRound(area.width() * pixelRatio), qRound(area.height() * pixelRatio)), QImage::Format_Alpha8);
    if (shadow.isNull()) return;
    shadow.fill(0);
    shadow.setDevicePixelRatio(pixelRatio);
    {
        QPainter shape(&shadow);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setPen(Qt::NoPen);
        shape.setBrush(QColor(0, 0, 0, qRound(255 * kShadowOpacity)));
        shape.drawRoundedRect(QRectF(QPointF(margin, margin), card.size()), kSheetCornerRadius, kSheetCornerRadius);
    }
    boxBlur(shadow, qRound(sigma * pixelRatio));
    painter.drawImage(card.topLeft() + QPointF(-margin, kShadowOffsetY - margin), shadow);
}

} // namespace

bool writePicture(const QImage& picture, const QString& path)
{
    return app::writePNG(picture, path, kPicturesDotsPerInch);
}

OffscreenWindow::OffscreenWindow(app::Workspace& workspace, QSize size)
    : m_workspace(workspace)
    , m_size(size)
{
    showMainView();
}

OffscreenWindow::~OffscreenWindow() = default;

void OffscreenWindow::showMainView()
{
    m_window.reset();
    m_window = std::make_unique<ui::MainWindow>(m_workspace);
    // The remembered geometry of the user's own window does not apply to a picture.
    m_window->setWindowState(Qt::WindowNoState);
    m_window->move(-30000, -30000);
    m_window->resize(m_size);
    m_window->show();
}

void OffscreenWindow::setSheetShown(bool shown)
{
    if (!shown) {
        m_sheet.reset();
        return;
    }
    // Never shown as a window of its own: it is drawn into the picture over the main view.
    if (!m_sheet) m_sheet = std::make_unique<ui::EngineSheet>(m_workspace);
}

std::optional<QImage> OffscreenWindow::grabSheet() const
{
    m_sheet->ensurePolished();
    if (QLayout* layout = m_sheet->layout()) layout->activate();
    m_sheet->adjustSize();
    const QImage sheet = m_sheet->grab().toImage();
    if (sheet.isNull()) return std::nullopt;
    return sheet;
}

std::optional<QImage> OffscreenWindow::render(int settleMs)
{
    settle(settleMs);
    if (platform::terminationSignal() != 0 || !m_window->centralWidget()) return std::nullopt;
    // The window resizes itself to its content's minimum; the picture keeps the asked size.
    if (m_window->size() != m_size) m_window->resize(m_size);

    QImage picture = m_window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return std::nullopt;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawTitle(painter);
    if (m_sheet && !drawSheet(painter, QRectF(QPointF(), QSizeF(picture.size()) / picture.devicePixelRatio())))
        return std::nullopt;
    painter.end();

    QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    opaque.setColorSpace(QColorSpace::SRgb);
    return opaque;
}

void OffscreenWindow::drawTitle(QPainter& painter) const
{
    // The title bar is the window manager's here; the title and subtitle go where a unified
    // toolbar shows them, between the strip toggle and the copy buttons.
    const ui::SymbolButton* toggle = m_window->stripToggle();
    const QWidget* toolbar = toggle->parentWidget();
    const int left = toggle->mapTo(m_window.get(), QPoint(toggle->width(), 0)).x() + kTitleGap;
    const int right = m_window->copyButton(OutputFormat::markdown)->mapTo(m_window.get(), QPoint()).x() - kTitleGap;
    const int width = std::max(0, right - left);
    const QRect bar(toolbar->mapTo(m_window.get(), QPoint()), toolbar->size());

    const app::Capture* capture = m_workspace.selectedCapture();
    const QString title = capture ? capture->title : QStringLiteral("Quillon");
    const QString subtitle = capture ? capture->detail : QString();
    const QFont titleFont = ui::uiFont(kTitlePoints, QFont::Bold);
    const QFont subtitleFont = ui::uiFont(kSubtitlePoints);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const Appearance appearance = ui::appearanceOf(m_window->palette());

    const int textHeight = titleMetrics.height() + (subtitle.isEmpty() ? 0 : subtitleMetrics.height());
    int y = bar.top() + (bar.height() - textHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(Palette::ink.resolved(appearance));
    painter.drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, width));
    if (subtitle.isEmpty()) return;
    y += titleMetrics.height();
    painter.setFont(subtitleFont);
    painter.setPen(Palette::inkSecondary.resolved(appearance));
    painter.drawText(QRect(left, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle, Qt::ElideRight, width));
}

bool OffscreenWindow::drawSheet(QPainter& painter, const QRectF& window) const
{
    const std::optional<QImage> sheet = grabSheet();
    if (!sheet) return false;
    painter.fillRect(window, QColor(0, 0, 0, qRound(255 * kDimOpacity)));
    const qreal sheetRatio = sheet->devicePixelRatio();
    const QSizeF sheetSize = QSizeF(sheet->size()) / sheetRatio;
    const QRectF card(QPointF(std::round((window.width() - sheetSize.width()) / 2),
                              std::round((window.height() - sheetSize.height()) / 2)),
                      sheetSize);
    drawShadow(painter, card, sheetRatio);
    // The sheet as a texture, so its rounded corners are smoothed like any other shape.
    QImage texture = *sheet;
    texture.setDevicePixelRatio(1);
    QBrush brush(texture);
    brush.setTransform(QTransform::fromTranslate(card.x(), card.y()).scale(1 / sheetRatio, 1 / sheetRatio));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(card, kSheetCornerRadius, kSheetCornerRadius);
    return true;
}

} // namespace quillon::demo
