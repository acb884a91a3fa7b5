/*
 * Replaces each occurrence of a non-empty secret in an error's arguments; an empty secret returns
 * the error unchanged.
 */
#include "engine/EngineError.h"

namespace quillon::engine {

EngineError redacted(EngineError error, const QString& secret)
{
    if (secret.isEmpty()) return error;
    for (QString& argument : error.arguments) argument.replace(secret, QStringLiteral("[key]"));
    return error;
}

} // namespace quillon::engine
