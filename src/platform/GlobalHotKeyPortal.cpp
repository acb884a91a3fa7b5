/*
 * Binds the snip shortcut through the desktop portal's GlobalShortcuts interface and turns its
 * Activated signals into presses. grab opens a session with CreateSession, reads the session
 * handle from the answer, then asks BindShortcuts for the "snip" id; each call answers through a
 * request object, which request awaits within the timeout. The grab succeeds only when the answer
 * lists our id and the Activated signal is connected; otherwise the session is closed again.
 * m_session is the shared state: activated accepts presses only for it, and closeSession clears it
 * on release, on failure and on destruction.
 */
#include "platform/GlobalHotKeyPortal.h"

#include "platform/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <optional>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kShortcutId = QStringLiteral("snip");

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

// Writes a D-Bus structure of id then options, the (sa{sv}) element; operator>> must read the
// fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace quillon::platform

// Q_DECLARE_METATYPE must stand outside any namespace; it lets QVariant carry PortalShortcut and
// its list, as bindCall does.
Q_DECLARE_METATYPE(quillon::platform::PortalShortcut)

namespace quillon::platform {

namespace {

void registerTypes()
{
    // The static's initialiser runs once per process however many portal objects are made, so
    // QtDBus learns to marshal the struct and its list only once.
    static const bool done = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(done);
}

// The shortcuts a BindShortcuts answer lists; empty for anything malformed.
QList<PortalShortcut> boundShortcuts(const QVariantMap& results)
{
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    // A compound value arrives still marshalled as a QDBusArgument; a missing key gives an invalid
    // QVariant and so an empty list.
    if (!value.canConvert<QDBusArgument>()) return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is checked before extracting, so an answer of another shape yields no
    // shortcuts instead of a half-read list.
    if (argument.currentSignature() != QLatin1String("a(sa{sv})")) return {};
    QList<PortalShortcut> shortcuts;
    argument >> shortcuts;
    return shortcuts;
}

// The session handle a CreateSession answer carries: a string in the documented form, an
// object path from some portals.
QString sessionHandle(const QVariantMap& results)
{
    const QVariant value = results.value(QStringLiteral("session_handle"));
    // Any other type, or no session_handle at all, gives an empty string, which grab treats as
    // failure.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    if (value.userType() == QMetaType::QString) return value.toString();
    return {};
}

bool bindsOurShortcut(const QVariantMap& results)
{
    const QList<PortalShortcut> shortcuts = boundShortcuts(results);
    // Only the id is checked, so a binding to a trigger other than the proposed one still counts
    // as ours.
    return std::any_of(shortcuts.begin(), shortcuts.end(), [](const PortalShortcut& s) { return s.id == kShortcutId; });
}

QDBusMessage portalCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    return call;
}

QDBusMessage createSessionCall(const QString& token)
{
    // handle_token is the same token passed to request, so the answer can be matched to this call;
    // the session token is fresh and not needed later.
    return portalCall(QStringLiteral("CreateSession"), {QVariantMap{{QStringLiteral("handle_token"), token},
                                                                    {QStringLiteral("session_handle_token"), newPortalToken()}}});
}

QDBusMessage bindCall(const QString& session, const QString& token)
{
    // preferred_trigger is only a proposal. The call passes the session as an object path, our one
    // shortcut, an empty parent window and the request token.
    const PortalShortcut shortcut{kShortcutId, {{QStringLiteral("description"), QStringLiteral("Screen Snip")},
                                                {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+SHIFT+o")}}};
    return portalCall(QStringLiteral("BindShortcuts"),
                      {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(QList<PortalShortcut>{shortcut}),
                       QString(), QVariantMap{{QStringLiteral("handle_token"), token}}});
}

} // namespace

GlobalHotKeyPortal::GlobalHotKeyPortal(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
    registerTypes();
}

GlobalHotKeyPortal::~GlobalHotKeyPortal()
{
    closeSession();
}

QString GlobalHotKeyPortal::serviceName()
{
    return kService;
}

QCoro::Task<std::optional<QVariantMap>> GlobalHotKeyPortal::request(QDBusMessage call, QString token)
{
    // The one limit is given for both time bounds requestPortal takes.
    const std::chrono::milliseconds limit(m_timeoutMs);
    const PortalAnswer answer = co_await requestPortal(m_bus, call, token, limit, limit);
    // Only a Response with code 0 counts; a portal answers 1 when the user cancels and 2 for other
    // failures.
    if (answer.kind != PortalAnswer::Kind::response || answer.code != 0) co_return std::nullopt;
    co_return answer.results;
}

QCoro::Task<bool> GlobalHotKeyPortal::grab()
{
    if (!m_bus.isConnected()) co_return false;
    // The object may be deleted while a call is awaited, so self is checked after every co_await
    // before any member is touched.
    QPointer<GlobalHotKeyPortal> self(this);
    // (GCC 12 cannot keep string literals of an awaited expression in a coroutine frame, so
    // every message is made by a helper before it is awaited.)
    const QString createToken = newPortalToken();
    const auto created = co_await request(createSessionCall(createToken), createToken);
    if (!self || !created) co_return false;
    const QString session = sessionHandle(*created);
    if (session.isEmpty()) co_return false;
    // Stored before binding so that every later failure path can close the session.
    m_session = session;

    const QString bindToken = newPortalToken();
    const auto bound = co_await request(bindCall(session, bindToken), bindToken);
    if (!self) co_return false;
    // Listening starts only after the bind is confirmed; any failure closes the session so nothing
    // stays bound.
    if (!bound || !bindsOurShortcut(*bound) || !listen()) {
        closeSession();
        co_return false;
    }
    co_return true;
}

bool GlobalHotKeyPortal::listen()
{
    // Activated comes from the portal's fixed path for every session; activated filters by session
    // and id.
    return m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                         SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

void GlobalHotKeyPortal::release()
{
    // Disconnected first so no press arrives for a session that is being closed.
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    closeSession();
}

void GlobalHotKeyPortal::closeSession()
{
    // Empty means no open session, so the calls from release and the destructor after it do
    // nothing.
    if (m_session.isEmpty()) return;
    // Closing the session unbinds its shortcuts.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")),
                    m_timeoutMs);
    // Cleared at once without awaiting Close, so activated ignores the old session even before the
    // portal handles it.
    m_session.clear();
}

void GlobalHotKeyPortal::activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong, const QVariantMap&)
{
    if (session.path() == m_session && shortcut == kShortcutId) pressed();
}

} // namespace quillon::platform
