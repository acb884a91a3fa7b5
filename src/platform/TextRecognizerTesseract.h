#pragma once
// Text recognition with Tesseract's LSTM engine and automatic page segmentation.

#include "platform/TextRecognizer.h"

namespace quillon::platform {

// Each recognizing thread keeps one initialized Tesseract for as long as it lives; it is made
// anew only when the language set changes.
class TextRecognizerTesseract final : public TextRecognizer {
public:
    struct Options {
        // Runs Tesseract's parallel loops on the recognizing thread alone. They ask for a fixed
        // number of threads whatever the core count, which on a small machine, or with several
        // recognitions at once, costs far more in waiting than it gains; false keeps them.
        bool singleThreaded = true;
        // Reads screen captures area by area, as large dark-on-light text (see ScreenPreprocess);
        // false reads every image whole, as Tesseract gets it.
        bool readScreenCaptures = true;
    };

    TextRecognizerTesseract() = default;
    explicit TextRecognizerTesseract(Options options) : m_options(options) {}

private:
    PageReadingResult read(const QImage& image, std::optional<double> dotsPerInch, PageDetail detail) override;

    Options m_options;
};

// The languages recognition asks for, in Tesseract's "eng+deu" form: QUILLON_OCR_LANGS when
// set, else English, plus German when the interface is German and German data is installed.
QString textRecognitionLanguages();

// Languages whose data Tesseract finds on this machine, sorted.
QStringList installedTextRecognitionLanguages();

} // namespace quillon::platform
