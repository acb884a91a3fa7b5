/*
 * Gives the application's reverse-DNS id and derives its session-bus object path by turning dots
 * into slashes.
 */
#include "platform/ApplicationId.h"

namespace quillon::platform {

QString applicationId()
{
    return QStringLiteral("io.github.quillon.Quillon");
}

QString applicationObjectPath()
{
    return QLatin1Char('/') + applicationId().replace(QLatin1Char('.'), QLatin1Char('/'));
}

} // namespace quillon::platform
