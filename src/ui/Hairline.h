#pragma once
// A separator one physical pixel thick, in the hairline colour.

#include <QWidget>

namespace quillon::ui {

class Hairline final : public QWidget {
public:
    explicit Hairline(bool vertical, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_vertical;
};

} // namespace quillon::ui
