#pragma once
// What made a recognition result: kept with the result and shown with it, so that a result says
// who read it rather than who would read the next one.

#include <QString>

namespace quillon::engine {

// The recognizer that answered. Each kind fills the fields named beside them; the rest stay empty.
struct ResultProducer {
    enum class Kind {
        model,          // a local model: `model` (its id) and `revision` (its pinned commit, if any)
        server,         // a model on a server: `address` and `model` (the server's name of it)
        textRecognizer, // the platform's text recognizer (Tesseract): `languages`, as "eng+deu"
        textLayer,      // the words of a PDF page's own text layer, laid out without reading
        sample,         // the prepared result of the application's own sample page
    };

    Kind kind = Kind::textRecognizer;
    QString model{};
    QString revision{};
    QString address{};
    QString languages{};

    friend bool operator==(const ResultProducer&, const ResultProducer&) = default;
};

} // namespace quillon::engine
