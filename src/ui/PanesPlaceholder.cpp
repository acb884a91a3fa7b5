#include "ui/Panes.h"

#include "ui/Palette.h"

#include <QPainter>

namespace quillon::ui {
namespace {

// An empty pane on the surface colour, until the real pane takes its place.
class EmptyPane final : public QWidget {
public:
    EmptyPane(int minimumWidth, QWidget* parent)
        : QWidget(parent)
    {
        setMinimumWidth(minimumWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::surface.resolved(appearanceOf(palette())));
    }
};

} // namespace

QWidget* makeOutputPane(app::Workspace&, QWidget* parent)
{
    return new EmptyPane(380, parent);
}

} // namespace quillon::ui
