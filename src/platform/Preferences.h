#pragma once
// The user's preferences (Qt settings in the user's configuration folder).

#include <QString>

#include <optional>

namespace quillon::platform {

// The stored value when it is a bool; none when the key is absent or holds anything else.
std::optional<bool> boolPreference(const QString& key);
void setBoolPreference(const QString& key, bool value);

std::optional<QString> stringPreference(const QString& key);
void setStringPreference(const QString& key, const QString& value);

void removePreference(const QString& key);

} // namespace quillon::platform
