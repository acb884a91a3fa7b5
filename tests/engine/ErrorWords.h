#pragma once
// Engine errors in the English words the user reads, so tests state them as the user sees them.

#include "app/EngineErrorText.h"

#include <optional>

namespace quillon::testsupport {

inline QString words(const engine::EngineError& error)
{
    return app::errorTextIn(QStringLiteral("en"), error);
}

// Empty when there is no error.
inline QString words(const std::optional<engine::EngineError>& error)
{
    return error ? words(*error) : QString();
}

} // namespace quillon::testsupport
