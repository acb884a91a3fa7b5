#include "ui/ColorScheme.h"

#include <QApplication>
#include <QEvent>

namespace quillon::ui {

void applyAppearance(Appearance appearance)
{
    QApplication::setPalette(widgetPalette(appearance));
}

bool isAppearanceEvent(const QEvent& event)
{
    // A widget that set roles of its own hears of a new application palette only as a change of
    // its resolved palette, never as the application-wide event.
    switch (event.type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        return true;
    default:
        return false;
    }
}

} // namespace quillon::ui
