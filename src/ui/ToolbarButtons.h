#pragma once
// The main window's toolbar buttons: flat, hover-filled, drawn in the palette's ink.

#include "output/OCRTask.h"

#include <QAbstractButton>

class QMenu;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

// The shared look: a rounded hover fill, a focus ring, and content drawn by the subclass.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToolbarButton(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    static constexpr int kHeight = 28;
    static constexpr int kPadding = 10;

    virtual void paintContent(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;
};

// A symbol alone, named for assistive technology; checked shows as a pressed fill.
class SymbolButton final : public ToolbarButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, QString name, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kHeight + 4, kHeight}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_symbol;
};

// A copy button: its title and the "Copied" badge share one place; the badge shows while the
// workspace's copy confirmation names this button's format, whoever made the copy.
class CopyButton final : public ToolbarButton {
    Q_OBJECT

public:
    CopyButton(app::Workspace& workspace, OutputFormat format, QString title, QWidget* parent = nullptr);

    OutputFormat format() const { return m_format; }
    bool isShowingBadge() const;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    int badgeWidth() const;

    app::Workspace& m_workspace;
    OutputFormat m_format;
};

// A title that opens a menu below itself.
class MenuButton final : public ToolbarButton {
    Q_OBJECT

public:
    MenuButton(QString title, QMenu* menu, QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    QMenu* m_menu;
};

} // namespace quillon::ui
