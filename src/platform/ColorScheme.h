#pragma once
// Whether the desktop asks for dark or light windows, and when that changes.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace quillon::platform {

// Follows the desktop's colour scheme through the Settings portal. When the portal is absent,
// does not answer in time, or has no preference, the application palette's lightness decides.
class ColorScheme : public QObject {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 2000;

    // Asks the portal without waiting; isDark() answers from the palette until the portal has.
    explicit ColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool isDark() const;
    // The portal's wish, or none when it has not expressed one.
    std::optional<bool> portalPreference() const { return m_portalDark; }

Q_SIGNALS:
    void darkChanged(bool dark);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void ask(bool legacy);
    void take(const QVariant& value);

    QDBusConnection m_bus;
    std::optional<bool> m_portalDark;
};

// The portal's color-scheme value as a wish: 1 dark, 2 light, anything else none.
std::optional<bool> colorSchemeWish(const QVariant& value);

} // namespace quillon::platform
