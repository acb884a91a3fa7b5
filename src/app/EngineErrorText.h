#pragma once
// The words for the recognition engine's errors, from the string table.

#include "engine/EngineError.h"

#include <QString>

namespace quillon::app {

// The error in the interface language, its arguments filled in.
QString errorText(const engine::EngineError& error);
// The same in the given language.
QString errorTextIn(const QString& language, const engine::EngineError& error);

// Why no model answers, in the interface language, as the user can act on it: what to install
// when the runtime that runs the models is missing, else the error's own words.
QString fallbackReasonText(const engine::EngineError& reason);

// The English words of an error's code, with "%1", "%2", ... where its arguments go: the key
// of its row in the string table.
QString englishErrorText(engine::EngineError::Code code);

} // namespace quillon::app
