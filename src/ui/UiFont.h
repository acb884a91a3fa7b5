#pragma once
// The system font at a size in points (one point being one device-independent pixel), and
// when a custom-drawn control shows its focus ring.

#include <QApplication>
#include <QFont>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillon::ui {

inline QFont uiFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

// Like the platform's own controls: a ring only once focus moves by keyboard in the window.
inline bool showsFocusRing(const QWidget& widget)
{
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace quillon::ui
