// The reduce-motion lookup where no bus answers it, and its override.

#include "platform/ReducedMotion.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace {

TEST(ReducedMotion, WithoutABusAnimationsStayOnAndTheOverrideDecides)
{
    EXPECT_EQ(quillon::platform::portalAnimationsEnabled(QDBusConnection(QStringLiteral("never-connected")), 200),
              std::nullopt);

    qputenv("QUILLON_REDUCE_MOTION", "1");
    EXPECT_TRUE(quillon::platform::prefersReducedMotion());
    qputenv("QUILLON_REDUCE_MOTION", "0");
    EXPECT_FALSE(quillon::platform::prefersReducedMotion());
    qunsetenv("QUILLON_REDUCE_MOTION");
}

} // namespace
