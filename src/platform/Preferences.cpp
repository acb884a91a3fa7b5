/*
 * Reads and writes the user's preferences through a QSettings built afresh for each call on the
 * same organization and application name, so every function works on the same file. The readers
 * check the stored value's type and return none rather than converting anything unexpected.
 */
#include "platform/Preferences.h"

#include <QSettings>
#include <QVariant>

namespace quillon::platform {

namespace {

// One file for the whole program: ~/.config/Quillon/Quillon.conf (XDG_CONFIG_HOME honoured).
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillon"),
                     QStringLiteral("Quillon"));
}

} // namespace

std::optional<bool> boolPreference(const QString& key)
{
    const QVariant value = settings().value(key);
    // A bool read back as written is used as it stands.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The settings file stores bools as the words true and false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) return true;
        // Any other text, such as "1" or "yes", gives none.
        if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

void setBoolPreference(const QString& key, bool value)
{
    settings().setValue(key, value);
}

std::optional<QString> stringPreference(const QString& key)
{
    const QVariant value = settings().value(key);
    // A value of any other type, such as a number or bool, gives none rather than its text form.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

void setStringPreference(const QString& key, const QString& value)
{
    settings().setValue(key, value);
}

void removePreference(const QString& key)
{
    // Removing a key that is not stored changes nothing.
    settings().remove(key);
}

} // namespace quillon::platform
