#pragma once
// Where a model server's key comes from: an environment variable the candidate names, or the
// desktop's secret store. The key itself is never written to the manifest.

#include "engine/EngineError.h"
#include "modelkit/ModelRegistry.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <variant>

namespace quillon::engine {

// The key for a server candidate; an empty text when it names none.
QCoro::Task<std::variant<QString, EngineError>> serverAPIKey(Tarnwick::ModelCandidate candidate);

} // namespace quillon::engine
