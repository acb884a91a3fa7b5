#pragma once
// The words of a PDF page's text layer, kept beside the page's stored image so that recognition
// without a model can use the exact text instead of reading the picture.

#include "layout/DocumentStyle.h"
#include "layout/Word.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace quillon::platform {

// One page's words (boxes in the stored image's pixels, origin top-left) with their fonts where
// the text layer names them, the ruling lines drawn on the page (found once, when the page is
// stored), and the style of the document the page came from, so that every page of it gets the
// same heading levels and loses the same running heads.
struct StoredPage {
    layout::PageWords page;
    std::optional<layout::DocumentStyle> document;

    friend bool operator==(const StoredPage&, const StoredPage&) = default;
};

// "<image path without .png>.words.json" beside the image.
QString pageWordsPath(const QString& imagePath);

// Whether a text layer can stand in for reading the picture: it has words, and its characters
// are mostly real text, not unmapped glyphs, private-use characters or replacement characters.
bool isUsableTextLayer(const std::vector<layout::Word>& words);

// Whether the picture shows ink where the text layer puts its words. A layer of words over
// blank areas (white or hidden text) says something the page does not show.
bool wordsShowInPicture(const QImage& image, const std::vector<layout::Word>& words);

// Written whole or not at all; false on failure.
bool writePageWords(const QString& path, const StoredPage& page);

// Nothing when the file is missing, unreadable or not in this form. Files written before words
// carried their fonts, or before pages carried their document's style, load without them.
std::optional<StoredPage> readPageWords(const QString& path);

} // namespace quillon::platform
