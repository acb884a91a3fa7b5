/*
 * Builds the capture column: two StripButtons and the search field above a hairline, then a
 * CaptureListView fed by CaptureListModel and drawn by CaptureCellDelegate. The Workspace owns the
 * selection. Clicks and keyboard moves in the list call setSelectedID, and selectedIDChanged and
 * capturesChanged come back through showSelectionInView, which moves the list's current row with
 * the selection model's signals blocked. Search changes run through followSearch and
 * revealSelection, which either pick the first match or clear the query so the selected capture
 * keeps a visible row. Thumbnails come from a ThumbnailLoader that asks isPathVisible whether a
 * path is still wanted; its finished signal repaints only the on-screen cells that show that path.
 */
#include "ui/CaptureStrip.h"

#include "app/Localization.h"
#include "app/Workspace.h"
#include "ui/CaptureListModel.h"
#include "ui/CaptureSearchField.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/ThumbnailLoader.h"
#include "ui/UiFont.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include <optional>

namespace quillon::ui {
namespace {

// Strip button.
constexpr int kButtonHeight = 36;
constexpr int kButtonPadding = 11;
constexpr int kButtonSpacing = 8;
constexpr int kSymbolFrame = 16;
constexpr int kSymbolSize = 13;

// Capture cells.
constexpr int kCellInset = 12;     // left and right of every cell, above the first, below the last
// Each cell takes half the gap above its thumbnail and half below its text (7 + 7), so two
// neighbours end up 14 apart.
constexpr int kCellGap = 14;       // between two cells
constexpr int kThumbnailHeight = 118;
constexpr int kImagePadding = 6;
constexpr int kTextGap = 7;
constexpr int kTextPadding = 2;
constexpr int kTextSpacing = 6;
constexpr qreal kCornerRadius = 6;
// Distance between the thumbnail area and the keyboard focus ring, so the ring never touches the
// outline.
constexpr qreal kFocusRingGap = 4;

QFont buttonFont() { return uiFont(13, QFont::Medium); }
QFont hintFont() { return uiFont(11); }
QFont titleFont() { return uiFont(12, QFont::Medium); }
QFont detailFont() { return uiFont(11); }

// Title and detail share one row, so its height is the taller of the two fonts. sizeHint, the
// focus ring and the text row all use this value, so they stay in agreement.
int textRowHeight()
{
    return std::max(QFontMetrics(titleFont()).height(), QFontMetrics(detailFont()).height());
}

// The list: spacing above the first and below the last cell, and the strip's canvas behind it.
// Delete and Backspace remove the current capture.
class CaptureListView final : public QListView {
public:
    // Set by the strip. While it is empty, Delete and Backspace fall through to QListView.
    std::function<void()> removeCurrent;
    // Shown in place of the rows when there are none, as a search that finds nothing.
    QString emptyText;

    explicit CaptureListView(QWidget* parent)
        : QListView(parent)
    {
        // edge = 12 - 14/2 = 5. The first cell already carries 7 of gap above it, so 5 + 7 gives
        // kCellInset (12) above the first cell, and the same below the last.
        const int edge = kCellInset - kCellGap / 2;
        setViewportMargins(0, edge, 0, edge);
        setFrameShape(QFrame::NoFrame);
        // Safe only because the delegate's sizeHint gives every row the same height.
        setUniformItemSizes(true);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setMouseTracking(true);
        // The viewport is not auto-filled; paintEvent fills it with the canvas colour instead.
        viewport()->setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // Scoped so this painter ends before QListView::paintEvent paints the cells on the
            // same viewport. The empty-search text is drawn only when it is set and the model has
            // no rows.
            QPainter painter(viewport());
            painter.fillRect(event->rect(), Palette::canvas.resolved(appearanceOf(palette())));
            if (!emptyText.isEmpty() && model() && model()->rowCount() == 0) {
                painter.setFont(detailFont());
                painter.setPen(Palette::inkSecondary.resolved(appearanceOf(palette())));
                const QRect area = viewport()->rect().adjusted(kCellInset, kCellInset, -kCellInset, 0);
                painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText);
            }
        }
        QListView::paintEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const bool remove = event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace;
        // Removal needs no modifiers, a removeCurrent callback and a valid current row; any other
        // key press gets the default handling.
        if (remove && event->modifiers() == Qt::NoModifier && removeCurrent && currentIndex().isValid()) {
            removeCurrent();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
};

// The row at the top edge of the list's viewport; none where that edge falls between rows.
std::optional<int> rowAtTop(const QListView& list)
{
    const QRect area = list.viewport()->rect();
    // Probes the top edge at mid-width; when no row lies under that point, such as in an empty
    // list, the result is none.
    const QModelIndex at = list.indexAt(QPoint(area.center().x(), area.top()));
    return at.isValid() ? std::optional(at.row()) : std::nullopt;
}

// The cells of the rows showing `path`, from row `first` down to the last row on screen.
QList<QRect> cellsShowing(const QListView& list, const QString& path, int first)
{
    const QRect area = list.viewport()->rect();
    const QAbstractItemModel& model = *list.model();
    QList<QRect> cells;
    // Rows are laid out top to bottom, so the walk stops at the first cell below the viewport. The
    // cost is then bounded by the number of rows on screen, not by the size of the library.
    for (int row = first; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        const QRect cell = list.visualRect(at);
        if (!cell.intersects(area)) break;
        if (at.data(CaptureListModel::ImagePathRole).toString() == path) cells << cell;
    }
    return cells;
}

} // namespace

// MARK: - Strip button

StripButton::StripButton(QString title, QString symbol, QString shortcut, bool prominent, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_shortcut(std::move(shortcut))
    , m_prominent(prominent)
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(m_shortcut);
    // The shortcut also appears in the tooltip and the accessible description, because paintEvent
    // may drop the hint.
    setToolTip(title + QStringLiteral(" (") + m_shortcut + QLatin1Char(')'));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Width follows the column layout; height is fixed at kButtonHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StripButton::sizeHint() const
{
    // Natural width: 11 padding + 16 symbol frame + 8 + title + 8 + 4 + hint + 11 padding.
    const int width = kButtonPadding + kSymbolFrame + kButtonSpacing + QFontMetrics(buttonFont()).horizontalAdvance(text())
        + kButtonSpacing + 4 + QFontMetrics(hintFont()).horizontalAdvance(m_shortcut) + kButtonPadding;
    return {width, kButtonHeight};
}

QSize StripButton::minimumSizeHint() const
{
    // Room for the symbol alone, 11 * 2 + 16 = 38; at that width paintEvent drops the hint and
    // elides the title.
    return {kButtonPadding * 2 + kSymbolFrame, kButtonHeight};
}

void StripButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    // A half-pixel inset keeps the 1 px outline on whole pixels; the focused 2 px pen is inset
    // another 0.5 below.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush((underMouse() || isDown() ? Palette::hoverFill : Palette::surface).resolved(appearance));
    const bool focused = showsFocusRing(*this);
    painter.setPen(QPen((focused ? Palette::accent : Palette::hairline).resolved(appearance), focused ? 2 : 1));
    painter.drawRoundedRect(focused ? shape.adjusted(0.5, 0.5, -0.5, -0.5) : shape, 7, 7);

    int x = kButtonPadding;
    const QColor symbolColor = (m_prominent ? Palette::accent : Palette::inkSecondary).resolved(appearance);
    // The 13 px symbol is centred in its 16 px frame: (16 - 13) / 2 = 1 px from the frame's left
    // edge, with integer division.
    painter.drawPixmap(x + (kSymbolFrame - kSymbolSize) / 2, (height() - kSymbolSize) / 2,
                       symbolPixmap(m_symbol, kSymbolSize, symbolColor, devicePixelRatioF()));
    x += kSymbolFrame + kButtonSpacing;

    // The title comes first: a shortcut hint that would squeeze it is left out (it stays in the
    // tooltip and the accessible description).
    const QFontMetrics titleMetrics(buttonFont());
    const QFontMetrics hintMetrics(hintFont());
    int hintWidth = hintMetrics.horizontalAdvance(m_shortcut);
    // The hint is dropped when title + 4 + hint would cross the right padding. For a 196 px
    // button, x is 11 + 16 + 8 = 35, so the title and hint must fit before 185.
    if (x + titleMetrics.horizontalAdvance(text()) + 4 + hintWidth > width() - kButtonPadding) hintWidth = 0;
    const int hintLeft = width() - kButtonPadding - hintWidth;
    painter.setFont(buttonFont());
    painter.setPen(Palette::ink.resolved(appearance));
    // With the hint dropped, hintLeft sits at the right padding. The width is clamped at zero and
    // the title is elided to fit it.
    const int titleWidth = std::max(0, hintLeft - 4 - x);
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, titleWidth));

    if (hintWidth == 0) return;
    painter.setFont(hintFont());
    painter.setPen(Palette::inkTertiary.resolved(appearance));
    painter.drawText(QRect(hintLeft, 0, hintWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_shortcut);
}

// MARK: - Capture cell

CaptureCellDelegate::CaptureCellDelegate(ThumbnailLoader& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_thumbnails(thumbnails)
{
}

QRectF CaptureCellDelegate::thumbnailArea(const QRect& rowRect)
{
    // For a 220 px row: left + 12, top + 7, 196 wide and 118 tall.
    return QRectF(rowRect.left() + kCellInset, rowRect.top() + kCellGap / 2.0, rowRect.width() - 2 * kCellInset,
                  kThumbnailHeight);
}

QSizeF CaptureCellDelegate::imageBox(const QRect& rowRect)
{
    // Shrinks the thumbnail area by 6 on every side, so a 196 x 118 area gives a 184 x 106 box.
    return thumbnailArea(rowRect).adjusted(kImagePadding, kImagePadding, -kImagePadding, -kImagePadding).size();
}

QSize CaptureCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Every cell is as tall as the others; the list relies on it to lay out thousands at once.
    return {CaptureStrip::kWidth, kCellGap / 2 + kThumbnailHeight + kTextGap + textRowHeight() + kCellGap / 2};
}

void CaptureCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Appearance appearance = appearanceOf(option.palette);
    const bool selected = index.data(CaptureListModel::SelectedRole).toBool();
    // With no widget to ask, the scale falls back to 1.
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    // Thumbnail area: white in both appearances, the image fitted inside.
    const QRectF area = thumbnailArea(option.rect);
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter->fillPath(shape, Qt::white);

    const QRectF box = area.adjusted(kImagePadding, kImagePadding, -kImagePadding, -kImagePadding);
    // The loader is asked for device pixels: at a ratio of 2, a 184 x 106 box becomes 368 x 212.
    const QSize pixelBox = (box.size() * dpr).toSize();
    QImage image;
    const QString path = index.data(CaptureListModel::ImagePathRole).toString();
    // Until the image is ready, the area stays plain white. A later finished signal from the
    // loader reaches repaintPath and redraws this cell.
    if (m_thumbnails.lookup(path, pixelBox, &image) == ThumbnailLoader::State::ready) {
        // Fitted inside the box and centred. For example, a 400 x 200 image in 184 x 106 is shown
        // at 184 x 92, 7 px down from the box top.
        const QSizeF shown = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                            shown.height());
        painter->save();
        // Clipped to the rounded shape so the image corners follow the area's radius.
        painter->setClipPath(shape);
        painter->drawImage(target, image);
        painter->restore();
    }

    // Outline drawn inside the shape.
    const qreal lineWidth = selected ? 2 : 1;
    // Inset by half the line width, with the radius reduced by the same amount, so the stroke's
    // outer edge lies on the shape.
    const QRectF inner = area.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter->setPen(QPen((selected ? Palette::accent : Palette::hairline).resolved(appearance), lineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(inner, kCornerRadius - lineWidth / 2, kCornerRadius - lineWidth / 2);

    // The keyboard's place in the list: a ring around the whole cell, apart from the outline.
    if ((option.state & QStyle::State_HasFocus) && option.widget && showsFocusRing(*option.widget)) {
        const QRectF ring = area.adjusted(-kFocusRingGap, -kFocusRingGap, kFocusRingGap,
                                          kFocusRingGap + kTextGap + textRowHeight());
        painter->setPen(QPen(Palette::accent.resolved(appearance), 2, Qt::SolidLine));
        painter->drawRoundedRect(ring, kCornerRadius + kFocusRingGap, kCornerRadius + kFocusRingGap);
    }

    // Title, truncated in the middle, and detail at the trailing end, on one baseline.
    const QRectF textRow(area.left() + kTextPadding, area.bottom() + kTextGap, area.width() - 2 * kTextPadding,
                         textRowHeight());
    const QString detail = index.data(CaptureListModel::DetailRole).toString();
    const QFontMetrics detailMetrics(detailFont());
    const QFontMetrics titleMetrics(titleFont());
    const int detailWidth = detail.isEmpty() ? 0 : detailMetrics.horizontalAdvance(detail);
    // The title gets the row width minus the detail and one spacing; with no detail it gets the
    // whole row. The result is clamped at zero.
    const int titleRoom = std::max(0, static_cast<int>(textRow.width()) - detailWidth - (detailWidth ? kTextSpacing : 0));
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, titleRoom);
    // One baseline, from the larger ascent, so both fonts sit on the same line.
    const qreal baseline = textRow.top() + std::max(titleMetrics.ascent(), detailMetrics.ascent());
    painter->setFont(titleFont());
    painter->setPen((selected ? Palette::ink : Palette::inkSecondary).resolved(appearance));
    painter->drawText(QPointF(textRow.left(), baseline), title);
    if (detailWidth) {
        painter->setFont(detailFont());
        painter->setPen(Palette::inkTertiary.resolved(appearance));
        // The detail is right-aligned to the end of the text row.
        painter->drawText(QPointF(textRow.right() - detailWidth, baseline), detail);
    }
    painter->restore();
}

// MARK: - Strip

CaptureStrip::CaptureStrip(app::Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_thumbnails(new ThumbnailLoader(this))
    , m_model(new CaptureListModel(workspace, this))
    , m_list(new CaptureListView(this))
    , m_snip(new StripButton(app::localized(QStringLiteral("Screen Snip")), QStringLiteral("viewfinder"),
                             app::localized(QStringLiteral("⇧⌘O")), true, this))
    , m_open(new StripButton(app::localized(QStringLiteral("Open File…")), QStringLiteral("doc"),
                             app::localized(QStringLiteral("⌘O")), false, this))
    , m_search(new CaptureSearchField(*workspace.search(), this))
{
    setFixedWidth(kWidth);
    setAccessibleName(app::localized(QStringLiteral("Captures")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->setSpacing(8);
    buttons->addWidget(m_snip);
    buttons->addWidget(m_open);
    buttons->addWidget(m_search);
    column->addLayout(buttons);
    // The hairline separates the controls from the list.
    column->addWidget(new Hairline(false, this));
    // Stretch 1 gives the list all the height left below the controls.
    column->addWidget(m_list, 1);

    m_list->setModel(m_model);
    // The cast is valid because m_list is created as a CaptureListView. Removing by key goes
    // through removeFromView, so the search-aware neighbour choice applies.
    static_cast<CaptureListView*>(m_list)->removeCurrent = [this] {
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid()) removeFromView({m_model->idAt(current.row())});
    };
    m_list->setItemDelegate(new CaptureCellDelegate(*m_thumbnails, m_list));
    m_list->setAccessibleName(app::localized(QStringLiteral("Captures")));
    // With per-pixel scrolling, one arrow step moves 24 px.
    m_list->verticalScrollBar()->setSingleStep(24);

    connect(m_snip, &QAbstractButton::clicked, this, [this] { m_workspace.screenSnip(); });
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_workspace.openFiles(); });
    connect(m_list, &QListView::clicked, this, &CaptureStrip::selectFromView);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Rows moving under a library change are not the user's choice.
                if (!m_model->isFollowing()) selectFromView(current);
            });
    connect(m_list, &QWidget::customContextMenuRequested, this, &CaptureStrip::showContextMenu);
    // Connected before showSelectionInView, and slots run in connection order, so the search can
    // give way before the list looks for the selected row.
    connect(&m_workspace, &app::Workspace::selectedIDChanged, this, &CaptureStrip::revealSelection);
    connect(&m_workspace, &app::Workspace::selectedIDChanged, this, &CaptureStrip::showSelectionInView);
    connect(&m_workspace, &app::Workspace::capturesChanged, this, &CaptureStrip::showSelectionInView);
    connect(m_workspace.search(), &app::CaptureSearch::queryChanged, this, &CaptureStrip::followSearch);
    connect(m_workspace.search(), &app::CaptureSearch::matchesChanged, this, &CaptureStrip::showEmptySearch);
    connect(m_search, &CaptureSearchField::leaveToList, this, [this] {
        m_list->setFocus(Qt::OtherFocusReason);
        // Leaving the search with no current row selects the first row, so the keyboard lands on a
        // capture.
        if (!m_list->currentIndex().isValid() && m_model->rowCount() > 0) selectFromView(m_model->index(0));
    });

    // The loader treats a path as wanted only while one of its cells is on screen.
    m_thumbnails->setStillWanted([this](const QString& path) { return isPathVisible(path); });
    m_thumbnails->setHeldImages([this](const QString& path) { return m_workspace.heldImage(path); });
    connect(m_thumbnails, &ThumbnailLoader::finished, this, &CaptureStrip::repaintPath);
    // Brings the list in line with the workspace's selection at start.
    showSelectionInView();
}

CaptureStrip::~CaptureStrip()
{
    // Finished decodes report to the loader; it must not call back into a half-destroyed strip.
    m_thumbnails->setStillWanted({});
    m_thumbnails->setHeldImages({});
    // Also stops finished from reaching repaintPath during destruction.
    disconnect(m_thumbnails, nullptr, this, nullptr);
}

void CaptureStrip::selectFromView(const QModelIndex& index)
{
    // currentChanged can report an invalid index; no selection is set for it.
    if (index.isValid()) m_workspace.setSelectedID(m_model->idAt(index.row()));
}

void CaptureStrip::showSelectionInView()
{
    const auto id = m_workspace.selectedID();
    const QModelIndex at = id ? m_model->indexOf(*id) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    // Returns when the list already shows this state: the same current row, and it is selected or
    // there is none. This also skips a needless scroll.
    if (at == selection->currentIndex() && (!at.isValid() || selection->isSelected(at))) return;
    // The blocker keeps currentChanged from calling selectFromView and writing the same choice
    // back into the workspace.
    const QSignalBlocker quiet(selection);
    if (at.isValid()) {
        selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(at);
    } else {
        // No row for the selection (none selected, or hidden by the search): the list shows
        // nothing selected.
        selection->clear();
    }
    m_list->viewport()->update();
}

void CaptureStrip::followSearch()
{
    // The selection stays while the search still finds it; otherwise the best match is opened,
    // so the words just typed show marked in the result. Found nothing: nothing changes.
    const app::CaptureSearch& search = *m_workspace.search();
    const auto selected = m_workspace.selectedID();
    const auto& found = search.matches();
    // Acts only on an active search with matches, when the selection is missing or hidden. For
    // example, typing a word the open capture lacks opens the first match instead.
    if (search.isActive() && !found.empty() && (!selected || !m_model->indexOf(*selected).isValid()))
        m_workspace.setSelectedID(found.front());
    showEmptySearch();
    showSelectionInView();
}

void CaptureStrip::showEmptySearch()
{
    const app::CaptureSearch& search = *m_workspace.search();
    // The text is set only for an active search with no matches; an empty string hides it in
    // CaptureListView::paintEvent.
    static_cast<CaptureListView*>(m_list)->emptyText = search.isActive() && search.matches().empty()
        ? app::localized(QStringLiteral("No captures hold these words"))
        : QString();
    m_list->viewport()->update();
}

void CaptureStrip::revealSelection()
{
    // A capture selected that the search hides (a new snip, an opened file, a result that no
    // longer holds the words) would be open with no row to show for it: the search gives way.
    app::CaptureSearch& search = *m_workspace.search();
    const auto selected = m_workspace.selectedID();
    // Skipped during removeFromView's removal, which calls this itself afterwards once it has a
    // chance to pick a neighbour. Also skipped with no search, no selection, or a selection that
    // still has a row.
    if (m_removing || !search.isActive() || !selected || m_model->indexOf(*selected).isValid()) return;
    // An empty query ends the search, so every capture, including the selected one, gets a row
    // back.
    search.setQuery(QString());
}

void CaptureStrip::removeFromView(const std::vector<QUuid>& ids)
{
    // While searching, the selection moves to the neighbour among the captures found, not to one
    // the search hides.
    std::optional<QUuid> neighbour;
    const auto selected = m_workspace.selectedID();
    const QModelIndex at = selected ? m_model->indexOf(*selected) : QModelIndex();
    const auto removed = [&](const QUuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // Only while searching and only when the selected capture is among those removed. Rows below
    // are tried first, then rows above. With found rows A B C: removing B selects C; removing B
    // and C selects A.
    if (m_workspace.search()->isActive() && at.isValid() && removed(*selected)) {
        for (int row = at.row() + 1; row < m_model->rowCount() && !neighbour; ++row)
            if (!removed(m_model->idAt(row))) neighbour = m_model->idAt(row);
        for (int row = at.row() - 1; row >= 0 && !neighbour; --row)
            if (!removed(m_model->idAt(row))) neighbour = m_model->idAt(row);
    }
    // While the flag is set, selection changes raised by the removal do not clear the search.
    m_removing = true;
    m_workspace.removeCapturesUndoably(ids);
    m_removing = false;
    // Without a neighbour, the search gives way if the selection is left hidden.
    if (neighbour) m_workspace.setSelectedID(*neighbour);
    else revealSelection();
}

void CaptureStrip::showContextMenu(const QPoint& position)
{
    const QModelIndex at = m_list->indexAt(position);
    // A right-click off the rows shows no menu.
    if (!at.isValid()) return;
    const QUuid id = m_model->idAt(at.row());
    QMenu menu(this);
    // The id is captured when the menu opens, so the action removes the capture that was clicked.
    menu.addAction(app::localized(QStringLiteral("Remove")), this, [this, id] { removeFromView({id}); });
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

bool CaptureStrip::isPathVisible(const QString& path) const
{
    // A hidden list wants no thumbnails.
    if (!m_list->isVisible()) return false;
    const std::optional<int> top = rowAtTop(*m_list);
    return top && !cellsShowing(*m_list, path, *top).isEmpty();
}

void CaptureStrip::repaintPath(const QString& path)
{
    // Falls back to row 0 where isPathVisible would report nothing; only cells that intersect the
    // viewport are updated.
    const int first = rowAtTop(*m_list).value_or(0);
    for (const QRect& cell : cellsShowing(*m_list, path, first)) m_list->viewport()->update(cell);
}

void CaptureStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the canvas colour behind the buttons and the search field.
    painter.fillRect(rect(), Palette::canvas.resolved(appearanceOf(palette())));
}

} // namespace quillon::ui
