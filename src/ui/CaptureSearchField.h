#pragma once
// The search field above the capture strip: what is typed becomes the workspace's search, and
// the strip shows only the captures that hold every word. Escape clears it.

#include "ui/Palette.h"

#include <QLineEdit>

#include <optional>

namespace quillon::app {
class CaptureSearch;
}

namespace quillon::ui {

class CaptureSearchField final : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kHeight = 30;

    explicit CaptureSearchField(app::CaptureSearch& search, QWidget* parent = nullptr);

    // Brings the field to the keyboard with its text selected, so typing replaces the search.
    void focusForTyping();

signals:
    // Down or Return: the user goes on to the captures found.
    void leaveToList();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyAppearance();

    app::CaptureSearch& m_search;
    std::optional<Appearance> m_appearance; // the one the colours were set for
};

} // namespace quillon::ui
