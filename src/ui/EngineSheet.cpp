/*
 * A modal sheet lists the OCR slot's candidate models as checkable rows, then a
 * platform-recognizer row that stays last, then an API-key panel shown only while a server
 * candidate is active. CandidateRow is a painted button. setState and setPlatformState store what
 * is known, refreshTexts derives the strings and the accessibility text, and heightForWidth and
 * paintEvent build the same geometry from descriptionRect and reasonRect. EngineSheet::syncRows
 * updates or rebuilds the rows when the engine's manifest, server statuses, answerer or fallback
 * flag change, and each time the sheet is shown. Clicking a row asks the engine to select that
 * model, or to use the platform recognizer now.
 */
#include "ui/EngineSheet.h"

#include "app/EngineErrorText.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "engine/ServerProtocol.h"
#include "ui/EngineLabels.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"
#include "ui/SourcePaneControls.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/UiFont.h"

#include <QHBoxLayout>
#include <QMap>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon::ui {
namespace {

// Both the dialog's fixed width and the width sizeHint measures a row at.
constexpr int kSheetWidth = 500;
constexpr int kRowPaddingX = 22;
constexpr int kRowPaddingY = 12;
constexpr int kRowSpacing = 14;
// Column for the 16-pixel active mark, which is centred in it.
constexpr int kMarkWidth = 18;
// Least room kept between the description and the right-hand status column.
constexpr int kMinGap = 12;
constexpr int kStackSpacing = 3;
constexpr int kStatusIconSide = 11;
constexpr int kStatusSpacing = 5;
// Left indent of the separators between rows and of the key panel.
constexpr int kSeparatorIndent = 52;

QFont titleFont() { return uiFont(13.5, QFont::DemiBold); }
QFont descriptionFont() { return uiFont(12); }
QFont smallFont(QFont::Weight weight) { return uiFont(11, weight); }

using sourcepane::PaletteLabel;

PaletteLabel* sheetLabel(const QString& text, PaletteColor color, const QFont& font, QWidget* parent)
{
    // A fixed vertical policy keeps the label at its text height instead of stretching in the
    // column.
    auto* label = new PaletteLabel(text, color, parent);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

} // namespace

// MARK: - Candidate row

CandidateRow::CandidateRow(QWidget* parent)
    : QAbstractButton(parent)
{
    // Hover events make the pointer's entry and exit repaint, so the hover fill in paintEvent
    // follows the pointer.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Checkable so that setChecked in refreshTexts can carry the active state, including for
    // accessibility.
    setCheckable(true);
}

CandidateRow::CandidateRow(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server,
                           QWidget* parent, Facts facts)
    : CandidateRow(parent)
{
    // Delegates to the bare constructor and fills the row through setState, the same path syncRows
    // uses to update a row in place.
    setState(std::move(candidate), active, std::move(server), std::move(facts));
}

CandidateRow* CandidateRow::platformRow(bool chosen, bool answeringNow, QWidget* parent)
{
    // The platform row has no candidate; setPlatformState marks it and fills its texts.
    auto* row = new CandidateRow(parent);
    row->setPlatformState(chosen, answeringNow);
    return row;
}

void CandidateRow::setState(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server,
                            Facts facts)
{
    m_candidate = std::move(candidate);
    m_active = active;
    m_facts = std::move(facts);
    const bool isServer = engine::OCREngine::isServer(m_candidate);
    // A server's model is never in the local cache; its id names no repository either.
    m_ready = !isServer && candidateIsReady(m_candidate);
    // With no status yet, a server row reads as checking.
    m_reachability = server ? server->reachability : engine::ServerStatus::Reachability::checking;
    // Why a server does not answer is too long for the row; it waits under the pointer.
    const bool unreachable = isServer && m_reachability == engine::ServerStatus::Reachability::unreachable;
    // The tooltip is cleared in every other case, so a reason from an earlier state does not stay
    // on the row after the server answers.
    setToolTip(unreachable && server->reason ? app::errorText(*server->reason) : QString());
    refreshTexts();
}

void CandidateRow::setPlatformState(bool chosen, bool answeringNow)
{
    // Once set, m_platform is never cleared, and m_facts keeps its default, so the platform row
    // stays enabled.
    m_platform = true;
    m_active = chosen;
    m_answeringNow = answeringNow;
    refreshTexts();
}

void CandidateRow::refreshTexts()
{
    if (m_platform) {
        m_title = app::localized(QStringLiteral("Apple Vision"));
        m_description = platformRowDescription();
        m_status = platformRowStatus(m_answeringNow);
        m_sizeLine.clear();
        m_reason.clear();
    } else {
        const bool isServer = engine::OCREngine::isServer(m_candidate);
        m_title = candidateTitle(m_candidate);
        // The name goes in front of the description only for a model whose title another candidate
        // shares; a server keeps its own description.
        m_description = m_facts.titleShared && !isServer ? namedDescription(m_candidate) : candidateDescription(m_candidate);
        m_reason = m_facts.unavailable ? reasonText(*m_facts.unavailable) : QString();
        // Status order: a server always shows reachability; a model shows "Unavailable" when it
        // cannot start, else its cache state.
        m_status = isServer ? serverStatusText(m_reachability)
                 : m_facts.unavailable ? unavailableStatusText()
                                       : candidateStatusText(m_ready);
        m_sizeLine = candidateSizeLine(m_candidate);
    }
    // A candidate whose own manifest entry keeps it from ever starting cannot be chosen.
    setEnabled(!(m_facts.unavailable && m_facts.unavailable->code == engine::EngineError::Code::unpinnedCode));
    setText(m_title);
    setAccessibleName(m_title);
    QStringList details{m_description, m_status};
    if (!m_reason.isEmpty()) details << m_reason;
    if (!m_sizeLine.isEmpty()) details << m_sizeLine;
    if (!toolTip().isEmpty()) details << toolTip();
    // Screen readers get everything the row paints, plus the tooltip, joined by commas, in the
    // order description, status, reason, size.
    setAccessibleDescription(details.join(QStringLiteral(", ")));
    setChecked(m_active);
    // The row's height depends on its texts, so the layout must ask for it again.
    updateGeometry();
    update();
}

QPixmap CandidateRow::statusSymbol(qreal devicePixelRatio) const
{
    using Reachability = engine::ServerStatus::Reachability;
    // Colours are resolved for the appearance of the current palette, so the icons follow light
    // and dark.
    const Appearance appearance = appearanceOf(palette());
    const auto symbol = [&](const char* name, PaletteColor color) {
        return symbolPixmap(QString::fromLatin1(name), kStatusIconSide, color.resolved(appearance), devicePixelRatio);
    };
    if (m_platform)
        return m_answeringNow ? symbol("checkmark.circle", Palette::accent) : symbol("circle", Palette::inkTertiary);
    if (engine::OCREngine::isServer(m_candidate)) {
        switch (m_reachability) {
        case Reachability::checking: break;
        case Reachability::reachable: return symbol("checkmark.circle", Palette::inkSecondary);
        case Reachability::unreachable: return symbol("exclamationmark.triangle", Palette::inkSecondary);
        }
        return symbol("circle", Palette::inkTertiary);
    }
    // A model that cannot start shows a warning triangle whatever its cache state.
    if (m_facts.unavailable) return symbol("exclamationmark.triangle", Palette::inkSecondary);
    return m_ready ? symbol("checkmark.circle", Palette::inkSecondary) : symbol("arrow.down.circle", Palette::inkTertiary);
}

int CandidateRow::trailingWidth() const
{
    const QFontMetrics status(smallFont(QFont::Medium));
    // The right-hand column is as wide as the wider of its two lines: icon, spacing and status
    // text, or the size line.
    return std::max(kStatusIconSide + kStatusSpacing + status.horizontalAdvance(m_status),
                    QFontMetrics(smallFont(QFont::Normal)).horizontalAdvance(m_sizeLine));
}

QRect CandidateRow::descriptionRect(int width) const
{
    // With the constants, left is 22 + 18 + 14 = 54. On a 500-pixel row whose right-hand column is
    // 100 wide, right = 500 - 22 - 100 - 12 = 366, so the description gets 312 pixels; the width
    // never drops below 40.
    const int left = kRowPaddingX + kMarkWidth + kRowSpacing;
    const int right = width - kRowPaddingX - trailingWidth() - kMinGap;
    const QFontMetrics descriptionMetrics(descriptionFont());
    // At most two lines of description.
    const QRect bounds = descriptionMetrics.boundingRect(QRect(0, 0, std::max(40, right - left), 1000),
                                                         Qt::TextWordWrap, m_description);
    return {left, 0, std::max(40, right - left), std::min(bounds.height(), 2 * descriptionMetrics.lineSpacing())};
}

QRect CandidateRow::reasonRect(int width) const
{
    // No reason gives an empty rect, so neither height nor painting counts it.
    if (m_reason.isEmpty()) return {};
    const QRect description = descriptionRect(width);
    const QFontMetrics metrics(smallFont(QFont::Normal));
    const QRect bounds = metrics.boundingRect(QRect(0, 0, description.width(), 1000), Qt::TextWordWrap, m_reason);
    // Same left edge and width as the description, capped at three lines of the small font.
    return {description.left(), 0, description.width(), std::min(bounds.height(), 3 * metrics.lineSpacing())};
}

int CandidateRow::heightForWidth(int width) const
{
    // Title, spacing and description, plus the reason when there is one; this stack must match the
    // one paintEvent centres.
    int leading = QFontMetrics(titleFont()).height() + kStackSpacing + descriptionRect(width).height();
    if (!m_reason.isEmpty()) leading += kStackSpacing + reasonRect(width).height();
    int trailing = QFontMetrics(smallFont(QFont::Medium)).height();
    if (!m_sizeLine.isEmpty()) trailing += kStackSpacing + QFontMetrics(smallFont(QFont::Normal)).height();
    // The row is the taller of the two stacks, with a floor of 18, plus padding above and below.
    return kRowPaddingY + std::max({leading, trailing, 18}) + kRowPaddingY;
}

QSize CandidateRow::sizeHint() const
{
    return {kSheetWidth, heightForWidth(kSheetWidth)};
}

void CandidateRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const auto colour = [appearance](const PaletteColor& color) { return color.resolved(appearance); };
    const qreal dpr = devicePixelRatioF();
    // The hover fill is drawn only on enabled rows, so a row that cannot be chosen gives no click
    // feedback.
    if (isEnabled() && (underMouse() || isDown())) painter.fillRect(rect(), colour(Palette::hoverFill));
    if (showsFocusRing(*this)) {
        painter.setPen(QPen(colour(Palette::accent), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

    // Active mark.
    const int middle = height() / 2;
    const QPixmap mark = m_active ? symbolPixmap(QStringLiteral("checkmark.circle.fill"), 16, colour(Palette::accent), dpr)
                                  : symbolPixmap(QStringLiteral("circle"), 16, colour(Palette::inkTertiary), dpr);
    // x = 22 + (18 - 16) / 2 = 23; the mark is centred vertically on the row's middle.
    painter.drawPixmap(kRowPaddingX + (kMarkWidth - 16) / 2, middle - 8, mark);

    // Title, description and the reason it cannot start, centred as a block.
    const QFontMetrics titleMetrics(titleFont());
    QRect description = descriptionRect(width());
    QRect reason = reasonRect(width());
    // The left-hand stack is centred on the row's middle using the same sum as heightForWidth.
    const int leadingHeight = titleMetrics.height() + kStackSpacing + description.height()
        + (m_reason.isEmpty() ? 0 : kStackSpacing + reason.height());
    int y = middle - leadingHeight / 2;
    painter.setFont(titleFont());
    painter.setPen(colour(isEnabled() ? Palette::ink : Palette::inkTertiary));
    // The title is elided to the description's width, so a long display name never runs into the
    // status column.
    painter.drawText(QRect(description.left(), y, description.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(m_title, Qt::ElideRight, description.width()));
    y += titleMetrics.height() + kStackSpacing;
    description.moveTop(y);
    painter.setFont(descriptionFont());
    painter.setPen(colour(Palette::inkSecondary));
    painter.drawText(description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_description);
    if (!m_reason.isEmpty()) {
        // QRect::bottom is one pixel short of top plus height, hence the +1 before the spacing.
        reason.moveTop(description.bottom() + 1 + kStackSpacing);
        painter.setFont(smallFont(QFont::Normal));
        painter.setPen(colour(Palette::inkSecondary));
        painter.drawText(reason, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_reason);
    }

    // Status and size, right-aligned.
    const QFontMetrics statusMetrics(smallFont(QFont::Medium));
    const QFontMetrics sizeMetrics(smallFont(QFont::Normal));
    // The right-hand stack is centred the same way, its status text right-aligned at the padding
    // and its icon to the left of that text.
    const int trailingHeight = statusMetrics.height() + (m_sizeLine.isEmpty() ? 0 : kStackSpacing + sizeMetrics.height());
    const int right = width() - kRowPaddingX;
    y = middle - trailingHeight / 2;
    const int statusWidth = statusMetrics.horizontalAdvance(m_status);
    painter.setFont(smallFont(QFont::Medium));
    painter.setPen(colour(Palette::inkSecondary));
    painter.drawText(QRect(right - statusWidth, y, statusWidth, statusMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                     m_status);
    painter.drawPixmap(right - statusWidth - kStatusSpacing - kStatusIconSide,
                       y + (statusMetrics.height() - kStatusIconSide) / 2, statusSymbol(dpr));
    // With no size line, the status is the whole right-hand column.
    if (m_sizeLine.isEmpty()) return;
    y += statusMetrics.height() + kStackSpacing;
    painter.setFont(smallFont(QFont::Normal));
    painter.setPen(colour(Palette::inkTertiary));
    const int sizeWidth = sizeMetrics.horizontalAdvance(m_sizeLine);
    painter.drawText(QRect(right - sizeWidth, y, sizeWidth, sizeMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                     m_sizeLine);
}

// MARK: - Sheet

EngineSheet::EngineSheet(app::Workspace& workspace, QWidget* parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_spinner(new Spinner(16))
    , m_privacy(sheetLabel(QString(), Palette::inkSecondary, uiFont(12), this))
    , m_list(new QVBoxLayout)
    , m_done(new QPushButton(app::localized(QStringLiteral("Done"))))
{
    // Window-modal: it blocks only the window it is shown over.
    setWindowTitle(app::localized(QStringLiteral("Recognition Engine")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSheetWidth);
    setAccessibleName(windowTitle());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // SetFixedSize makes the dialog take its layout's size, so it grows and shrinks when rows are
    // rebuilt or the key panel appears.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 16, 22, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(sheetLabel(windowTitle(), Palette::ink, uiFont(17, QFont::DemiBold), this));
    titles->addWidget(m_privacy);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(m_spinner, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Hairline(false, this));

    // Candidates.
    m_list->setContentsMargins(0, 6, 0, 6);
    m_list->setSpacing(0);
    column->addLayout(m_list);
    // The key panel sits between the list and the footer's hairline, hidden until a server is
    // active.
    column->addWidget(makeKeyPanel());
    column->addWidget(new Hairline(false, this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 14, 22, 14);
    footer->addStretch(1);
    // Done is the default button, so Return outside the key field accepts the sheet.
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    footer->addWidget(m_done);
    column->addLayout(footer);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    engine::OCREngine& engine = m_workspace.engine();
    // The spinner turns only while the engine is loading, and follows each phase change.
    const auto followPhase = [this] { m_spinner->setSpinning(isShowingProgress()); };
    connect(&engine, &engine::OCREngine::phaseChanged, this, followPhase);
    followPhase();
    // Every change that can alter a row's facts resyncs the whole list.
    connect(&engine.registry(), &Tarnwick::ModelRegistry::manifestChanged, this, &EngineSheet::syncRows);
    connect(&engine, &engine::OCREngine::serverStatusesChanged, this, &EngineSheet::syncRows);
    connect(&engine, &engine::OCREngine::answererChanged, this, &EngineSheet::syncRows);
    connect(&engine, &engine::OCREngine::usingVisionFallbackChanged, this, &EngineSheet::syncRows);
    // Rows are built once here, so the sheet has content before its first show.
    syncRows();
}

void EngineSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each opening looks afresh: uv may have been installed meanwhile, and the servers are asked
    // again (their rows read "Checking…" until they answer).
    m_workspace.engine().checkAnswerer();
    m_workspace.engine().refreshServerStatus();
    syncRows();
}

QString EngineSheet::privacyText() const { return m_privacy->text(); }

// Empty while the message is hidden, even when it still holds an earlier text.
QString EngineSheet::keyMessage() const { return m_keyMessage->isVisible() ? m_keyMessage->text() : QString(); }

QWidget* EngineSheet::makeKeyPanel()
{
    // Under the list rather than inside the active row: the row is a button, and typing in it
    // must not select it.
    m_keyPanel = new QWidget(this);
    auto* panel = new QVBoxLayout(m_keyPanel);
    panel->setContentsMargins(kSeparatorIndent, 4, kRowPaddingX, 12);
    panel->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_keyField = new QLineEdit(m_keyPanel);
    // Password echo keeps the typed key off the screen.
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setClearButtonEnabled(false);
    m_keyField->setAccessibleName(app::localized(QStringLiteral("API Key")));
    m_saveKey = new QPushButton(app::localized(QStringLiteral("Save Key")), m_keyPanel);
    // Not auto-default, so focus on Save Key does not make it the Return target; Return in the
    // field clicks it through returnPressed instead.
    m_saveKey->setAutoDefault(false);
    // Enabled only while the field holds something besides whitespace.
    m_saveKey->setEnabled(false);
    line->addWidget(m_keyField, 1);
    line->addWidget(m_saveKey);
    panel->addLayout(line);
    m_keyMessage = sheetLabel(QString(), Palette::inkSecondary, smallFont(QFont::Normal), m_keyPanel);
    m_keyMessage->setWordWrap(true);
    m_keyMessage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_keyMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_keyMessage->hide();
    panel->addWidget(m_keyMessage);
    connect(m_keyField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_saveKey->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_keyField, &QLineEdit::returnPressed, m_saveKey, &QPushButton::click);
    connect(m_saveKey, &QPushButton::clicked, this, [this] { saveKey(); });
    m_keyPanel->hide();
    return m_keyPanel;
}

void EngineSheet::syncKeyPanel(const std::optional<Tarnwick::ModelCandidate>& active)
{
    const bool server = active && engine::OCREngine::isServer(*active);
    // The id is empty whenever no server is active, so turning away from a server also counts as a
    // change.
    const QString id = server ? active->id : QString();
    if (id != m_keyCandidateID) {
        // Another server's key is not this one's: drop what was typed and said about the last one.
        m_keyCandidateID = id;
        m_keyField->setText(QString());
        m_keyMessage->hide();
    }
    // The panel's visibility changes the sheet's height through the fixed-size layout.
    m_keyPanel->setVisible(server);
    if (!server) return;
    // With several servers listed, the field says whose key it takes.
    m_keyField->setPlaceholderText(active->server->apiKeyInSecretStore
                                       ? app::localized(QStringLiteral("Key saved in the secret store"))
                                       : app::localized(QStringLiteral("API key for %1"))
                                             .arg(engine::serverHostLabel(active->server->baseURL)));
}

QCoro::Task<> EngineSheet::saveKey()
{
    // The active server's id is taken before the wait, so a late answer can be checked against the
    // server that is active by then.
    const QString id = m_keyCandidateID;
    const QString key = m_keyField->text().trimmed();
    // The key leaves the widget at once, undo history included (setText forgets it, clear does
    // not): it is never shown again, whatever the store answers.
    m_keyField->setText(QString());
    if (id.isEmpty() || key.isEmpty()) co_return;
    // Both controls are disabled while the store is asked; the button stays disabled afterwards
    // because the field is now empty.
    m_saveKey->setEnabled(false);
    m_keyField->setEnabled(false);
    // The sheet can close and be destroyed during the await; the guard ends the coroutine without
    // touching freed widgets.
    QPointer<EngineSheet> self(this);
    const std::optional<engine::EngineError> failure = co_await m_workspace.engine().setServerAPIKey(id, key);
    if (!self) co_return;
    m_keyField->setEnabled(true);
    if (id != m_keyCandidateID) co_return; // another server became active meanwhile
    // The message names the failure in words, or confirms the save, and stays until another server
    // becomes active.
    m_keyMessage->setText(failure ? app::errorText(*failure) : app::localized(QStringLiteral("Key saved in the secret store")));
    m_keyMessage->show();
}

bool EngineSheet::isShowingProgress() const
{
    // Only the loading phase counts as progress.
    return m_workspace.engine().phase() == engine::Phase::loading;
}

void EngineSheet::syncRows()
{
    const engine::OCREngine& engine = m_workspace.engine();
    const Tarnwick::ModelRegistry& registry = engine.registry();
    const auto config = registry.config(Tarnwick::ModelSlot::ocr);
    // No OCR slot config gives an empty list, leaving only the platform row.
    const QList<Tarnwick::ModelCandidate> candidates = config ? config->candidates : QList<Tarnwick::ModelCandidate>();
    const auto active = registry.activeCandidate(Tarnwick::ModelSlot::ocr);
    // Rows are matched to the active candidate by id, not by position.
    const auto isActive = [&](const Tarnwick::ModelCandidate& c) { return active && active->id == c.id; };
    const QList<engine::ServerStatus> servers = engine.serverStatuses();
    const auto serverStatus = [&](const Tarnwick::ModelCandidate& c) -> std::optional<engine::ServerStatus> {
        for (const engine::ServerStatus& status : servers)
            if (status.candidate.id == c.id) return status;
        return std::nullopt;
    };
    // Whether a candidate can start is known once the engine has looked (the sheet's opening
    // has it look); a manifest that keeps one from ever starting is known at once.
    const bool looked = engine.answerer().has_value();
    QMap<QString, int> titles;
    // Counts how many candidates share each title, so facts can mark the rows whose titles repeat.
    for (const Tarnwick::ModelCandidate& c : candidates) ++titles[candidateTitle(c)];
    const auto facts = [&](const Tarnwick::ModelCandidate& c) {
        CandidateRow::Facts f;
        f.titleShared = titles.value(candidateTitle(c)) > 1;
        if (looked) f.unavailable = engine.cannotStart(c);
        else if (engine::OCREngine::needsUnpinnedCode(c)) f.unavailable = engine.cannotStart(c);
        return f;
    };
    m_privacy->setText(privacyLine(active));
    syncKeyPanel(active);
    const auto answerer = engine.answerer();
    const bool platformChosen = answerer && answerer->reason && answerer->reason->code == engine::EngineError::Code::visionChosen;
    const bool platformAnswering = answering(engine) == Answering::platform;

    // The same candidates: update in place, so the row being clicked is never deleted under its click.
    bool same = static_cast<qsizetype>(m_rows.size()) == candidates.size();
    for (qsizetype i = 0; same && i < candidates.size(); ++i) same = m_rows[static_cast<size_t>(i)]->candidate().id == candidates[i].id;
    // In-place update also needs the platform row, which exists only after the first full build.
    if (same && m_platformRow) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            m_rows[static_cast<size_t>(i)]->setState(candidates[i], isActive(candidates[i]), serverStatus(candidates[i]),
                                                     facts(candidates[i]));
        m_platformRow->setPlatformState(platformChosen, platformAnswering);
        return;
    }

    for (QWidget* widget : m_rows) {
        // Hidden at once and deleted later, since the click that led here may still be running on
        // one of these rows.
        widget->hide();
        widget->deleteLater();
    }
    for (QWidget* widget : m_separators) {
        widget->hide();
        widget->deleteLater();
    }
    m_rows.clear();
    m_separators.clear();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        auto* row = new CandidateRow(candidates[i], isActive(candidates[i]), serverStatus(candidates[i]), this,
                                     facts(candidates[i]));
        const QString id = candidates[i].id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { m_workspace.engine().selectModel(id); });
        // Once the platform row exists, the last two items are its hairline and the row itself, so
        // inserting at count minus two keeps new rows above them. On the first build it is null,
        // and rows are appended.
        m_list->insertWidget(m_list->count() - (m_platformRow ? 2 : 0), row);
        m_rows.push_back(row);
        // Separators go only between rows, so n candidates get n - 1.
        if (i + 1 < candidates.size()) {
            // Indented to start under the titles.
            auto* holder = new QWidget(this);
            auto* indent = new QHBoxLayout(holder);
            indent->setContentsMargins(kSeparatorIndent, 0, 0, 0);
            indent->addWidget(new Hairline(false, holder));
            m_list->insertWidget(m_list->count() - (m_platformRow ? 2 : 0), holder);
            m_separators.push_back(holder);
        }
    }
    // The platform row and its hairline are made once and kept across rebuilds; later passes only
    // refresh its state.
    if (!m_platformRow) {
        // Last, under a full-width line: what answers whenever no model can.
        m_list->addWidget(new Hairline(false, this));
        m_platformRow = CandidateRow::platformRow(platformChosen, platformAnswering, this);
        connect(m_platformRow, &QAbstractButton::clicked, this, [this] { m_workspace.engine().useVisionNow(); });
        m_list->addWidget(m_platformRow);
    } else {
        m_platformRow->setPlatformState(platformChosen, platformAnswering);
    }
    // Keyboard order follows the list.
    QWidget* previous = nullptr;
    // Rows made later would otherwise tab after the platform row.
    for (CandidateRow* row : m_rows) {
        if (previous) setTabOrder(previous, row);
        previous = row;
    }
    if (previous) setTabOrder(previous, m_platformRow);
}

void EngineSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole sheet is filled with the surface colour for the current appearance.
    painter.fillRect(rect(), Palette::surface.resolved(appearanceOf(palette())));
}

} // namespace quillon::ui
