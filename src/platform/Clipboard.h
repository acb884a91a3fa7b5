#pragma once
// The desktop's clipboard as the capture sources read it: file locations and image data.

#include <QImage>
#include <QStringList>

namespace quillon::platform {

// Reads the general clipboard. Needs a running QGuiApplication; call on its thread.
class Clipboard final {
public:
    // Local files named on the clipboard (text/uri-list, or GNOME's copied-files list), in
    // order; other locations are left out.
    static QStringList fileLocations();

    // The clipboard's image data; a null image when it has none that decodes.
    static QImage image();

    // Whether the clipboard offers image data.
    static bool canProvideImage();
};

} // namespace quillon::platform
