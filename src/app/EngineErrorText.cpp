/*
 * Turns a recognition engine error into text a user reads. englishErrorText gives each code an
 * English pattern with "%1", "%2", ... where the error's arguments go. That pattern is the lookup
 * key for the translated row, and filledIn then puts the arguments into whatever the lookup
 * returns. errorText uses the interface language and errorTextIn a named one. fallbackReasonText
 * replaces one code's words with advice on what to install. Because the English pattern is the
 * key, editing a string in the switch changes which translated row is found.
 */
#include "app/EngineErrorText.h"

#include "app/Localization.h"

namespace quillon::app {

namespace {

using Code = engine::EngineError::Code;

// "%1" to "%9" replaced by the arguments in one pass, so an argument that itself holds a "%2"
// (a server's message, a file name) stays as it is.
QString filledIn(const QString& words, const QStringList& arguments)
{
    QString text;
    // The result is usually close to the pattern's length, so reserving that avoids most regrowth
    // while appending.
    text.reserve(words.size());
    // The loop walks the pattern, never the result, so text that has already been substituted is
    // never scanned again for markers.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QChar c = words.at(i);
        // A "%" as the last character has no digit after it and is copied as it is.
        if (c == QLatin1Char('%') && i + 1 < words.size()) {
            // digitValue gives -1 for a non-digit, so "%%" or "%s" falls through unchanged. Only
            // one digit is read: "%10" becomes argument 1 followed by "0".
            const int n = words.at(i + 1).digitValue();
            // "%0", or a marker beyond the argument count, is kept literally. For example, "%2"
            // with a single argument stays "%2". With "HTTP %2: %3" and arguments ["x", "503",
            // "busy"], the result is "HTTP 503: busy".
            if (n >= 1 && n <= arguments.size()) {
                text += arguments.at(n - 1);
                // Skips the digit that was just consumed, so it is not copied after the argument.
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

} // namespace

QString englishErrorText(Code code)
{
    switch (code) {
    // The whole text is the first argument, for an error whose words were composed elsewhere, so
    // nothing is looked up or added around them.
    case Code::reported: return QStringLiteral("%1");
    case Code::unreadableImage: return QStringLiteral("Could not read image");
    case Code::startupCancelled: return QStringLiteral("Startup cancelled");
    case Code::runtimeUnavailable: return QStringLiteral("Local model runtime unavailable");
    case Code::workerFailedToInitialize: return QStringLiteral("Worker failed to initialize");
    case Code::workerNotRunning: return QStringLiteral("Worker process not running");
    case Code::recognitionFailed: return QStringLiteral("Recognition failed");
    case Code::workerOutputClosed: return QStringLiteral("Worker stdout closed");
    case Code::workerExited: return QStringLiteral("Worker exited unexpectedly");
    case Code::visionChosen: return QStringLiteral("Tesseract was chosen for this session");
    case Code::noModelChosen: return QStringLiteral("No model is chosen for recognition");
    case Code::workerScriptMissing: return QStringLiteral("The worker script is missing");
    case Code::unpinnedCode:
        return QStringLiteral("%1 runs code from its repository and the manifest pins no reviewed commit of it");
    case Code::promptsUnreadable: return QStringLiteral("The task prompts cannot be read");
    case Code::promptsMissing: return QStringLiteral("The task prompts are missing");
    case Code::serverNeedsModel: return QStringLiteral("The server needs the name of a model");
    case Code::concurrencyOutOfRange: return QStringLiteral("The number of requests at once must be between 1 and %1");
    case Code::notWebAddress: return QStringLiteral("The server address is not an http or https address");
    case Code::addressExtras: return QStringLiteral("The server address may not carry a user, a query or a fragment");
    case Code::plainHttpElsewhere:
        return QStringLiteral("Plain http is allowed only for this computer and the local network; use https for %1");
    case Code::keyVariableUnset: return QStringLiteral("The environment variable %1 that holds the server's key is not set");
    case Code::keyNotStored: return QStringLiteral("The server's key is not in the secret store: %1");
    case Code::keyNotKept: return QStringLiteral("The key could not be kept in the secret store: %1");
    case Code::serverStopped: return QStringLiteral("Recognition on the server was stopped");
    case Code::pageTooLarge: return QStringLiteral("The page image is too large to send");
    // The arguments must come in pattern order: %1 the server address, %2 the seconds. filledIn
    // places them by number, not by position in the text.
    case Code::connectTimeout: return QStringLiteral("The server at %1 could not be reached within %2 s");
    case Code::readTimeout: return QStringLiteral("The server at %1 sent nothing for %2 s");
    case Code::answerTimeout: return QStringLiteral("The server at %1 did not send its whole answer within %2 s");
    case Code::answerTooLarge: return QStringLiteral("The server's answer is larger than %1 MB");
    case Code::connectionRefused: return QStringLiteral("The server at %1 refused the connection");
    case Code::hostNotFound: return QStringLiteral("The server %1 was not found");
    case Code::certificateRefused: return QStringLiteral("The certificate of the server at %1 was refused: %2");
    case Code::closedTwice: return QStringLiteral("The server at %1 closed the connection twice");
    case Code::answerBrokenOff: return QStringLiteral("The server at %1 closed the connection in the middle of its answer");
    case Code::unreachable: return QStringLiteral("The server at %1 could not be reached: %2");
    case Code::redirected: return QStringLiteral("The server at %1 redirected to %2; the redirect is not followed");
    case Code::busyTooLong: return QStringLiteral("The server at %1 is busy and asks to wait %2 s");
    case Code::stillBusy: return QStringLiteral("The server at %1 is still busy (HTTP %2)");
    case Code::keyRejected: return QStringLiteral("The server at %1 did not accept the key (HTTP %2)");
    case Code::httpStatus: return QStringLiteral("The server at %1 answered HTTP %2");
    case Code::httpStatusSaying: return QStringLiteral("The server at %1 answered HTTP %2: %3");
    case Code::answerNotJson: return QStringLiteral("The server's answer is not valid JSON");
    case Code::answerWithoutChoices: return QStringLiteral("The server's answer has no choices");
    case Code::answerWithoutText: return QStringLiteral("The server's answer has no text");
    }
    // A value outside the listed codes gets the same pass-through pattern as a reported error, so
    // its first argument still reaches the user.
    return QStringLiteral("%1");
}

QString errorTextIn(const QString& language, const engine::EngineError& error)
{
    // The pattern is localized first and filled second. Filling first would put argument values
    // such as addresses into the key, and the lookup would miss the table row.
    return filledIn(localizedIn(language, englishErrorText(error.code)), error.arguments);
}

QString errorText(const engine::EngineError& error)
{
    return filledIn(localized(englishErrorText(error.code)), error.arguments);
}

QString fallbackReasonText(const engine::EngineError& reason)
{
    // The worker's own words name the runtime; here the user learns what to install.
    if (reason.code == Code::runtimeUnavailable) return localized(QStringLiteral("uv, which runs the models, is not installed"));
    // Every other code keeps its own words in the interface language.
    return errorText(reason);
}

} // namespace quillon::app
