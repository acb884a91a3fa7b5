#pragma once
// The system font at a size in points (one point being one device-independent pixel).

#include <QApplication>
#include <QFont>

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

} // namespace quillon::ui
