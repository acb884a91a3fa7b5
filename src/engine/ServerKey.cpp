/*
 * Resolves the API key for a server candidate as a coroutine. A key source the endpoint names in
 * an environment variable comes first, then the secret store, which is looked up under the
 * candidate's id. A candidate with no server, or with no key source, yields empty text.
 */
#include "engine/ServerKey.h"

#include "platform/SecretStore.h"

namespace quillon::engine {

QCoro::Task<std::variant<QString, EngineError>> serverAPIKey(Tarnwick::ModelCandidate candidate)
{
    if (!candidate.server) co_return QString();
    const Tarnwick::ServerEndpoint& endpoint = *candidate.server;
    if (!endpoint.apiKeyEnv.isEmpty()) {
        const QString key = qEnvironmentVariable(endpoint.apiKeyEnv.toLocal8Bit().constData());
        // An empty variable counts as unset. The error carries the variable's name, never a value.
        if (key.isEmpty()) co_return EngineError{EngineError::Code::keyVariableUnset, {endpoint.apiKeyEnv}};
        co_return key.trimmed();
    }
    if (!endpoint.apiKeyInSecretStore) co_return QString();
    // Reached only when no variable is named and the endpoint marks the key as stored. Both a
    // failed read and an empty secret give keyNotStored with the store's error text.
    const platform::SecretReading reading = co_await platform::readSecret(candidate.id);
    if (!reading.secret || reading.secret->isEmpty())
        co_return EngineError{EngineError::Code::keyNotStored, {reading.error}};
    co_return reading.secret->trimmed();
}

} // namespace quillon::engine
