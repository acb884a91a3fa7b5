/*
 * Lets a new start of the program hand its command-line request to an instance already running,
 * over D-Bus with the freedesktop Application interface. parseInstanceRequest turns arguments into
 * a raise, open or snip request. forwardToRunningInstance sends that request as an Activate, Open
 * or ActivateAction call to the service named by the application id. In the running process,
 * InstanceService claims that name, exports its slots and turns incoming calls back into the same
 * requests for the workspace. After release, which runs on quit or on closing the last window,
 * calls are refused with an error.
 */
#include "app/InstanceService.h"

#include "app/Localization.h"
#include "app/RecentLabel.h"
#include "app/Workspace.h"
#include "platform/ApplicationId.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QGuiApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QPointer>
#include <QUrl>

namespace quillon::app {

namespace {

// The method names sent below must match the slot names, since ExportAllSlots dispatches incoming
// calls by name.
const QString kInterface = QStringLiteral("org.freedesktop.Application");
const QString kSnipAction = QStringLiteral("snip");

// Only these two names are accepted. parseInstanceRequest rejects any other name, but
// ActivateAction treats it as a plain snip.
std::optional<OutputFormat> copyFormat(const QString& name)
{
    if (name == QLatin1String("markdown")) return OutputFormat::markdown;
    if (name == QLatin1String("latex")) return OutputFormat::latex;
    return std::nullopt;
}

QString formatName(OutputFormat format)
{
    // Any format other than latex, not only markdown, is sent as "markdown".
    return format == OutputFormat::latex ? QStringLiteral("latex") : QStringLiteral("markdown");
}

// A file argument as an absolute path: a file URL, or a path relative to the start's folder.
QString absoluteFile(const QString& argument, const QString& workingFolder)
{
    const QUrl url(argument);
    if (url.isLocalFile()) return QDir::cleanPath(url.toLocalFile());
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

QDBusMessage requestCall(const InstanceRequest& request)
{
    const QString service = platform::applicationId();
    const QString path = platform::applicationObjectPath();
    switch (request.kind) {
    case InstanceRequest::Kind::raise:
        // The platform-data map, the last argument of each call, is always sent empty.
        return QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("Activate")) << QVariantMap();
    case InstanceRequest::Kind::open: {
        QStringList uris;
        // Files go out as fully encoded file URLs, so spaces and non-ASCII names survive. Open
        // turns them back into local paths.
        for (const QString& file : request.files) uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        return QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("Open")) << uris << QVariantMap();
    }
    case InstanceRequest::Kind::snip: {
        QVariantList parameters;
        // The format is wrapped as a D-Bus variant, the element type of ActivateAction's parameter
        // list. With no format the list stays empty, which the receiver treats as a plain snip.
        if (request.copyAs) parameters << QVariant::fromValue(QDBusVariant(formatName(*request.copyAs)));
        return QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("ActivateAction"))
            << kSnipAction << QVariant::fromValue(parameters) << QVariantMap();
    }
    }
    // Reached only for a kind outside the three; an empty message is returned.
    return {};
}

} // namespace

std::variant<InstanceRequest, QString> parseInstanceRequest(const QStringList& arguments, const QString& workingFolder)
{
    // No arguments gives the default request, the same one Activate handles.
    if (arguments.isEmpty()) return InstanceRequest{};
    if (arguments.first() == kSnipAction) {
        InstanceRequest request{InstanceRequest::Kind::snip, {}, std::nullopt};
        const QStringList rest = arguments.mid(1);
        if (rest.isEmpty()) return request;
        // "--to" is accepted only as exactly two words after "snip": "snip --to latex" works,
        // while "snip --to" or "snip latex" get the usage line.
        if (rest.size() == 2 && rest.first() == QLatin1String("--to")) {
            if (auto format = copyFormat(rest.at(1))) {
                request.copyAs = format;
                return request;
            }
        }
        return QStringLiteral("usage: quillon snip [--to markdown|latex]");
    }
    InstanceRequest request{InstanceRequest::Kind::open, {}, std::nullopt};
    for (const QString& argument : arguments) {
        // An argument starting with "-" anywhere in the list, including "-" itself, ends parsing
        // with this error, and no file is opened.
        if (argument.startsWith(QLatin1Char('-'))) return localized(QStringLiteral("unknown option '%1'")).arg(argument);
        request.files << absoluteFile(argument, workingFolder);
    }
    return request;
}

ForwardResult forwardToRunningInstance(const InstanceRequest& request, const QDBusConnection& bus, int timeoutMs)
{
    // There are three outcomes: noBus without a usable connection; noInstance when the name has no
    // owner or the call fails; delivered only on a proper reply.
    if (!bus.isConnected() || !bus.interface()) return ForwardResult::noBus;
    if (!bus.interface()->isServiceRegistered(platform::applicationId())) return ForwardResult::noInstance;
    // An owner that does not answer in time (hung, or dying) counts as gone: the caller starts anew.
    const QDBusMessage reply = bus.call(requestCall(request), QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? ForwardResult::delivered : ForwardResult::noInstance;
}

InstanceService::InstanceService(Workspace& workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
{
}

bool InstanceService::claim(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface()) return false;
    // The object is registered before the name is taken, so a call arriving as soon as the name is
    // owned finds the slots.
    if (!bus.registerObject(platform::applicationObjectPath(), this, QDBusConnection::ExportAllSlots)) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        platform::applicationId(), QDBusConnectionInterface::ReplaceExistingService, QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // If the name was not obtained, the exported object is withdrawn and no quit signals are
        // connected.
        bus.unregisterObject(platform::applicationObjectPath());
        return false;
    }
    m_bus = bus;
    // Clearing the flag lets a service claimed again after release accept calls.
    m_released = false;
    // Quitting saves and stops workers after the event loop has ended; a request answered then
    // would be lost with the window. Closing the last window posts the quit, so it counts too.
    if (auto* app = QCoreApplication::instance()) {
        // With a direct connection, release runs inside the aboutToQuit emission, before any later
        // teardown.
        connect(app, &QCoreApplication::aboutToQuit, this, &InstanceService::release, Qt::DirectConnection);
        if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
            connect(gui, &QGuiApplication::lastWindowClosed, this, [this] {
                // Release only if closing this last window will really quit the application.
                if (QGuiApplication::quitOnLastWindowClosed()) release();
            });
        }
    }
    return true;
}

void InstanceService::release()
{
    if (m_released) return;
    // The flag is set before the bus check, so accepting refuses calls even when no bus was ever
    // claimed. A second call does nothing.
    m_released = true;
    if (!m_bus) return;
    m_bus->unregisterObject(platform::applicationObjectPath());
    if (m_bus->interface()) m_bus->interface()->unregisterService(platform::applicationId());
}

bool InstanceService::accepting()
{
    if (!m_released) return true;
    // Only D-Bus callers get the error reply. A forwarder then receives no proper reply, counts
    // the instance as gone and starts a new one.
    if (calledFromDBus()) sendErrorReply(QDBusError::ServiceUnknown, QStringLiteral("Quillon is quitting"));
    return false;
}

void InstanceService::handle(const InstanceRequest& request)
{
    switch (request.kind) {
    case InstanceRequest::Kind::raise: raise(); break;
    case InstanceRequest::Kind::open:
        // Opening files raises the window first, then imports the paths.
        raise();
        m_workspace.importURLs(request.files);
        break;
    case InstanceRequest::Kind::snip: snip(request.copyAs); break;
    }
}

void InstanceService::Activate(const QVariantMap&)
{
    if (accepting()) handle(InstanceRequest{});
}

void InstanceService::Open(const QStringList& uris, const QVariantMap&)
{
    if (!accepting()) return;
    InstanceRequest request{InstanceRequest::Kind::open, {}, std::nullopt};
    for (const QString& uri : uris) {
        const QUrl url(uri);
        // Only local files can become captures; anything else is passed over.
        if (url.isLocalFile()) request.files << url.toLocalFile();
    }
    // If no URI was a local file, nothing happens, not even a raise.
    if (!request.files.isEmpty()) handle(request);
}

void InstanceService::ActivateAction(const QString& name, const QVariantList& parameters, const QVariantMap&)
{
    if (!accepting() || name != kSnipAction) return;
    InstanceRequest request{InstanceRequest::Kind::snip, {}, std::nullopt};
    if (!parameters.isEmpty()) {
        QVariant first = parameters.first();
        // requestCall wraps the format in a D-Bus variant, so it is unwrapped before reading. A
        // bare string parameter also reaches toString.
        if (first.userType() == qMetaTypeId<QDBusVariant>()) first = first.value<QDBusVariant>().variant();
        request.copyAs = copyFormat(first.toString());
        // An unknown format is a plain snip rather than nothing: the user did press the key.
    }
    handle(request);
}

void InstanceService::raise()
{
    // Without a raise callback set, raising does nothing.
    if (m_raise) m_raise();
}

void InstanceService::snip(std::optional<OutputFormat> copyAs)
{
    if (!copyAs) {
        m_workspace.screenSnip();
        return;
    }
    // A latex copy recognizes with the formula task, and a markdown copy with the document task.
    const OCRTask task = *copyAs == OutputFormat::latex ? OCRTask::formula : OCRTask::document;
    QPointer<InstanceService> self(this);
    // The newest recent copy tells whether this snip copied anything.
    const auto before = m_workspace.recentCopies().empty() ? std::optional<QUuid>() : m_workspace.recentCopies().front().id;
    // The coroutine takes everything by value because it outlives this call. self is checked after
    // the await, since the service may be destroyed while the snip is pending.
    [](QPointer<InstanceService> self, OCRTask task, OutputFormat format, std::optional<QUuid> before) -> QCoro::Task<> {
        co_await self->m_workspace.snipAndCopy(task, format);
        if (!self || self->m_workspace.recentCopies().empty()) co_return;
        const auto& newest = self->m_workspace.recentCopies().front();
        // A confirmation appears only if the newest copy differs from the one before, so a
        // cancelled snip stays silent. If the list was empty before, any new copy counts.
        if (newest.id != before && self->m_confirm) self->m_confirm(recentLabel(newest.text));
    }(self, task, *copyAs, before);
}

QString copyConfirmationText(const QString& label)
{
    // For the label "x+y" the English result is "Copied: x+y".
    return localized(QStringLiteral("Copied:")) + QLatin1Char(' ') + label;
}

} // namespace quillon::app
