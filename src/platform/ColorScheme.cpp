/*
 * Follows the desktop's dark or light preference through the freedesktop Settings portal on D-Bus,
 * and falls back to the palette's lightness. The constructor subscribes to SettingChanged and
 * sends an asynchronous ReadOne. If that fails with UnknownMethod, it retries once with Read.
 * Replies and later signals both pass through take, which stores the wish and emits darkChanged
 * only when isDark's answer actually changes.
 */
#include "platform/ColorScheme.h"

#include "platform/DBusValue.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

bool paletteIsDark()
{
    // Lightness runs from 0 to 255. A window colour of lightness 40 counts as dark, and one of 200
    // as light.
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

std::optional<bool> colorSchemeWish(const QVariant& value)
{
    const QVariant plain = unwrapDBusVariant(value);
    // Only integer types count. A string or boolean gives no wish, and so do 0 (no preference) and
    // any value other than 1 or 2.
    if (plain.userType() != QMetaType::UInt && plain.userType() != QMetaType::Int) return std::nullopt;
    switch (plain.toUInt()) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
    }
}

ColorScheme::ColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // With no connection nothing is asked, m_portalDark stays empty, and the palette decides.
    if (!m_bus.isConnected()) return;
    // The slot is matched by the type's name, which is known only once the type is registered.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    ask(false);
}

bool ColorScheme::isDark() const
{
    // The palette is read on every call while the portal has no wish. A palette change alters the
    // answer but emits no darkChanged.
    return m_portalDark.value_or(paletteIsDark());
}

void ColorScheme::ask(bool legacy)
{
    // ReadOne is the current method; portals before version 2 have only Read.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       legacy ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << kGroup << kKey;
    // The watcher is parented to this object and frees itself once it finishes. A reply that
    // misses the 2000 ms timeout is an error other than UnknownMethod, so it triggers no retry.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, legacy] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            take(reply.arguments().constFirst());
        } else if (!legacy && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            ask(true);
        }
    });
}

void ColorScheme::take(const QVariant& value)
{
    // With no portal wish and a dark palette, isDark is true. A later portal value of 1 keeps it
    // true, so no signal is emitted.
    const bool before = isDark();
    m_portalDark = colorSchemeWish(value);
    if (isDark() != before) Q_EMIT darkChanged(isDark());
}

void ColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kGroup && key == kKey) take(value.variant());
}

} // namespace quillon::platform
