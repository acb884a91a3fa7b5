// A stand-in desktop portal for the snip tests: it owns org.freedesktop.portal.Desktop on the
// bus named by DBUS_SESSION_BUS_ADDRESS and answers every Screenshot request the way
// STANDIN_ANSWER says: "file" (a PNG in STANDIN_DIR), "cancel", "refuse" (code 2), "error" (a
// D-Bus error instead of a request), "vanish" (leaves the bus without answering), "hang" (never
// answers; a Close of the request is logged), "garbage" (a file in STANDIN_DIR that is no
// picture), "missing" (a file that is not there) or "remote" (a location that is no file).
// Each request's options are appended to STANDIN_LOG.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

// A request left open: the caller may withdraw it.
class HangingRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public Q_SLOTS:
    void Close()
    {
        QFile file(qEnvironmentVariable("STANDIN_LOG"));
        if (file.open(QIODevice::Append)) file.write("Close\n");
    }
};

class ScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    uint version() const { return 2; }

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options)
    {
        Q_UNUSED(parentWindow);
        const QString answer = qEnvironmentVariable("STANDIN_ANSWER");
        log(options);
        if (answer == QLatin1String("error")) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Screenshots are not allowed"));
            return {};
        }
        QString sender = message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        if (answer == QLatin1String("vanish")) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return QDBusObjectPath(path);
        }
        if (answer == QLatin1String("hang")) {
            QDBusConnection::sessionBus().registerObject(path, &m_hanging, QDBusConnection::ExportAllSlots);
            return QDBusObjectPath(path);
        }
        uint code = 2;
        QVariantMap results;
        const QString dir = qEnvironmentVariable("STANDIN_DIR");
        if (answer == QLatin1String("file")) {
            code = 0;
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(writeScreenshot()).toString(QUrl::FullyEncoded));
        } else if (answer == QLatin1String("garbage")) {
            code = 0;
            QFile text(dir + QStringLiteral("/Screenshot.png"));
            if (text.open(QIODevice::WriteOnly)) text.write("grim: failed to write the screenshot\n");
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(text.fileName()).toString(QUrl::FullyEncoded));
        } else if (answer == QLatin1String("missing")) {
            code = 0;
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(dir + QStringLiteral("/gone.png")).toString(QUrl::FullyEncoded));
        } else if (answer == QLatin1String("remote")) {
            code = 0;
            results.insert(QStringLiteral("uri"), QStringLiteral("https://example.invalid/shot.png"));
        } else if (answer == QLatin1String("cancel")) {
            code = 1;
        }
        QTimer::singleShot(0, this, [path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    HangingRequest m_hanging;

    static QString writeScreenshot()
    {
        const QString path = qEnvironmentVariable("STANDIN_DIR") + QStringLiteral("/Screenshot from 2026 #1 \u00FC%.png");
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        image.save(path, "png");
        return path;
    }

    static void log(const QVariantMap& options)
    {
        QFile file(qEnvironmentVariable("STANDIN_LOG"));
        if (!file.open(QIODevice::Append)) return;
        for (auto it = options.begin(); it != options.end(); ++it)
            file.write((it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n')).toUtf8());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScreenshotPortal portal;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

#include "ScreenGrabberPortalStandIn.moc"
