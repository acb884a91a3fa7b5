// The global hot key: a real key grab on a virtual X server pressed by xdotool, and the desktop
// services (KDE's kglobalaccel, the portal's global shortcuts) as stand-ins on a private bus,
// including services that refuse, hang or answer nonsense; and the backend choice.
#include "platform/GlobalHotKey.h"
#include "platform/GlobalHotKeyKDE.h"
#include "platform/GlobalHotKeyNull.h"
#include "platform/GlobalHotKeyPortal.h"
#include "platform/GlobalHotKeyX11.h"

#include "DesktopStandInTest.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDBusMessage>
#include <QTemporaryDir>

using namespace quillon::platform;

namespace {

// Short enough that a hanging service does not hold up the suite, long enough for a busy machine.
constexpr int kTimeoutMs = 1500;

bool registerNow(GlobalHotKey& hotKey, int* presses)
{
    return QCoro::waitFor(hotKey.registerKey([presses] { ++*presses; }));
}

class X11HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.isUp()) << "Xvfb did not start"; }

    bool press(const QString& keys = QStringLiteral("ctrl+alt+shift+o")) const { return m_display.xdotool({QStringLiteral("key"), keys}); }

    VirtualDisplay m_display;
};

TEST_F(X11HotKeyTest, PressedKeyRunsTheCallbackWhateverTheLocks)
{
    GlobalHotKeyX11 hotKey(m_display.name());
    int presses = 0;
    ASSERT_TRUE(registerNow(hotKey, &presses));

    ASSERT_TRUE(press());
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    // Other combinations of the same key are not ours.
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+o")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+shift+p")));
    for (const QString& lock : {QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}) {
        SCOPED_TRACE(lock.toStdString());
        const int before = presses;
        ASSERT_TRUE(press(lock));
        ASSERT_TRUE(press());
        EXPECT_TRUE(waitUntil([&] { return presses == before + 1; }));
        ASSERT_TRUE(press(lock));
    }
    EXPECT_EQ(presses, 3);
}

TEST_F(X11HotKeyTest, KeyHeldByAnotherClientFailsAndIsFreeAfterUnregister)
{
    GlobalHotKeyX11 first(m_display.name());
    GlobalHotKeyX11 second(m_display.name());
    int firstPresses = 0;
    int secondPresses = 0;
    ASSERT_TRUE(registerNow(first, &firstPresses));

    EXPECT_FALSE(registerNow(second, &secondPresses));
    EXPECT_FALSE(second.isRegistered());

    first.unregisterKey();
    EXPECT_FALSE(first.isRegistered());
    ASSERT_TRUE(registerNow(second, &secondPresses));
    ASSERT_TRUE(press());
    EXPECT_TRUE(waitUntil([&] { return secondPresses == 1; }));
    EXPECT_EQ(firstPresses, 0);
}

TEST_F(X11HotKeyTest, KeyIsGrabbedAgainAfterTheKeyboardMappingChanges)
{
    GlobalHotKeyX11 hotKey(m_display.name());
    int presses = 0;
    ASSERT_TRUE(registerNow(hotKey, &presses));
    // A US keyboard has no ß; xdotool maps a spare key code to type it, which changes the
    // keyboard mapping for every client.
    ASSERT_TRUE(press(QStringLiteral("ssharp")));
    QCoreApplication::processEvents();

    ASSERT_TRUE(press());
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
}

TEST_F(X11HotKeyTest, SecondRegisterOnlySwapsTheCallbackAndToggleRegistersOnce)
{
    GlobalHotKeyX11 hotKey(m_display.name());
    int old = 0;
    int fresh = 0;
    ASSERT_TRUE(registerNow(hotKey, &old));
    // Grabbing twice from one client would fail; swapping the callback must not grab again.
    ASSERT_TRUE(registerNow(hotKey, &fresh));
    hotKey.unregisterKey();
    hotKey.unregisterKey();
    ASSERT_TRUE(registerNow(hotKey, &fresh));

    ASSERT_TRUE(press());
    EXPECT_TRUE(waitUntil([&] { return fresh == 1; }));
    EXPECT_EQ(old, 0);
}

TEST(X11HotKeyWithoutDisplay, MissingDisplayFailsRegistration)
{
    GlobalHotKeyX11 hotKey(QStringLiteral(":999"));
    int presses = 0;
    EXPECT_FALSE(registerNow(hotKey, &presses));
}

// Stand-in desktop services on a private bus.
class DesktopServiceTest : public DesktopStandInTest {
protected:
    void pressInService()
    {
        const QDBusMessage reply = m_bus.connection().call(
            QDBusMessage::createMethodCall(m_serviceName, QStringLiteral("/standin"), QStringLiteral("io.github.quillon.StandIn"),
                                           QStringLiteral("Press")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QString m_serviceName;
};

TEST_F(DesktopServiceTest, KdeServiceGivesTheKeyAndReportsPresses)
{
    m_serviceName = QStringLiteral("org.kde.kglobalaccel");
    startService(QStringLiteral("kglobalaccel"), QStringLiteral("grant"));
    GlobalHotKeyKDE hotKey(m_bus.connection(), kTimeoutMs);
    int presses = 0;
    ASSERT_TRUE(registerNow(hotKey, &presses));

    pressInService();
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    hotKey.unregisterKey();
    EXPECT_TRUE(waitUntil([&] { return calls().contains(QStringLiteral("unregister io.github.quillon.Quillon snip")); })) << calls().toStdString();
    EXPECT_TRUE(calls().contains(QStringLiteral("doRegister io.github.quillon.Quillon,snip,Quillon,Screen Snip"))) << calls().toStdString();
    // After unregistering, a press reported by the service is not ours any more.
    pressInService();
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);
}

TEST_F(DesktopServiceTest, PortalBindsTheShortcutAndReportsActivation)
{
    m_serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    startService(QStringLiteral("shortcuts"), QStringLiteral("bind"));
    GlobalHotKeyPortal hotKey(m_bus.connection(), kTimeoutMs);
    int presses = 0;
    ASSERT_TRUE(registerNow(hotKey, &presses));

    pressInService();
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    EXPECT_TRUE(calls().contains(QStringLiteral("BindShortcuts"))) << calls().toStdString();
    hotKey.unregisterKey();
    EXPECT_TRUE(waitUntil([&] { return calls().contains(QStringLiteral("Close")); })) << calls().toStdString();
}

TEST_F(DesktopServiceTest, ServicesThatRefuseHangOrAnswerNonsenseFailInBoundedTime)
{
    struct Case {
        const char* service;
        const char* answer;
    };
    const Case cases[] = {
        {"kglobalaccel", "taken"}, {"kglobalaccel", "hang"},  {"kglobalaccel", "garbage"},
        {"shortcuts", "empty"},    {"shortcuts", "hang"},     {"shortcuts", "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.answer);
        startService(QString::fromLatin1(c.service), QString::fromLatin1(c.answer));
        std::unique_ptr<GlobalHotKey> hotKey;
        if (QLatin1String(c.service) == QLatin1String("kglobalaccel")) hotKey = std::make_unique<GlobalHotKeyKDE>(m_bus.connection(), kTimeoutMs);
        else hotKey = std::make_unique<GlobalHotKeyPortal>(m_bus.connection(), kTimeoutMs);
        int presses = 0;
        EXPECT_FALSE(registerNow(*hotKey, &presses));
        EXPECT_FALSE(hotKey->isRegistered());
        m_service.stop();
    }
}

TEST_F(DesktopServiceTest, MissingServicesFailAndTheLoaderFallsThroughToTheNextBackend)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("QUILLON_HOTKEY_BACKEND");
    int presses = 0;

    // Nothing on the bus, no display: the null backend.
    auto none = loadGlobalHotKey(m_bus.connection());
    EXPECT_NE(dynamic_cast<GlobalHotKeyNull*>(none.get()), nullptr);
    EXPECT_FALSE(registerNow(*none, &presses));
    GlobalHotKeyKDE absent(m_bus.connection(), kTimeoutMs);
    EXPECT_FALSE(registerNow(absent, &presses));

    // A portal that binds nothing is passed over for a display where the grab works.
    VirtualDisplay x;
    ASSERT_TRUE(x.isUp());
    qputenv("DISPLAY", x.name().toLocal8Bit());
    m_serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    startService(QStringLiteral("shortcuts"), QStringLiteral("empty"));
    auto chain = loadGlobalHotKey(m_bus.connection());
    ASSERT_TRUE(registerNow(*chain, &presses));
    ASSERT_TRUE(x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+o")}));
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    chain->unregisterKey();

    qputenv("QUILLON_HOTKEY_BACKEND", "null");
    EXPECT_NE(dynamic_cast<GlobalHotKeyNull*>(loadGlobalHotKey(m_bus.connection()).get()), nullptr);
    qunsetenv("QUILLON_HOTKEY_BACKEND");
    if (display.isEmpty()) qunsetenv("DISPLAY");
    else qputenv("DISPLAY", display);
}

} // namespace
