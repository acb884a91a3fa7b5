#pragma once
// What every request to the desktop portal shares: the token that names it, the path of the
// request object the portal answers on, and waiting for that answer.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace quillon::platform {

// A fresh token for a request or session handle, unique to it.
QString newPortalToken();

// The request object's path the portal uses for `token`: the caller's unique name without its
// colon and with dots turned into underscores.
QString portalRequestPath(const QDBusConnection& bus, const QString& token);

// How one portal request ended.
struct PortalAnswer {
    enum class Kind {
        response,   // the request object answered: `code` and `results` hold its Response
        callFailed, // the method call itself failed (an error reply, no such interface, no reply)
        noResponse, // no Response: the portal left the bus, or did not answer in time
    };
    Kind kind = Kind::noResponse;
    // The portal's response code: 0 success, 1 cancelled by the user, 2 ended another way.
    uint code = 2;
    QVariantMap results;
};

// Sends `call`, a portal method whose options carry "handle_token" = `token`, and waits for the
// Response on its request object: at most `replyTimeout` for the call's reply, at most
// `answerLimit` for the Response after it. A request left unanswered is closed, so a dialog it
// opened goes away with it; a portal that leaves the bus ends the wait at once.
QCoro::Task<PortalAnswer> requestPortal(QDBusConnection bus, QDBusMessage call, QString token,
                                        std::chrono::milliseconds replyTimeout, std::chrono::milliseconds answerLimit);

} // namespace quillon::platform
