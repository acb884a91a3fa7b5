#pragma once
// Leptonica's pictures and box lists owned by unique_ptr, destroyed the library's own way, and
// the one-bit ink picture its morphology and skew search want.

#include <leptonica/allheaders.h>

#include <QImage>

#include <cstddef>
#include <memory>

namespace quillon::platform {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
struct BoxaDeleter {
    void operator()(BOXA* boxa) const { boxaDestroy(&boxa); }
};
struct PixaDeleter {
    void operator()(PIXA* pixa) const { pixaDestroy(&pixa); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;
using BoxaPtr = std::unique_ptr<BOXA, BoxaDeleter>;
using PixaPtr = std::unique_ptr<PIXA, PixaDeleter>;

// A one-bit picture of a grey image (Format_Grayscale8): set where a pixel is darker than
// `threshold`. None when Leptonica cannot allocate it.
inline PixPtr inkPicture(const QImage& grey, int threshold)
{
    PixPtr pix(pixCreate(grey.width(), grey.height(), 1));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < threshold) SET_DATA_BIT(line, x);
    }
    return pix;
}

} // namespace quillon::platform
