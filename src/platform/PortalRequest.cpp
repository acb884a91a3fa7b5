#include "platform/PortalRequest.h"

#include <QUuid>

namespace quillon::platform {

QString newPortalToken()
{
    return QStringLiteral("quillon") + QUuid::createUuid().toString(QUuid::Id128);
}

QString portalRequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

} // namespace quillon::platform
