#pragma once
// The words of a PDF page's text layer, kept beside the page's stored image so that recognition
// without a model can use the exact text instead of reading the picture.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quillon::platform {

// One word of a text layer, its box in the stored image's pixels (origin top-left).
struct PageWord {
    QString text;
    QRectF box;

    friend bool operator==(const PageWord&, const PageWord&) = default;
};

// The words of one page, the pixel size of the image they belong to and the ruling lines
// drawn on it (found once, when the page is stored).
struct PageWords {
    QSizeF imageSize;
    QList<PageWord> words;
    QList<QRectF> rulings;

    friend bool operator==(const PageWords&, const PageWords&) = default;
};

// "<image path without .png>.words.json" beside the image.
QString pageWordsPath(const QString& imagePath);

// Whether a text layer can stand in for reading the picture: it has words, and its characters
// are mostly real text, not unmapped glyphs, private-use characters or replacement characters.
bool isUsableTextLayer(const QList<PageWord>& words);

// Whether the picture shows ink where the text layer puts its words. A layer of words over
// blank areas (white or hidden text) says something the page does not show.
bool wordsShowInPicture(const QImage& image, const QList<PageWord>& words);

// Written whole or not at all; false on failure.
bool writePageWords(const QString& path, const PageWords& words);

// Nothing when the file is missing, unreadable or not in this form.
std::optional<PageWords> readPageWords(const QString& path);

} // namespace quillon::platform
