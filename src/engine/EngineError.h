#pragma once
// The recognition engine's one error: its message is also the text the user sees.

#include <QString>

namespace quillon::engine {

struct EngineError {
    QString message;

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

} // namespace quillon::engine
