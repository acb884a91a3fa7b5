#include "platform/PdfDocument.h"

#include <QColor>
#include <QVariant>

#include <poppler-qt6.h>

#include <cmath>
#include <mutex>

namespace quillon::platform {

namespace {

// Poppler reports damaged files on standard error; the application writes no log, and a damaged
// file is simply skipped by its caller.
void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

} // namespace

struct PdfDocument::Private {
    std::unique_ptr<Poppler::Document> document;
};

PdfDocument::PdfDocument(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const QString& path, bool* needsPassword)
{
    silencePoppler();
    auto document = Poppler::Document::load(path);
    if (needsPassword) *needsPassword = document && document->isLocked();
    if (!document || document->isLocked()) return nullptr;
    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto d = std::make_unique<Private>();
    d->document = std::move(document);
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(d)));
}

int PdfDocument::pageCount() const
{
    return std::max(0, d->document->numPages());
}

std::optional<QSizeF> PdfDocument::pageSize(int index) const
{
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const auto page = d->document->page(index);
    if (!page) return std::nullopt;
    return page->pageSizeF();
}

QImage PdfDocument::renderPage(int index, QSize pixelSize, double dotsPerInch) const
{
    if (index < 0 || index >= pageCount() || pixelSize.isEmpty()) return {};
    const auto page = d->document->page(index);
    if (!page) return {};
    QImage image = page->renderToImage(dotsPerInch, dotsPerInch, 0, 0, pixelSize.width(), pixelSize.height());
    if (image.isNull()) return {};
    if (image.size() != pixelSize) return {};
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QList<PageWord> PdfDocument::pageWords(int index, double pixelsPerPoint) const
{
    QList<PageWord> words;
    if (index < 0 || index >= pageCount() || !(pixelsPerPoint > 0)) return words;
    const auto page = d->document->page(index);
    if (!page) return words;
    for (const auto& box : page->textList()) {
        if (!box) continue;
        const QString text = box->text().trimmed();
        const QRectF bounds = box->boundingBox();
        if (text.isEmpty() || bounds.isEmpty()) continue;
        words.append({text, QRectF(bounds.topLeft() * pixelsPerPoint, bounds.size() * pixelsPerPoint)});
    }
    return words;
}

} // namespace quillon::platform
