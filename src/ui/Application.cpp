#include "ui/Application.h"

#include "app/Workspace.h"
#include "ui/MainWindow.h"

#include <QApplication>

#include <cstdio>

namespace quillon::ui {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int runApplication(int argc, char** argv)
{
    if (!hasDisplay()) {
        // Without a display Qt would abort with its own message; say what still works instead.
        std::fputs("quillon: no display to open the window on; "
                   "try `quillon recognize examples/quarterly-report.pdf`\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));
    app::Workspace workspace(true);
    MainWindow window(workspace);
    window.show();
    return QApplication::exec();
}

} // namespace quillon::ui
