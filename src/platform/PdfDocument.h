#pragma once
// A PDF document opened for rendering its pages (Poppler behind a small interface).

#include "layout/Word.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quillon::platform {

// One open PDF. Not shared between threads: a thread that renders opens its own.
class PdfDocument final {
public:
    // Nothing when the file cannot be read as a PDF or needs a password; `needsPassword`, when
    // given, tells the second from the first.
    static std::unique_ptr<PdfDocument> open(const QString& path, bool* needsPassword = nullptr);

    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;

    // The page's visible area in points, after its rotation; nothing for a page that cannot be
    // obtained. Poppler renders the crop box, which is the media box in almost every file.
    std::optional<QSizeF> pageSize(int index) const;

    // The page drawn over white into an opaque image of exactly pixelSize, at dotsPerInch.
    // A null image when the page cannot be obtained or drawn.
    QImage renderPage(int index, QSize pixelSize, double dotsPerInch) const;

    // The words of the page's text layer, boxes and font sizes scaled by `pixelsPerPoint` into
    // the rendered image's pixels, with bold, italic and monospaced as the fonts' names tell;
    // empty for a page without text or that cannot be obtained.
    std::vector<layout::Word> pageWords(int index, double pixelsPerPoint) const;

private:
    struct Private;
    explicit PdfDocument(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace quillon::platform
