/*
 * Opens a PDF through Poppler's Qt binding for page sizes and rendering, and lazily opens the same
 * file a second time through Poppler's C++ binding, which gives each text box its font name and
 * size. open sets up the Qt document and keeps the path; the first pageWords call tries to load
 * the second document, and only once, so page indexes are checked against both. Page geometry
 * comes in points and is scaled into rendered pixels by the caller's factor.
 */
#include "platform/PdfDocument.h"

#include <QColor>
#include <QVariant>

#include <QFile>

#include <poppler-qt6.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string_view>

namespace quillon::platform {

namespace {

// Poppler reports damaged files on standard error; the application writes no log, and a damaged
// file is simply skipped by its caller.
void silencePoppler()
{
    // call_once installs no-op error handlers for both bindings once per process, even when
    // several threads open documents at the same time.
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
}

bool containsAny(std::string_view name, std::initializer_list<std::string_view> parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return name.find(part) != std::string_view::npos; });
}

// What a PDF font's name tells of its face. The names are what the producer wrote (a subset
// prefix such as "ABCDEF+", then family and style run together), so both the usual style words
// and the TeX fonts' short names (cmbx10, cmtt10, cmti10) are looked for.
void applyFontName(std::string name, layout::Word& word)
{
    // A subset prefix is six characters then '+': "ABCDEF+CMBX10" becomes "cmbx10" after lowering,
    // a TeX name that matches "bx" and so reads as bold.
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name.empty()) return;
    // The short TeX fragments such as "sl" or "tt" are tested only on names with one of these
    // family prefixes, so other names that merely contain them are not judged by them.
    const bool tex = name.starts_with("cm") || name.starts_with("ec") || name.starts_with("sf") || name.starts_with("tc");
    word.bold = containsAny(name, {"bold", "black", "heavy", "semibold", "demi", ",bd", "-bd"})
        || (tex && containsAny(name, {"bx", "cmb1", "cmb7", "cmb8", "cmb9", "cmssbx"}));
    word.italic = containsAny(name, {"italic", "oblique", "-it", ",it"})
        || (tex && containsAny(name, {"ti", "sl", "itt"}));
    word.monospace = containsAny(name, {"mono", "courier", "consol", "menlo", "typewriter", "code", "fixed", "inconsolata"})
        || (tex && containsAny(name, {"tt"}));
}

// Type sets "fi", "ffi" and their kind as one glyph; the text layer should say the letters.
std::u16string withoutLigatures(std::u16string text)
{
    // Indexed by code point minus U+FB00, for U+FB00 through U+FB06; the last two forms both
    // become "st".
    static constexpr std::u16string_view kLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= 0xFB00 && c <= 0xFB06) out += kLetters[c - 0xFB00];
        else out += c;
    }
    return out;
}

} // namespace

struct PdfDocument::Private {
    std::unique_ptr<Poppler::Document> document;
    // The text layer with fonts, opened when first asked for.
    QString path;
    std::unique_ptr<poppler::document> text;
    bool triedText = false;

    poppler::document* textDocument()
    {
        // triedText makes a failed or locked load happen once; later calls get null without
        // reopening the file.
        if (!triedText) {
            triedText = true;
            text.reset(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
            // A locked document is dropped, so callers see it the same as one that failed to load.
            if (text && text->is_locked()) text.reset();
        }
        return text.get();
    }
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
    // Set before the failure return so a caller can tell a locked file from an unreadable one.
    if (needsPassword) *needsPassword = document && document->isLocked();
    if (!document || document->isLocked()) return nullptr;
    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto d = std::make_unique<Private>();
    d->document = std::move(document);
    d->path = path;
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(d)));
}

int PdfDocument::pageCount() const
{
    // Clamped so a negative count from Poppler never reaches the index checks.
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
    // An image of any other size is refused rather than scaled, so callers get exactly pixelSize
    // or nothing.
    if (image.size() != pixelSize) return {};
    // Dropping alpha makes the result opaque; the paper colour was set to white in open.
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

std::vector<layout::Word> PdfDocument::pageWords(int index, double pixelsPerPoint) const
{
    std::vector<layout::Word> words;
    // Written as !(x > 0) so that NaN is rejected as well as zero and negatives.
    if (index < 0 || index >= pageCount() || !(pixelsPerPoint > 0)) return words;
    poppler::document* text = d->textDocument();
    // The two documents are loaded separately, so the index is also checked against the text
    // document's own page count.
    if (!text || index >= text->pages()) return words;
    const std::unique_ptr<poppler::page> page(text->create_page(index));
    if (!page) return words;
    for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
        const poppler::ustring reading = box.text();
        std::u16string content = withoutLigatures(std::u16string(reading.begin(), reading.end()));
        // Ligatures are expanded before trimming; text that trims to nothing, or a box with no
        // width or height, is skipped.
        content = QString::fromStdU16String(content).trimmed().toStdU16String();
        const poppler::rectf bounds = box.bbox();
        if (content.empty() || !(bounds.width() > 0) || !(bounds.height() > 0)) continue;
        layout::Word word;
        word.text = std::move(content);
        word.box = {bounds.left() * pixelsPerPoint, bounds.top() * pixelsPerPoint, bounds.right() * pixelsPerPoint,
                    bounds.bottom() * pixelsPerPoint};
        if (box.has_font_info()) {
            const double size = box.get_font_size();
            // Scaled like the box: at 300 dots per inch pixelsPerPoint is 300/72, so a 12-point
            // font gives 50 pixels. A size that is not finite and positive is not stored.
            if (std::isfinite(size) && size > 0) word.size = size * pixelsPerPoint;
            applyFontName(box.get_font_name(), word);
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace quillon::platform
