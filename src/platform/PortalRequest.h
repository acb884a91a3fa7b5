#pragma once
// What every request to the desktop portal shares: the token that names it and the path of the
// request object the portal answers on.

#include <QDBusConnection>
#include <QString>

namespace quillon::platform {

// A fresh token for a request or session handle, unique to it.
QString newPortalToken();

// The request object's path the portal uses for `token`: the caller's unique name without its
// colon and with dots turned into underscores.
QString portalRequestPath(const QDBusConnection& bus, const QString& token);

} // namespace quillon::platform
