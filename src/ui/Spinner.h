#pragma once
// A small spinning progress indicator, shown while something is busy.

#include <QVariantAnimation>
#include <QWidget>

namespace quillon::ui {

class Spinner final : public QWidget {
public:
    explicit Spinner(int side, QWidget* parent = nullptr);

    // Shows the indicator and turns it while true; hides it otherwise.
    void setSpinning(bool spinning);
    bool isSpinning() const { return m_spinning; }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    bool m_spinning = false;
    QVariantAnimation m_turn;
};

} // namespace quillon::ui
