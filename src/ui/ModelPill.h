#pragma once
// The capsule button naming who made the result on screen, or the recognition engine in use when
// no result is shown; it spins while the engine works and opens the engine sheet when clicked.

#include <QAbstractButton>

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class Spinner;

class ModelPill final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModelPill(app::Workspace& workspace, QWidget* parent = nullptr);

    QString label() const;
    // True while a recognition is in flight or a model is loading.
    bool isBusy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();

    app::Workspace& m_workspace;
    Spinner* m_spinner;
};

} // namespace quillon::ui
