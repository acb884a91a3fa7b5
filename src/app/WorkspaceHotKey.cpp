// The Workspace's global snip hot key and its recent copies menu.

#include "app/Workspace.h"

#include "app/ClipboardForms.h"
#include "platform/Clipboard.h"
#include "platform/GlobalHotKey.h"
#include "platform/Preferences.h"

#include <QPointer>

namespace quillon::app {

namespace {

const QString kPreference = QStringLiteral("quillon.globalHotKeyEnabled");

} // namespace

void Workspace::setGlobalHotKey(platform::GlobalHotKey* hotKey)
{
    m_globalHotKey = hotKey;
    if (m_globalHotKey && persistent() && m_globalHotKeyEnabled) registerHotKey();
}

void Workspace::setGlobalHotKeyEnabledField(bool enabled)
{
    if (m_globalHotKeyEnabled == enabled) return;
    m_globalHotKeyEnabled = enabled;
    emit globalHotKeyEnabledChanged();
}

void Workspace::registerHotKey()
{
    registerHotKeyNow();
}

QCoro::Task<> Workspace::registerHotKeyNow()
{
    if (!m_globalHotKey) co_return;
    QPointer<Workspace> self(this);
    const quint64 wish = ++m_hotKeyWish;
    platform::GlobalHotKey& hotKey = *m_globalHotKey;
    // Named, not a temporary of the awaited expression: GCC 12 destroys such temporaries twice.
    std::function<void()> snip = [self] {
        if (self) self->hotKeySnip();
    };
    const bool registered = co_await hotKey.registerKey(std::move(snip));
    // The user may have changed their mind while the desktop answered; the latest wish stands.
    if (!self || wish != m_hotKeyWish) co_return;
    setGlobalHotKeyEnabledField(registered);
}

void Workspace::setGlobalHotKeyEnabled(bool enabled)
{
    setGlobalHotKeyEnabledField(enabled);
    platform::setBoolPreference(kPreference, enabled);
    if (enabled) {
        registerHotKey();
    } else {
        ++m_hotKeyWish;
        if (m_globalHotKey) m_globalHotKey->unregisterKey();
    }
}

QCoro::Task<> Workspace::hotKeySnip()
{
    // A held key repeats; one snip at a time is what the user means.
    if (m_hotKeySnipRunning) co_return;
    m_hotKeySnipRunning = true;
    QPointer<Workspace> self(this);
    co_await screenSnip();
    if (!self) co_return;
    m_hotKeySnipRunning = false;
    bringWorkspaceForward();
}

void Workspace::copyRecent(const CopiedItem& item)
{
    // Markdown copies get their structure back beside the text, as when they were made.
    platform::Clipboard::setContent(recentCopyContent(item.text, item.format));
}

} // namespace quillon::app
