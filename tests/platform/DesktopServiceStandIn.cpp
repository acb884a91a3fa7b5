// Stand-in desktop services for the hot-key, colour-scheme and notification tests. On the bus
// named by DBUS_SESSION_BUS_ADDRESS it owns the service STANDIN_SERVICE names:
//   kglobalaccel  org.kde.kglobalaccel; STANDIN_ANSWER grant|taken|hang|garbage
//   shortcuts     the portal's GlobalShortcuts; STANDIN_ANSWER bind|empty|hang|garbage
//   settings      the portal's Settings; STANDIN_ANSWER dark|light|none|legacy-dark
//   notifications org.freedesktop.Notifications
// Every call is appended to STANDIN_LOG as "Method arg arg". Calling Press on /standin
// (interface io.github.quillon.StandIn) sends the service's key-press signal; SetScheme(u)
// sends the Settings portal's SettingChanged.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

// Mirrors the D-Bus struct of a shortcut id and its option map, marshalled as (sa{sv}) by the
// operators below once main registers the type.
struct Shortcut {
    QString id;
    QVariantMap options;
};
Q_DECLARE_METATYPE(Shortcut)

QDBusArgument& operator<<(QDBusArgument& a, const Shortcut& s)
{
    a.beginStructure();
    a << s.id << s.options;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Shortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.options;
    a.endStructure();
    return a;
}

namespace {

QString answer()
{
    return qEnvironmentVariable("STANDIN_ANSWER");
}

QString describe(const QVariant& value)
{
    // Nested unmarshalled arguments appear only by signature in angle brackets; object paths by
    // their path; variants are unwrapped recursively; string lists are comma-joined and maps
    // written as {key=value,...}. For example, a string list of "a" and "b" is logged as "a,b".
    if (value.userType() == qMetaTypeId<QDBusArgument>()) return QStringLiteral("<") + value.value<QDBusArgument>().currentSignature() + QLatin1Char('>');
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return describe(value.value<QDBusVariant>().variant());
    if (value.userType() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    if (value.userType() == QMetaType::QVariantMap) {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) entries << it.key() + QLatin1Char('=') + describe(it.value());
        return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return value.toString();
}

void log(const QDBusMessage& message)
{
    // The file is opened in append mode on every call, so the test can read finished lines while
    // this process runs; if it cannot be opened the call is still answered, just not logged.
    QFile file(qEnvironmentVariable("STANDIN_LOG"));
    if (!file.open(QIODevice::Append)) return;
    // One line per call: the member name, then each argument as describe writes it, all separated
    // by spaces.
    QStringList line{message.member()};
    for (const QVariant& argument : message.arguments()) line << describe(argument);
    file.write((line.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8());
}

QString requestPath(const QDBusMessage& call, const QVariantMap& options)
{
    // The caller's unique name, such as ":1.42", loses its colon and has dots replaced, giving
    // "/org/freedesktop/portal/desktop/request/1_42/" plus the caller's handle_token, the path the
    // caller can predict and listen on.
    const QString sender = call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
        + options.value(QStringLiteral("handle_token")).toString();
}

void respondLater(const QString& path, uint code, const QVariantMap& results)
{
    // The Response signal is delayed 10 ms so the method's reply with the request path goes out
    // first; code 0 is the portal's success code.
    QTimer::singleShot(10, qApp, [path, code, results] {
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        QDBusConnection::sessionBus().send(response);
    });
}

// Answers every call under one path tree, the way the service named at start-up would.
class StandIn : public QDBusVirtualObject {
public:
    // No introspection data is offered; calls reach handleMessage whether or not they are
    // described.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        // Every message is logged before it is dispatched, including those that go unanswered.
        log(message);
        const QString service = qEnvironmentVariable("STANDIN_SERVICE");
        // The control interface is checked before the service, so Press and SetScheme work
        // whichever service was started.
        if (message.interface() == QLatin1String("io.github.quillon.StandIn")) return control(message, bus);
        if (service == QLatin1String("kglobalaccel")) return kglobalaccel(message, bus);
        if (service == QLatin1String("shortcuts")) return shortcuts(message, bus);
        if (service == QLatin1String("settings")) return settings(message, bus);
        // Every call to the notification service gets the same reply, the number 7.
        if (service == QLatin1String("notifications")) return reply(bus, message, {uint(7)});
        return false;
    }

private:
    static bool reply(const QDBusConnection& bus, const QDBusMessage& message, const QVariantList& values)
    {
        QDBusMessage r = message.createReply(values);
        return bus.send(r);
    }

    bool control(const QDBusMessage& message, const QDBusConnection& bus)
    {
        const QString service = qEnvironmentVariable("STANDIN_SERVICE");
        QDBusMessage signal;
        // SetScheme sends the Settings portal's change signal for any service, with the new value
        // wrapped in one variant.
        if (message.member() == QLatin1String("SetScheme")) {
            signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
                                                QStringLiteral("SettingChanged"));
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(message.arguments().value(0).toUInt()));
        } else if (service == QLatin1String("kglobalaccel")) {
            // The path and component name come from the last getComponent call; the shortcut is
            // named "snip" with timestamp 1.
            signal = QDBusMessage::createSignal(m_componentPath, QStringLiteral("org.kde.kglobalaccel.Component"),
                                                QStringLiteral("globalShortcutPressed"));
            signal << m_component << QStringLiteral("snip") << qlonglong(1);
        } else {
            signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
            // The session handle comes from the last CreateSession call.
            signal << QVariant::fromValue(QDBusObjectPath(m_session)) << QStringLiteral("snip") << qulonglong(1) << QVariantMap();
        }
        // The signal is sent before the reply, so it is already on the bus when the caller's
        // blocking call returns.
        bus.send(signal);
        return reply(bus, message, {});
    }

    bool kglobalaccel(const QDBusMessage& message, const QDBusConnection& bus)
    {
        const QString member = message.member();
        // Under "hang" no kglobalaccel member is ever answered, leaving the caller to give up on
        // its own timeout.
        if (answer() == QLatin1String("hang")) {
            message.setDelayedReply(true);
            return true;
        }
        if (member == QLatin1String("doRegister") || member == QLatin1String("unregister")) return reply(bus, message, {});
        if (member == QLatin1String("setShortcut")) {
            // Under "garbage" the reply is a string where a list of key codes belongs.
            if (answer() == QLatin1String("garbage")) return reply(bus, message, {QStringLiteral("Ctrl+Alt+Shift+O")});
            QList<int> keys;
            // Under "grant" the key codes asked for in the second argument are echoed back; any
            // other answer, such as "taken", returns an empty list.
            if (answer() == QLatin1String("grant")) message.arguments().value(1).value<QDBusArgument>() >> keys;
            return reply(bus, message, {QVariant::fromValue(keys)});
        }
        if (member == QLatin1String("getComponent")) {
            m_component = message.arguments().value(0).toString();
            // For example, "io.github.quillon.Quillon" gives
            // "/component/io_github_quillon_Quillon".
            m_componentPath = QStringLiteral("/component/") + QString(m_component).replace(QLatin1Char('.'), QLatin1Char('_'));
            return reply(bus, message, {QVariant::fromValue(QDBusObjectPath(m_componentPath))});
        }
        return false;
    }

    bool shortcuts(const QDBusMessage& message, const QDBusConnection& bus)
    {
        const QString member = message.member();
        // Close is answered under every scripted answer.
        if (member == QLatin1String("Close")) return reply(bus, message, {});
        if (answer() == QLatin1String("garbage") && member == QLatin1String("CreateSession"))
            return reply(bus, message, {QStringLiteral("not a path")});
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
            m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/standin/")
                + options.value(QStringLiteral("session_handle_token")).toString();
            const QString path = requestPath(message, options);
            // Under "hang" the request path is still returned, but its Response signal never
            // follows.
            if (answer() != QLatin1String("hang")) respondLater(path, 0, {{QStringLiteral("session_handle"), m_session}});
            return reply(bus, message, {QVariant::fromValue(QDBusObjectPath(path))});
        }
        if (member == QLatin1String("BindShortcuts")) {
            QList<Shortcut> wanted;
            // The shortcuts are the second argument and the options the fourth.
            message.arguments().value(1).value<QDBusArgument>() >> wanted;
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
            const QString path = requestPath(message, options);
            // Under "empty" the request still succeeds but returns no shortcuts.
            if (answer() == QLatin1String("empty")) wanted.clear();
            respondLater(path, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(wanted)}});
            return reply(bus, message, {QVariant::fromValue(QDBusObjectPath(path))});
        }
        return false;
    }

    bool settings(const QDBusMessage& message, const QDBusConnection& bus)
    {
        const QString member = message.member();
        const QString wish = answer();
        if (member == QLatin1String("ReadOne") && wish.startsWith(QLatin1String("legacy"))) {
            return bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method")));
        }
        // Answers ending in "dark" (dark, legacy-dark) give 1, "light" gives 2, anything else such
        // as "none" gives 0, the portal's values for prefer-dark, prefer-light and no preference.
        const uint value = wish.endsWith(QLatin1String("dark")) ? 1 : wish == QLatin1String("light") ? 2 : 0;
        if (member == QLatin1String("ReadOne")) return reply(bus, message, {QVariant::fromValue(QDBusVariant(value))});
        if (member == QLatin1String("Read"))
            return reply(bus, message, {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))});
        return false;
    }

    // Set by getComponent and read when Press sends the kglobalaccel signal.
    QString m_component;
    QString m_componentPath;
    // Set by CreateSession and read when Press sends the portal's Activated signal.
    QString m_session;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both the struct and its list must be registered before BindShortcuts can be demarshalled or
    // its results sent back.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    const QString service = qEnvironmentVariable("STANDIN_SERVICE");
    // The shortcuts and settings services both live under the portal's name.
    QString name = QStringLiteral("org.freedesktop.portal.Desktop");
    if (service == QLatin1String("kglobalaccel")) name = QStringLiteral("org.kde.kglobalaccel");
    if (service == QLatin1String("notifications")) name = QStringLiteral("org.freedesktop.Notifications");

    StandIn standIn;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Registering on "/" with SubPath routes every path, such as /standin and /component/..., to
    // one handler; the handler is in place before the name is taken, and failing either exits with
    // 1 and no "ready" line.
    if (!bus.registerVirtualObject(QStringLiteral("/"), &standIn, QDBusConnection::SubPath) || !bus.registerService(name)) return 1;
    // "ready" is printed only after the name is owned, so a reader of stdout knows calls can be
    // made.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
