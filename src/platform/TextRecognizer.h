#pragma once
// Finding the lines of text in an image with the platform's own recognizer.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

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

using TextRecognitionResult = std::variant<QList<TextLine>, TextRecognitionError>;

// A text recognizer; recognize() blocks and may run on several threads at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Lines in the recognizer's reading order. `dotsPerInch` is the image's resolution when known.
    virtual TextRecognitionResult recognize(const QImage& image, std::optional<double> dotsPerInch) = 0;
};

// The recognizer this platform offers (Tesseract).
std::unique_ptr<TextRecognizer> loadTextRecognizer();

} // namespace quillon::platform
