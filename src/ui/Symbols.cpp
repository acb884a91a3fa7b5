#include "ui/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>

#include <array>
#include <utility>

namespace quillon::ui {
namespace {

struct SymbolRow {
    const char* name;
    const char* themeNames; // freedesktop icon names, separated by spaces, tried in order
};

// One row per symbol; symbolic names first, so monochrome themes give monochrome glyphs.
constexpr std::array kSymbols{
    SymbolRow{"sidebar.left", "sidebar-show-symbolic view-left-pane-symbolic sidebar-show"},
    SymbolRow{"checkmark", "object-select-symbolic emblem-ok-symbolic"},
    SymbolRow{"doc.on.doc", "edit-copy-symbolic edit-copy"},
    SymbolRow{"square.and.arrow.up", "document-export-symbolic document-export document-save-as"},
    SymbolRow{"arrow.clockwise", "view-refresh-symbolic view-refresh"},
    SymbolRow{"exclamationmark.triangle", "dialog-warning-symbolic dialog-warning"},
    SymbolRow{"plus.magnifyingglass", "zoom-in-symbolic zoom-in"},
    SymbolRow{"minus.magnifyingglass", "zoom-out-symbolic zoom-out"},
    SymbolRow{"minus", "list-remove-symbolic list-remove"},
    SymbolRow{"plus", "list-add-symbolic list-add"},
    SymbolRow{"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic zoom-fit-best-symbolic view-fullscreen"},
    SymbolRow{"text.viewfinder", "scanner-symbolic"},
    SymbolRow{"lock.shield", "security-high-symbolic channel-secure-symbolic"},
    SymbolRow{"xmark", "window-close-symbolic"},
    // Capture strip
    SymbolRow{"viewfinder", "applets-screenshooter-symbolic screenshot-symbolic"},
    SymbolRow{"doc", "document-open-symbolic text-x-generic-symbolic"},
    SymbolRow{"magnifyingglass", "edit-find-symbolic system-search-symbolic"},
    // Model pill and engine sheet: the shipped drawings, so the active mark and the status
    // circles stay one family whatever the theme offers.
    SymbolRow{"cpu", ""},
    SymbolRow{"chevron.up.chevron.down", ""},
    SymbolRow{"checkmark.circle", ""},
    SymbolRow{"checkmark.circle.fill", ""},
    SymbolRow{"arrow.down.circle", ""},
    SymbolRow{"circle", ""},
};

} // namespace

QStringList themeNamesForSymbol(const QString& name)
{
    for (const SymbolRow& row : kSymbols) {
        if (name == QLatin1String(row.name))
            return QString::fromLatin1(row.themeNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return {};
}

QIcon symbolIcon(const QString& name)
{
    for (const QString& themeName : themeNamesForSymbol(name)) {
        if (QIcon::hasThemeIcon(themeName))
            return QIcon::fromTheme(themeName);
    }
    const QString shipped = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (QFile::exists(shipped))
        return QIcon(shipped);
    return {};
}

namespace {

QPixmap drawSymbol(const QString& name, int points, const QColor& color, qreal devicePixelRatio)
{
    const QIcon icon = symbolIcon(name);
    const int pixels = qRound(points * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    if (!icon.isNull()) {
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(0, 0, pixels, pixels));
        // Symbols are single-colour glyphs: keep their shape, take the caller's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

QPixmap symbolPixmap(const QString& name, int points, const QColor& color, qreal devicePixelRatio)
{
    // Paint events ask for the same few symbols over and over; finding the icon, drawing its
    // SVG and tinting it each time would be wasted work. The theme is part of the key, since
    // another theme draws the symbol differently, and the colour is keyed at the precision the
    // tint is filled with.
    const QString key = QStringLiteral("quillon.symbol/%1/%2/%3/%4/%5")
                            .arg(name, QIcon::themeName())
                            .arg(points)
                            .arg(quint64(color.rgba64()))
                            .arg(devicePixelRatio, 0, 'g', 17);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = drawSymbol(name, points, color, devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace quillon::ui
