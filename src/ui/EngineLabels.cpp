#include "ui/EngineLabels.h"

#include "app/Localization.h"
#include "engine/ServerProtocol.h"

namespace quillon::ui {
namespace {

// The model families the interface names; an id naming both counts as the first.
enum class Family { qwen, paddle, other };

Family familyOf(const QString& id)
{
    const QString lower = id.toLower();
    if (lower.contains(QLatin1String("qwen"))) return Family::qwen;
    if (lower.contains(QLatin1String("paddle"))) return Family::paddle;
    return Family::other;
}

} // namespace

QString pillLabel(bool usingVisionFallback, const std::optional<Tarnwick::ModelCandidate>& active)
{
    if (usingVisionFallback) return app::localized(QStringLiteral("Apple Vision"));
    // The sheet's title, but a model of no named family is "Custom" rather than its display name.
    if (active && (engine::OCREngine::isServer(*active) || familyOf(active->id) != Family::other))
        return candidateTitle(*active);
    return app::localized(QStringLiteral("Custom"));
}

QString candidateTitle(const Tarnwick::ModelCandidate& candidate)
{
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
    if (engine::OCREngine::isServer(candidate)) return engine::OCREngine::serverDescription(candidate);
    switch (familyOf(candidate.id)) {
    case Family::qwen: return app::localized(QStringLiteral("Best for equations, tables, and PDFs"));
    case Family::paddle: return app::localized(QStringLiteral("Smaller download for math and tables"));
    case Family::other: break;
    }
    return app::localized(QStringLiteral("Custom local recognition model"));
}

QString candidateSizeLine(const Tarnwick::ModelCandidate& candidate)
{
    if (engine::OCREngine::isServer(candidate)) return {}; // nothing is downloaded, nothing runs here
    // The decimal point is fixed, as in the size figures of the manifest.
    return QString::asprintf("%.1f GB · ", engine::OCREngine::coldDownloadSizeGB(candidate))
        + app::localized(QStringLiteral("On-Device"));
}

bool candidateIsReady(const Tarnwick::ModelCandidate& candidate)
{
    return Tarnwick::ModelRegistry::cacheStatus(engine::OCREngine::resolvedModelID(candidate)).isCached();
}

QString candidateStatusText(bool ready)
{
    return app::localized(ready ? QStringLiteral("Ready Offline") : QStringLiteral("Download on Use"));
}

QString serverStatusText(engine::ServerStatus::Reachability reachability)
{
    using Reachability = engine::ServerStatus::Reachability;
    switch (reachability) {
    case Reachability::checking: break;
    case Reachability::reachable: return app::localized(QStringLiteral("Reachable"));
    case Reachability::unreachable: return app::localized(QStringLiteral("Unreachable"));
    }
    return app::localized(QStringLiteral("Checking…"));
}

QString privacyLine(const std::optional<Tarnwick::ModelCandidate>& active)
{
    if (active && engine::OCREngine::isServer(*active))
        return app::localized(QStringLiteral("Pages are sent to %1 for recognition."))
            .arg(engine::serverHostLabel(active->server->baseURL));
    return app::localized(QStringLiteral("Runs 100% on this Mac · Unlimited snips · Zero uploads"));
}

} // namespace quillon::ui
