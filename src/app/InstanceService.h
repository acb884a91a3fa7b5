#pragma once
// One running Quillon per session: later starts hand their request to it over the session bus.

#include "output/OCRTask.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace quillon::app {

class Workspace;

// What a start of the program asks for.
struct InstanceRequest {
    enum class Kind { raise, open, snip };
    Kind kind = Kind::raise;
    // Absolute paths, for open.
    QStringList files;
    // For snip: copy the result in this format (markdown or latex); none means snip only.
    std::optional<OutputFormat> copyAs;

    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

// Reads the arguments after the program name: none (raise), "snip [--to markdown|latex]", or
// files. Relative paths are made absolute here, since the running instance has its own folder.
// An error text when the arguments are none of these.
std::variant<InstanceRequest, QString> parseInstanceRequest(const QStringList& arguments, const QString& workingFolder);

enum class ForwardResult {
    delivered,  // the running instance took the request
    noInstance, // nobody answered in time under the application's name
    noBus,      // no session bus to ask
};

// Hands the request to the instance that owns the application's name, waiting at most timeoutMs.
ForwardResult forwardToRunningInstance(const InstanceRequest& request, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                       int timeoutMs = 5000);

// Serves org.freedesktop.Application under the application's name: Activate raises the
// window, Open imports files, ActivateAction "snip" snips (and copies with "markdown" or "latex").
class InstanceService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit InstanceService(Workspace& workspace, QObject* parent = nullptr);

    // Takes the application's name on the bus, replacing an owner that no longer answers, and
    // lets a later instance replace this one the same way. False when the name stays another's.
    // The name is given up as soon as the application starts quitting, so that a start made
    // meanwhile opens a window of its own rather than handing its request to one that is going.
    bool claim(QDBusConnection bus = QDBusConnection::sessionBus());
    // Gives the name up; requests that still arrive are refused, so their sender starts anew.
    void release();

    // The window's hook that brings it up; without one, requests only act on the workspace.
    void setRaiseWindow(std::function<void()> raise) { m_raise = std::move(raise); }
    // Called with the label of what a snip-and-copy copied (the application shows it when no
    // tray icon can); none means no confirmation.
    void setCopyConfirmation(std::function<void(const QString& label)> confirm) { m_confirm = std::move(confirm); }

    // Runs a request as if it had come over the bus (the first instance runs its own this way).
    void handle(const InstanceRequest& request);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameters, const QVariantMap& platformData);

private:
    void raise();
    void snip(std::optional<OutputFormat> copyAs);

    // False once quitting has begun: a request then is answered with an error.
    bool accepting();

    Workspace& m_workspace;
    std::optional<QDBusConnection> m_bus;
    bool m_released = false;
    std::function<void()> m_raise;
    std::function<void(const QString&)> m_confirm;
};

// The English confirmation of a copy: "Copied:" and the copy's label, localized.
QString copyConfirmationText(const QString& copiedText);

} // namespace quillon::app
