#pragma once
// Text recognition with Tesseract's LSTM engine and automatic page segmentation.

#include "platform/TextRecognizer.h"

namespace quillon::platform {

// Each recognizing thread keeps one initialized Tesseract for as long as it lives; it is made
// anew only when the language set changes.
class TextRecognizerTesseract final : public TextRecognizer {
public:
    struct Options {
        // OpenMP threads Tesseract may use per recognition; 0 leaves its own default. One is
        // fastest when several recognitions share a few cores.
        int openMPThreads = 1;
    };

    TextRecognizerTesseract() = default;
    explicit TextRecognizerTesseract(Options options) : m_options(options) {}

    TextRecognitionResult recognize(const QImage& image, std::optional<double> dotsPerInch) override;

private:
    Options m_options;
};

// The languages recognition asks for, in Tesseract's "eng+deu" form: QUILLON_OCR_LANGS when
// set, else English, plus German when the interface is German and German data is installed.
QString textRecognitionLanguages();

// Languages whose data Tesseract finds on this machine, sorted.
QStringList installedTextRecognitionLanguages();

} // namespace quillon::platform
