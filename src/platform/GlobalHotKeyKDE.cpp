#include "platform/GlobalHotKeyKDE.h"

#include "platform/ApplicationId.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QKeyCombination>

#include <algorithm>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kAction = QStringLiteral("snip");

// kglobalaccel's setShortcut flags.
enum ShortcutFlag : uint { kIsDefault = 1, kSetPresent = 2 };

// Component and action, unique and friendly names, as kglobalaccel identifies an action.
QStringList actionId()
{
    return {applicationId(), kAction, QStringLiteral("Quillon"), QStringLiteral("Screen Snip")};
}

QDBusMessage call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage registerCall()
{
    return call(QStringLiteral("doRegister"), {actionId()});
}

QDBusMessage setShortcutCall(ShortcutFlag flag)
{
    // kglobalaccel takes keys in Qt 5's combined form.
    const int key = QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_O).toCombined();
    return call(QStringLiteral("setShortcut"), {actionId(), QVariant::fromValue(QList<int>{key}), uint(flag)});
}

QDBusMessage componentCall()
{
    return call(QStringLiteral("getComponent"), {applicationId()});
}

} // namespace

GlobalHotKeyKDE::GlobalHotKeyKDE(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
}

GlobalHotKeyKDE::~GlobalHotKeyKDE()
{
    stopListening();
}

QString GlobalHotKeyKDE::serviceName()
{
    return kService;
}

QCoro::Task<bool> GlobalHotKeyKDE::grab()
{
    if (!m_bus.isConnected()) co_return false;
    // (GCC 12 cannot keep string literals of an awaited expression in a coroutine frame, so
    // every message is made by a helper before it is awaited.)
    const QDBusMessage registered = co_await m_bus.asyncCall(registerCall(), m_timeoutMs);
    if (registered.type() != QDBusMessage::ReplyMessage) co_return false;
    // The default first, so the desktop's settings can offer to restore it; then the key itself,
    // which the service gives only when nobody else holds it (or the user's own choice instead).
    const QDBusReply<QList<int>> defaults = co_await m_bus.asyncCall(setShortcutCall(kIsDefault), m_timeoutMs);
    if (!defaults.isValid()) co_return false;
    const QDBusReply<QList<int>> present = co_await m_bus.asyncCall(setShortcutCall(kSetPresent), m_timeoutMs);
    if (!present.isValid()) co_return false;
    const QList<int> given = present.value();
    if (given.isEmpty() || std::all_of(given.begin(), given.end(), [](int k) { return k == 0; })) co_return false;

    const QDBusReply<QDBusObjectPath> component = co_await m_bus.asyncCall(componentCall(), m_timeoutMs);
    if (!component.isValid() || component.value().path().isEmpty()) co_return false;
    co_return listen(component.value().path());
}

bool GlobalHotKeyKDE::listen(const QString& componentPath)
{
    stopListening();
    if (!m_bus.connect(kService, componentPath, kComponentInterface, QStringLiteral("globalShortcutPressed"), this,
                       SLOT(shortcutPressed(QString, QString, qlonglong))))
        return false;
    m_componentPath = componentPath;
    return true;
}

void GlobalHotKeyKDE::release()
{
    stopListening();
    // Fire and forget: the key is free for others once the service handles it.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("unregister"))
                        << applicationId() << kAction,
                    m_timeoutMs);
}

void GlobalHotKeyKDE::stopListening()
{
    if (m_componentPath.isEmpty()) return;
    m_bus.disconnect(kService, m_componentPath, kComponentInterface, QStringLiteral("globalShortcutPressed"), this,
                     SLOT(shortcutPressed(QString, QString, qlonglong)));
    m_componentPath.clear();
}

void GlobalHotKeyKDE::shortcutPressed(const QString& component, const QString& action, qlonglong)
{
    if (component == applicationId() && action == kAction) pressed();
}

} // namespace quillon::platform
