#pragma once
// The desktop's clipboard as the capture sources read it (file locations and image data) and
// as copies fill it (plain text with richer forms beside it).

#include <QImage>
#include <QStringList>

namespace quillon::platform {

// What one copy offers. Plain text always; each richer form only when it is not empty.
struct ClipboardContent {
    QString plainText;
    QString html;          // text/html: the formatted result for word processors
    QString tabSeparated;  // text/tab-separated-values: a table for spreadsheets
    QString mathML;        // application/mathml+xml: one formula for equation editors

    friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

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

    // Replaces the clipboard's content with every form the content has.
    static void setContent(const ClipboardContent& content);
};

} // namespace quillon::platform
