/*
 * Turns the engine's state, its candidate models and the producers stored with results into the
 * localized words that the model pill, the engine sheet and the output pane show. A private family
 * test sorts model ids by substring. The titles, the descriptions and the producer labels all use
 * it, so a candidate and a result it made get the same name. answering() settles who answers now,
 * and pillLabel and standInNotice build on it. The other functions each map one value to a
 * localized string.
 */
#include "ui/EngineLabels.h"

#include "app/EngineErrorText.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "engine/ServerProtocol.h"

namespace quillon::ui {
namespace {

// The model families the interface names; an id naming both counts as the first.
enum class Family { qwen, paddle, other };

Family familyOf(const QString& id)
{
    // Lowercased first, so the substring tests ignore case; the checks run in order, which is what
    // makes an id holding both substrings count as the first family.
    const QString lower = id.toLower();
    if (lower.contains(QLatin1String("qwen"))) return Family::qwen;
    if (lower.contains(QLatin1String("paddle"))) return Family::paddle;
    return Family::other;
}

} // namespace

// The fallback flag outranks any active candidate. A server candidate keeps its sheet title even
// when its id matches no family, and no active candidate at all reads as "Custom".
QString pillLabel(bool usingVisionFallback, const std::optional<Tarnwick::ModelCandidate>& active)
{
    if (usingVisionFallback) return app::localized(QStringLiteral("Apple Vision"));
    // The sheet's title, but a model of no named family is "Custom" rather than its display name.
    if (active && (engine::OCREngine::isServer(*active) || familyOf(active->id) != Family::other))
        return candidateTitle(*active);
    return app::localized(QStringLiteral("Custom"));
}

// Checked in this order: the fallback flag, then the kind of the answerer the engine last settled
// on, and only when there is none yet, the chosen candidate. A server candidate then means server;
// anything else, including no choice, means model.
Answering answering(const engine::OCREngine& engine)
{
    if (engine.usingVisionFallback()) return Answering::platform;
    const auto chosen = engine.registry().activeCandidate(Tarnwick::ModelSlot::ocr);
    if (const auto answerer = engine.answerer()) {
        switch (answerer->kind) {
        case engine::Answerer::Kind::model: return Answering::model;
        case engine::Answerer::Kind::server: return Answering::server;
        case engine::Answerer::Kind::platform: return Answering::platform;
        }
    }
    // Not looked at yet: the choice is all there is to go by.
    return chosen && engine::OCREngine::isServer(*chosen) ? Answering::server : Answering::model;
}

QString pillLabel(const engine::OCREngine& engine)
{
    // Only platform-or-not matters here; a model answer and a server answer both fall through to
    // the active candidate's label.
    const bool platform = answering(engine) == Answering::platform;
    return pillLabel(platform, engine.registry().activeCandidate(Tarnwick::ModelSlot::ocr));
}

QString reasonText(const engine::EngineError& reason)
{
    return app::fallbackReasonText(reason);
}

std::optional<QString> standInNotice(const engine::OCREngine& engine)
{
    if (answering(engine) != Answering::platform) return std::nullopt;
    const auto answerer = engine.answerer();
    // The fallback's own reason comes first while the fallback flag is set; otherwise the
    // answerer's reason is used. The visionChosen code means the user picked the platform
    // recognizer, so no notice is due. With no reason at all, the shorter sentence without a colon
    // is used.
    std::optional<engine::EngineError> reason = engine.usingVisionFallback() ? engine.fallbackReason() : std::nullopt;
    if (!reason && answerer) reason = answerer->reason;
    if (reason && reason->code == engine::EngineError::Code::visionChosen) return std::nullopt;
    const QString recognizer = app::localized(QStringLiteral("Apple Vision"));
    if (!reason) return app::localized(QStringLiteral("%1 answers instead of a recognition model.")).arg(recognizer);
    return app::localized(QStringLiteral("%1 answers instead of a recognition model: %2."))
        .arg(recognizer, reasonText(*reason));
}

std::optional<QString> taskNeedsModelNotice(OCRTask task)
{
    const QString recognizer = app::localized(QStringLiteral("Apple Vision"));
    // Only formula and chart tasks get a line; every other task gives none.
    switch (task) {
    case OCRTask::formula:
        return app::localized(QStringLiteral("Formulas need a recognition model; %1 read this one as plain text."))
            .arg(recognizer);
    case OCRTask::chart:
        return app::localized(QStringLiteral("Charts need a recognition model; %1 read this one as plain text."))
            .arg(recognizer);
    default: return std::nullopt;
    }
}

std::optional<ShownResult> shownResult(const app::Workspace& workspace)
{
    const app::Capture* selected = workspace.selectedCapture();
    if (!selected || workspace.isSelectedRunning()) return std::nullopt;
    const QString task = QString::fromLatin1(rawValue(workspace.task()));
    if (!selected->results.count(task)) return std::nullopt;
    const auto producer = selected->producers.find(task);
    if (producer == selected->producers.end()) return ShownResult{};
    return ShownResult{producer->second};
}

QString producerLabel(const std::optional<engine::ResultProducer>& producer)
{
    using Kind = engine::ResultProducer::Kind;
    // A model is named by the family of its id, in the same words candidateTitle uses, so the pill
    // over a result matches the row in the sheet. Sample, and any kind the switch does not return
    // for, ends at "Example Result".
    if (!producer) return app::localized(QStringLiteral("Unknown"));
    switch (producer->kind) {
    case Kind::model:
        switch (familyOf(producer->model)) {
        case Family::qwen: return app::localized(QStringLiteral("High Detail"));
        case Family::paddle: return app::localized(QStringLiteral("Compact"));
        case Family::other: break;
        }
        return app::localized(QStringLiteral("Custom"));
    case Kind::server: return app::localized(engine::OCREngine::kServerTitle);
    case Kind::textRecognizer: return app::localized(QStringLiteral("Apple Vision"));
    case Kind::textLayer: return app::localized(QStringLiteral("PDF Text Layer"));
    case Kind::sample: break;
    }
    return app::localized(QStringLiteral("Example Result"));
}

QString producerDetail(const std::optional<engine::ResultProducer>& producer)
{
    using Kind = engine::ResultProducer::Kind;
    if (!producer) return {};
    // A model with revision "abcdef0123456789" reads "model@abcdef0123", the first ten characters.
    // A server reads "host · model", or only the model when the address is empty. A text layer and
    // a sample give empty text.
    switch (producer->kind) {
    case Kind::model:
        // A commit is known by its first characters, as version control shows it.
        return producer->revision.isEmpty() ? producer->model
                                            : producer->model + QLatin1Char('@') + producer->revision.left(10);
    case Kind::server:
        return producer->address.isEmpty() ? producer->model
                                           : engine::serverHostLabel(producer->address) + QStringLiteral(" · ") + producer->model;
    case Kind::textRecognizer: return producer->languages;
    case Kind::textLayer:
    case Kind::sample: break;
    }
    return {};
}

bool readsPlainTextOnly(const engine::ResultProducer& producer)
{
    return producer.kind == engine::ResultProducer::Kind::textRecognizer
        || producer.kind == engine::ResultProducer::Kind::textLayer;
}

QString exampleResultNotice(const QString& recognizer)
{
    return app::localized(QStringLiteral("An example result, prepared in advance; Recognize Again reads this page with %1."))
        .arg(recognizer);
}

QString candidateTitle(const Tarnwick::ModelCandidate& candidate)
{
    // The server test comes before the family test, so a server whose id happens to match a family
    // still gets the server title. A model of no family shows its own display name.
    if (engine::OCREngine::isServer(candidate)) return app::localized(engine::OCREngine::kServerTitle);
    switch (familyOf(candidate.id)) {
    case Family::qwen: return app::localized(QStringLiteral("High Detail"));
    case Family::paddle: return app::localized(QStringLiteral("Compact"));
    case Family::other: break;
    }
    return candidate.displayName;
}

QString candidateDescription(const Tarnwick::ModelCandidate& candidate)
{
    // Same order as candidateTitle; a server's description comes from the engine, and a model of
    // no family gets the generic local-model line.
    if (engine::OCREngine::isServer(candidate)) return engine::OCREngine::serverDescription(candidate);
    switch (familyOf(candidate.id)) {
    case Family::qwen: return app::localized(QStringLiteral("Best for equations, tables, and PDFs"));
    case Family::paddle: return app::localized(QStringLiteral("Smaller download for math and tables"));
    case Family::other: break;
    }
    return app::localized(QStringLiteral("Custom local recognition model"));
}

QString namedDescription(const Tarnwick::ModelCandidate& candidate)
{
    // For example "Display Name · Best for equations, tables, and PDFs"; the sheet uses it only
    // when two candidates share a title.
    return candidate.displayName + QStringLiteral(" · ") + candidateDescription(candidate);
}

QString platformRowDescription()
{
    return app::localized(QStringLiteral("Plain text only · Answers whenever no model can"));
}

QString platformRowStatus(bool answeringNow)
{
    return app::localized(answeringNow ? QStringLiteral("Answering Now") : QStringLiteral("Stand-In"));
}

QString unavailableStatusText()
{
    return app::localized(QStringLiteral("Unavailable"));
}

QString candidateSizeLine(const Tarnwick::ModelCandidate& candidate)
{
    if (engine::OCREngine::isServer(candidate)) return {}; // nothing is downloaded, nothing runs here
    // The decimal point is fixed, as in the size figures of the manifest.
    return app::localizedNumber(engine::OCREngine::coldDownloadSizeGB(candidate), 1) + QStringLiteral(" GB · ")
        + app::localized(QStringLiteral("On-Device"));
}

bool candidateIsReady(const Tarnwick::ModelCandidate& candidate)
{
    // Readiness is cache presence alone; whether the candidate could start is judged elsewhere.
    return engine::OCREngine::isCached(candidate);
}

QString candidateStatusText(bool ready)
{
    return app::localized(ready ? QStringLiteral("Ready Offline") : QStringLiteral("Download on Use"));
}

QString serverStatusText(engine::ServerStatus::Reachability reachability)
{
    using Reachability = engine::ServerStatus::Reachability;
    // Checking, and any value the switch does not return for, falls to "Checking…".
    switch (reachability) {
    case Reachability::checking: break;
    case Reachability::reachable: return app::localized(QStringLiteral("Reachable"));
    case Reachability::unreachable: return app::localized(QStringLiteral("Unreachable"));
    }
    return app::localized(QStringLiteral("Checking…"));
}

QString privacyLine(const std::optional<Tarnwick::ModelCandidate>& active)
{
    // Only an active server changes the line, naming the host of its base URL; no active candidate
    // keeps the on-device line.
    if (active && engine::OCREngine::isServer(*active))
        return app::localized(QStringLiteral("Pages are sent to %1 for recognition."))
            .arg(engine::serverHostLabel(active->server->baseURL));
    return app::localized(QStringLiteral("Runs 100% on this Mac · Unlimited snips · Zero uploads"));
}

} // namespace quillon::ui
