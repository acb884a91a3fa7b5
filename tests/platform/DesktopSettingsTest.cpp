// The desktop's colour scheme through a stand-in Settings portal, the palette when the portal
// has no wish, and notifications through a stand-in notification service.
#include "platform/ColorScheme.h"
#include "platform/DBusValue.h"
#include "platform/DesktopNotification.h"

#include "DesktopStandInTest.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>

using namespace quillon::platform;

namespace {

class DesktopSettingsTest : public DesktopStandInTest {};

TEST_F(DesktopSettingsTest, PortalWishDecidesAndUnknownWishFallsBackToThePalette)
{
    struct Case {
        const char* answer;
        std::optional<bool> wish;
    };
    // "legacy-dark" answers ReadOne with an error, so dark must still be reached through Read;
    // "none" gives no wish at all.
    const Case cases[] = {{"dark", true}, {"light", false}, {"legacy-dark", true}, {"none", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        startService(QStringLiteral("settings"), QString::fromLatin1(c.answer));
        ColorScheme scheme(m_bus.connection());
        // Waiting for a logged call as well keeps the "none" case from passing before the service
        // was ever asked.
        EXPECT_TRUE(waitUntil([&] { return calls().count(QLatin1Char('\n')) > 0 && scheme.portalPreference() == c.wish; }, 3000))
            << calls().toStdString();
        if (c.wish) {
            EXPECT_EQ(scheme.isDark(), *c.wish);
        }
        // Stopping the service lets the next case start a fresh one under the same name.
        m_service.stop();
    }
    // No wish: the palette's lightness, which the off-screen light default keeps light.
    startService(QStringLiteral("settings"), QStringLiteral("none"));
    ColorScheme scheme(m_bus.connection());
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    const QPalette before = QGuiApplication::palette();
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(scheme.isDark());
    // Restoring the palette brings back the light default, which later checks and tests rely on.
    QGuiApplication::setPalette(before);
    EXPECT_FALSE(scheme.isDark());
}

TEST_F(DesktopSettingsTest, SchemeChangesAreReportedOnce)
{
    startService(QStringLiteral("settings"), QStringLiteral("light"));
    ColorScheme scheme(m_bus.connection());
    ASSERT_TRUE(waitUntil([&] { return scheme.portalPreference().has_value(); }));
    std::vector<bool> reported;
    QObject::connect(&scheme, &ColorScheme::darkChanged, [&](bool dark) { reported.push_back(dark); });

    // Starting from light, 1 turns dark, the repeated 1 is no change and must not be reported, and
    // 2 turns light again, giving two reports.
    for (uint value : {1u, 1u, 2u}) {
        m_bus.connection().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/standin"),
                                                               QStringLiteral("io.github.quillon.StandIn"), QStringLiteral("SetScheme"))
                                << value);
    }
    EXPECT_TRUE(waitUntil([&] { return reported.size() == 2; })) << calls().toStdString();
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(DesktopSettingsTest, AbsentPortalLeavesThePalette)
{
    // No service is started here, so the portal is absent from the bus.
    ColorScheme scheme(m_bus.connection());
    QCoreApplication::processEvents();
    EXPECT_FALSE(scheme.portalPreference().has_value());
    EXPECT_FALSE(scheme.isDark());
    // A connection built from an empty name is not connected; the scheme then relies on the light
    // palette.
    ColorScheme disconnected{QDBusConnection(QString())};
    EXPECT_FALSE(disconnected.isDark());
}

// Settings come wrapped in one variant from ReadOne and in two from Read; what is inside is
// taken as it is.
TEST(DesktopSettingValue, VariantLayersAreTakenOff)
{
    const auto wrapped = [](QVariant value, int layers) {
        for (int i = 0; i < layers; ++i) value = QVariant::fromValue(QDBusVariant(value));
        return value;
    };
    struct Case {
        QVariant inside;
        int layers;
    };
    // Up to four layers, with a uint inside kept as a uint and not turned into another type.
    const Case cases[] = {{QVariant(true), 0}, {QVariant(false), 1}, {QVariant(true), 2}, {QVariant(1u), 2}, {QVariant(false), 3},
                          {QVariant(QStringLiteral("dark")), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        const QVariant unwrapped = unwrapDBusVariant(wrapped(c.inside, c.layers));
        EXPECT_EQ(unwrapped.metaType(), c.inside.metaType());
        EXPECT_EQ(unwrapped, c.inside);
    }
    // An invalid variant stays invalid instead of failing.
    EXPECT_FALSE(unwrapDBusVariant(QVariant()).isValid());
}

TEST_F(DesktopSettingsTest, NotificationCarriesSummaryAndEscapedBody)
{
    startService(QStringLiteral("notifications"), {});
    // The body's < and & must arrive as entities in the logged Notify call.
    ASSERT_TRUE(showDesktopNotification(QStringLiteral("Quillon"), QStringLiteral("Copied: a < b & c"), m_bus.connection()));
    EXPECT_TRUE(waitUntil([&] { return calls().contains(QStringLiteral("Notify")); }));
    EXPECT_TRUE(calls().contains(QStringLiteral("Copied: a &lt; b &amp; c"))) << calls().toStdString();
    // Without a connected bus the notification is reported as not shown.
    EXPECT_FALSE(showDesktopNotification(QStringLiteral("Quillon"), QStringLiteral("x"), QDBusConnection(QString())));
}

} // namespace
