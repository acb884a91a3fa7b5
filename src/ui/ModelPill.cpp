/*
 * Draws and drives the capsule button that names the producer of the shown result, or the current
 * engine when no result is shown. The constructor connects engine, model-registry, workspace and
 * activity signals to refresh. refresh recomputes the text, the spinner state and the size hint,
 * so the pill follows every change that can alter its label or busy state. A click only sets the
 * workspace's showEngine flag.
 */
#include "ui/ModelPill.h"

#include "app/Localization.h"
#include "app/Workspace.h"
#include "ui/EngineLabels.h"
#include "ui/Palette.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/UiFont.h"

#include <QPainter>
#include <QPainterPath>

namespace quillon::ui {
namespace {

// Pixel layout from left to right: padding, a 12-pixel status slot for the spinner or icon,
// spacing, the label, spacing, a 9-pixel chevron, then padding.
constexpr int kHeight = 26;
constexpr int kPadding = 10;
constexpr int kSpacing = 6;
constexpr int kStatusSide = 12;
constexpr int kChevronSide = 9;

QFont labelFont() { return uiFont(12, QFont::Medium); }

} // namespace

ModelPill::ModelPill(app::Workspace& workspace, QWidget* parent)
    : QAbstractButton(parent)
    , m_workspace(workspace)
    , m_spinner(new Spinner(kStatusSide, this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(app::localized(QStringLiteral("Switch Recognition Engine")));
    setAccessibleDescription(toolTip());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { m_workspace.setShowEngine(true); });

    engine::OCREngine& engine = m_workspace.engine();
    connect(&engine, &engine::OCREngine::phaseChanged, this, &ModelPill::refresh);
    connect(&engine, &engine::OCREngine::inFlightChanged, this, &ModelPill::refresh);
    connect(&engine, &engine::OCREngine::usingVisionFallbackChanged, this, &ModelPill::refresh);
    connect(&engine, &engine::OCREngine::answererChanged, this, &ModelPill::refresh);
    connect(&engine.registry(), &Tarnwick::ModelRegistry::manifestChanged, this, &ModelPill::refresh);
    // All three workspace signals have the same effect, so they are connected in one loop.
    for (auto signal : {&app::Workspace::capturesChanged, &app::Workspace::selectedIDChanged, &app::Workspace::taskChanged})
        connect(&m_workspace, signal, this, &ModelPill::refresh);
    connect(&m_workspace.activity(), &app::RecognitionActivity::runningChanged, this, &ModelPill::refresh);
    refresh();
}

QString ModelPill::label() const
{
    // A result names who made it, which need not be the engine chosen now: the sample page's
    // prepared result, or a page read before the model was switched.
    if (const std::optional<ShownResult> shown = shownResult(m_workspace)) return producerLabel(shown->producer);
    return pillLabel(m_workspace.engine());
}

bool ModelPill::isBusy() const
{
    const engine::OCREngine& engine = m_workspace.engine();
    // Busy while any recognition is in flight or the engine is loading a model.
    return engine.inFlight() > 0 || engine.phase() == engine::Phase::loading;
}

void ModelPill::refresh()
{
    setText(label());
    setAccessibleName(text());
    m_spinner->setSpinning(isBusy());
    // The label's width drives sizeHint, so the layout must be told to ask for it again.
    updateGeometry();
    update();
}

QSize ModelPill::sizeHint() const
{
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    // With a label 80 pixels wide: 10+12+6+80+6+9+10 = 133 by 26.
    return {kPadding + kStatusSide + kSpacing + labelWidth + kSpacing + kChevronSide + kPadding, kHeight};
}

void ModelPill::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Centres the spinner in the status slot: at height 26, y = (26−12)/2 = 7.
    m_spinner->move(kPadding, (height() - kStatusSide) / 2);
}

bool ModelPill::hitButton(const QPoint& pos) const
{
    QPainterPath capsule;
    // Presses count only inside the rounded capsule, not in the square corners outside its curve.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

void ModelPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const qreal dpr = devicePixelRatioF();
    // The capsule is inset half a pixel so its antialiased edge falls on pixel centres.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;

    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::hoverFill.resolved(appearance));
        painter.drawRoundedRect(capsule, radius, radius);
    }
    if (showsFocusRing(*this)) {
        painter.setPen(QPen(Palette::accent.resolved(appearance), 2));
        painter.setBrush(Qt::NoBrush);
        // The focus ring sits one pixel inside the capsule, with its radius reduced to match.
        painter.drawRoundedRect(capsule.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    int x = kPadding;
    const int middle = height() / 2;
    // The cpu symbol and the spinner share the status slot; the symbol is drawn only while the
    // spinner is idle.
    if (!m_spinner->isSpinning()) {
        // 11 / 2 is integer 5, so the 11-pixel symbol starts 5 pixels above the middle.
        painter.drawPixmap(x, middle - 11 / 2,
                           symbolPixmap(QStringLiteral("cpu"), 11, Palette::inkSecondary.resolved(appearance), dpr));
    }
    // The label always starts after the status slot, so its text does not move when the spinner
    // starts or stops.
    x += kStatusSide + kSpacing;

    painter.setFont(labelFont());
    painter.setPen(Palette::ink.resolved(appearance));
    // Uses the same font metrics as sizeHint, so the text fits the width the pill asked for.
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    painter.drawText(QRect(x, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += labelWidth + kSpacing;

    painter.drawPixmap(x, middle - kChevronSide / 2,
                       symbolPixmap(QStringLiteral("chevron.up.chevron.down"), kChevronSide,
                                    Palette::inkTertiary.resolved(appearance), dpr));
}

} // namespace quillon::ui
