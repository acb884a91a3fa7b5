#pragma once
// Values read from D-Bus settings, freed of the variants around them.

#include <QVariant>

namespace quillon::platform {

// The value inside up to four layers of variants, whether Qt gives them as QDBusVariant or as a
// QDBusArgument holding a variant; invalid for a QDBusArgument holding anything else. The
// portal's Read wraps a setting in one more variant than ReadOne, and a portal may add more.
QVariant unwrapDBusVariant(QVariant value);

} // namespace quillon::platform
