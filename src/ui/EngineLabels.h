#pragma once
// The texts the model pill and the engine sheet show for the engine and its candidate models.

#include "engine/OCREngine.h"
#include "modelkit/ModelRegistry.h"

#include <QString>

#include <optional>

namespace quillon::ui {

// The pill's label: the platform recognizer while it stands in, else the active model's kind.
QString pillLabel(bool usingVisionFallback, const std::optional<Tarnwick::ModelCandidate>& active);

// What the interface names as answering recognitions now.
enum class Answering { model, server, platform };
Answering answering(const engine::OCREngine& engine);
// The pill's label for the engine: the platform recognizer whenever it is the one to answer.
QString pillLabel(const engine::OCREngine& engine);
// The words for why a model is not the one answering.
QString reasonText(const engine::EngineError& reason);
// One line for the output pane while the platform recognizer answers in place of a model: that
// it does, and why. None while a model answers, and when the user chose it.
std::optional<QString> standInNotice(const engine::OCREngine& engine);
// The line over a formula or chart result the platform recognizer read: these need a model.
std::optional<QString> taskNeedsModelNotice(OCRTask task);

QString candidateTitle(const Tarnwick::ModelCandidate& candidate);
QString candidateDescription(const Tarnwick::ModelCandidate& candidate);
// Download size and where it runs, e.g. "5.8 GB · On-Device".
QString candidateSizeLine(const Tarnwick::ModelCandidate& candidate);
// "Ready Offline" when the model's files are in the local cache, else "Download on Use".
bool candidateIsReady(const Tarnwick::ModelCandidate& candidate);
QString candidateStatusText(bool ready);
// The status of a candidate that cannot be started here.
QString unavailableStatusText();
// The description with the candidate's own name in front, for rows whose titles are alike.
QString namedDescription(const Tarnwick::ModelCandidate& candidate);
// The platform recognizer's row: what it is, and whether it is the one answering now.
QString platformRowDescription();
QString platformRowStatus(bool answeringNow);

// "Checking…", "Reachable" or "Unreachable" for a server candidate.
QString serverStatusText(engine::ServerStatus::Reachability reachability);
// The sheet's line under its title: where pages go with the active candidate. A server gets
// every page, so the on-device promise would be untrue while one is active.
QString privacyLine(const std::optional<Tarnwick::ModelCandidate>& active);

} // namespace quillon::ui
