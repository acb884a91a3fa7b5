#pragma once
// The texts the model pill and the engine sheet show for the engine and its candidate models.

#include "engine/OCREngine.h"
#include "modelkit/ModelRegistry.h"

#include <QString>

#include <optional>

namespace quillon::ui {

// The pill's label: the platform recognizer while it stands in, else the active model's kind.
QString pillLabel(bool usingVisionFallback, const std::optional<Tarnwick::ModelCandidate>& active);

QString candidateTitle(const Tarnwick::ModelCandidate& candidate);
QString candidateDescription(const Tarnwick::ModelCandidate& candidate);
// Download size and where it runs, e.g. "5.8 GB · On-Device".
QString candidateSizeLine(const Tarnwick::ModelCandidate& candidate);
// "Ready Offline" when the model's files are in the local cache, else "Download on Use".
bool candidateIsReady(const Tarnwick::ModelCandidate& candidate);
QString candidateStatusText(bool ready);

// "Checking…", "Reachable" or "Unreachable" for a server candidate.
QString serverStatusText(engine::ServerStatus::Reachability reachability);
// The sheet's line under its title: where pages go with the active candidate. A server gets
// every page, so the on-device promise would be untrue while one is active.
QString privacyLine(const std::optional<Tarnwick::ModelCandidate>& active);

} // namespace quillon::ui
