#include "app/SampleCapture.h"

#include "app/LibraryPaths.h"
#include "app/Localization.h"

namespace quillon::app {

Capture sampleCapture()
{
    const bool german = interfaceIsGerman();
    Capture capture = makeCapture(german ? QStringLiteral("Beispielseite") : QStringLiteral("Sample Page"),
                                  german ? QStringLiteral("Nachfragemodell") : QStringLiteral("Demand model"),
                                  samplePagePath());
    // The ready results arrive with the sample page content.
    return capture;
}

bool renderSamplePage()
{
    // Drawn once the math typesetter is available.
    return false;
}

} // namespace quillon::app
