#pragma once
// For tests that need a real X display (run under xvfb-run): the QGuiApplication on the xcb
// platform, made on first use.

#include <QGuiApplication>

#include <string>

namespace quillon::test {

// Whether an X display is there and the application runs on it.
inline bool haveX11Application(const char* testName)
{
    static int argc = 1;
    static std::string name = testName;
    static char* argv[] = {name.data(), nullptr};
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
        // Falls back to no display at all rather than aborting when the X server is gone.
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        new QGuiApplication(argc, argv);
    }
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace quillon::test
