#pragma once
// The texts the model pill and the engine sheet show for the engine and its candidate models.

#include "engine/OCREngine.h"
#include "engine/ResultProducer.h"
#include "modelkit/ModelRegistry.h"

#include <QString>

#include <optional>

namespace quillon::app {
class Workspace;
}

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

// The result on screen and who made it, as far as the library knows: a result stored before
// producers were kept has none.
struct ShownResult {
    std::optional<engine::ResultProducer> producer;
};
// The selection's stored result for the task; none without one, and while it is being made again
// (then the engine that is making it is the one to name).
std::optional<ShownResult> shownResult(const app::Workspace& workspace);
// Who made a result, for the pill and the status text: the model's kind as the sheet names it,
// "Server", the platform recognizer, "PDF Text Layer", "Example Result", or "Unknown".
QString producerLabel(const std::optional<engine::ResultProducer>& producer);
// Its particulars, or empty: the model's id and revision, the server's host and model, or the
// recognizer's languages.
QString producerDetail(const std::optional<engine::ResultProducer>& producer);
// Whether it read plain text only (the platform recognizer, or a PDF's text layer laid out).
bool readsPlainTextOnly(const engine::ResultProducer& producer);
// The line over the sample page's prepared result: that it is an example, and who reads the page
// on Recognize Again (`recognizer`, the pill's name for the engine).
QString exampleResultNotice(const QString& recognizer);

// "Checking…", "Reachable" or "Unreachable" for a server candidate.
QString serverStatusText(engine::ServerStatus::Reachability reachability);
// The sheet's line under its title: where pages go with the active candidate. A server gets
// every page, so the on-device promise would be untrue while one is active.
QString privacyLine(const std::optional<Tarnwick::ModelCandidate>& active);

} // namespace quillon::ui
