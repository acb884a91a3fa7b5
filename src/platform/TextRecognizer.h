#pragma once
// Finding the lines of text in an image with the platform's own recognizer.

#include "layout/Word.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillon::platform {

// A line's rectangle in fractions of the image's size, origin at the bottom-left corner.
struct NormalizedBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    friend bool operator==(const NormalizedBox&, const NormalizedBox&) = default;
};

// One recognized line: its best reading (none when the recognizer offers no reading) and box.
struct TextLine {
    std::optional<QString> bestText;
    NormalizedBox box;

    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Why recognition could not run; the message is meant for the user.
struct TextRecognitionError {
    QString message;

    friend bool operator==(const TextRecognitionError&, const TextRecognitionError&) = default;
};

// Everything read from one image: its lines, its words and the ruling lines drawn on it.
// A page found turned or askew is read upright and straight: its lines stand on the image as
// given, its words and rulings on the upright page (of `size`), where they run level for the
// layout, and `wordsToImage` maps them onto the image as given.
struct PageReading {
    QSize size;
    QList<TextLine> lines;
    // In pixels, origin top-left.
    std::vector<layout::Word> words;
    std::vector<layout::Rect> rulings;
    QTransform wordsToImage;
    // The languages the recognizer read in, in its own notation ("eng+deu"); empty when it read nothing.
    QString languages{};
};

using TextRecognitionResult = std::variant<QList<TextLine>, TextRecognitionError>;
using PageReadingResult = std::variant<PageReading, TextRecognitionError>;

// Whether a reading collects the words too. Words cost a walk over the results and, on a page
// with much ink left unread, a second recognition; the lines are the same either way.
enum class PageDetail { lines, linesAndWords };

// A text recognizer; its operations block and may run on several threads at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Lines, rulings and, unless only the lines are asked for, words. `dotsPerInch` is the
    // image's resolution when known.
    PageReadingResult readPage(const QImage& image, std::optional<double> dotsPerInch,
                               PageDetail detail = PageDetail::linesAndWords)
    {
        return read(image, dotsPerInch, detail);
    }
    // Lines in the recognizer's reading order.
    TextRecognitionResult recognize(const QImage& image, std::optional<double> dotsPerInch);

protected:
    virtual PageReadingResult read(const QImage& image, std::optional<double> dotsPerInch, PageDetail detail) = 0;
};

// The recognizer this platform offers (Tesseract).
std::unique_ptr<TextRecognizer> loadTextRecognizer();

} // namespace quillon::platform
