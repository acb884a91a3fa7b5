/*
 * Strips D-Bus variant wrappers, whether they come as QDBusVariant or as a QDBusArgument holding a
 * variant. It stops after four layers or at the first other value. An argument holding a
 * non-variant yields an invalid QVariant.
 */
#include "platform/DBusValue.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace quillon::platform {

QVariant unwrapDBusVariant(QVariant value)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) return {};
            value = argument.asVariant();
        } else {
            break;
        }
    }
    return value;
}

} // namespace quillon::platform
