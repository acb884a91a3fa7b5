/*
 * Chooses the grabber for the session. An explicit QUILLON_SCREEN_GRABBER wins; otherwise the
 * portal is used when it is available, then an installed tool, then the null grabber.
 */
#include "platform/ScreenGrabberLoader.h"

#include "platform/ScreenGrabberNull.h"
#include "platform/ScreenGrabberPortal.h"
#include "platform/ScreenGrabberTool.h"

namespace quillon::platform {

namespace {

std::unique_ptr<ScreenGrabber> installedToolOrNull()
{
    // A "tool" choice with no tool installed still yields the null grabber.
    if (auto tool = ScreenGrabberTool::findInstalled()) return tool;
    return std::make_unique<ScreenGrabberNull>();
}

} // namespace

std::unique_ptr<ScreenGrabber> loadScreenGrabber(const QDBusConnection& bus)
{
    // Compared without case; an unrecognised value is ignored and automatic selection runs.
    const QString choice = qEnvironmentVariable("QUILLON_SCREEN_GRABBER").toLower();
    if (choice == QLatin1String("portal")) return std::make_unique<ScreenGrabberPortal>(bus);
    if (choice == QLatin1String("tool")) return installedToolOrNull();
    if (choice == QLatin1String("null")) return std::make_unique<ScreenGrabberNull>();
    // isAvailable may block while the portal starts.
    if (ScreenGrabberPortal::isAvailable(bus)) return std::make_unique<ScreenGrabberPortal>(bus);
    return installedToolOrNull();
}

} // namespace quillon::platform
