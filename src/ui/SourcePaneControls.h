#pragma once
// The source pane's controls drawn in the interface palette: symbol buttons, push buttons,
// labels, the zoom capsule, the empty state and the screen-recording banner.

#include "ui/Palette.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace quillon::ui::sourcepane {

// A soft drop shadow under a rounded rectangle, fading out over `blur` points.
void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset, qreal opacity);

// A rectangle one physical pixel thick in `hairline`, as long as the given rectangle.
void paintHairline(QPainter& painter, const QRectF& area, bool vertical, qreal devicePixelRatio, Appearance appearance);

// A plain button (no bezel) showing one symbol centred in a square frame.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, qreal points, int frame, QWidget* parent);
    void setSymbolColor(PaletteColor color);
    // Tooltip and accessible name together, so the two never drift apart.
    void setLabel(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
    qreal m_points;
    int m_frame;
    PaletteColor m_color = Palette::inkSecondary;
};

// A text push button; a prominent one is filled with `accent`.
class PaneButton final : public QPushButton {
public:
    enum class Size { small, large };
    PaneButton(const QString& text, bool prominent, Size size, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_prominent;
    Size m_size;
};

// A text label drawn in one palette colour resolved when painted.
class PaletteLabel final : public QLabel {
public:
    PaletteLabel(const QString& text, PaletteColor color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteColor m_color;
};

// A symbol drawn in one palette colour, as a picture that takes no focus.
class SymbolLabel final : public QWidget {
public:
    SymbolLabel(const QString& symbol, qreal points, PaletteColor color, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_points;
    PaletteColor m_color;
};

// The capsule over the page's bottom edge: zoom out, percent, zoom in, fit / actual size.
class ZoomControl final : public QWidget {
    Q_OBJECT

public:
    // Room around the capsule for its shadow.
    static constexpr int kShadowMargin = 10;

    ZoomControl(std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> toggleFit,
                QWidget* parent);
    void show(int percent, bool fitted);
    QSize sizeHint() const override;

    SymbolButton* zoomOutButton() const { return m_zoomOut; }
    SymbolButton* zoomInButton() const { return m_zoomIn; }
    SymbolButton* fitButton() const { return m_fit; }
    QString percentText() const { return m_percent->text(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF capsule() const;

    SymbolButton* m_zoomOut;
    PaletteLabel* m_percent;
    SymbolButton* m_zoomIn;
    SymbolButton* m_fit;
    QRectF m_hairline;
};

// What the pane shows without a page: the drop hint, and snip / open buttons while the strip
// (which carries the same buttons) is hidden.
class EmptySource final : public QWidget {
    Q_OBJECT

public:
    EmptySource(std::function<void()> snip, std::function<void()> openFile, QWidget* parent);
    void setButtonsShown(bool shown);
    // A selected capture whose picture cannot be found: the drop hint gives way to saying so.
    void setMissingImage(const std::optional<QString>& path);
    QList<QWidget*> focusChain() const;
    QString titleText() const;

private:
    PaletteLabel* m_title;
    PaletteLabel* m_hint;
    QWidget* m_buttons;
    PaneButton* m_snip;
    PaneButton* m_open;
};

// The notice that a snip was refused for lack of the screen-recording permission.
class ScreenRecordingBanner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShadowMargin = 12;
    static constexpr int kMaximumWidth = 480;

    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> openFile;
        std::function<void()> paste;
        std::function<void()> dismiss;
    };

    // What kept the snip from happening, which decides the words and the actions offered.
    enum class Cause { permission, noWayToSnip };

    ScreenRecordingBanner(Actions actions, QWidget* parent);
    // Offers the settings only where they can be opened and would help.
    void setCause(Cause cause, bool settingsCanOpen);
    QList<QWidget*> focusChain() const;
    QString titleText() const;
    QString messageText() const;
    QAbstractButton* settingsButton() const { return m_settings; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteLabel* m_title;
    PaletteLabel* m_message;
    PaneButton* m_settings;
    QList<QWidget*> m_focusChain;
};

} // namespace quillon::ui::sourcepane
