#pragma once
// The recognition engine's one error: what went wrong as a code, with the texts that fill in its
// words (a host, a number, another program's own message). The application words it for the
// user in the interface language.

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace quillon::engine {

struct EngineError {
    enum class Code {
        // Another program's own message (the worker's, a child process's, the text
        // recognizer's), passed on as it is: one argument.
        reported,

        // Reading the page.
        unreadableImage,

        // The local worker.
        startupCancelled,
        runtimeUnavailable,
        workerFailedToInitialize,
        workerNotRunning,
        recognitionFailed,
        workerOutputClosed,
        workerExited,

        // Why the platform recognizer answers instead of a model.
        visionChosen,
        noModelChosen,
        workerScriptMissing,
        unpinnedCode, // the candidate's id

        // The prompts sent to model servers.
        promptsUnreadable,
        promptsMissing,

        // Naming a model server.
        serverNeedsModel,
        concurrencyOutOfRange, // the largest number allowed
        notWebAddress,
        addressExtras,
        plainHttpElsewhere, // the host
        keyVariableUnset,   // the variable's name
        keyNotStored,       // the secret store's reason
        keyNotKept,         // the secret store's reason

        // An exchange with a model server; the first argument is the server's host label.
        serverStopped,
        pageTooLarge,
        connectTimeout,   // host, seconds
        readTimeout,      // host, seconds
        answerTimeout,    // host, seconds: the whole answer took longer
        answerTooLarge,   // megabytes
        connectionRefused,
        hostNotFound,
        certificateRefused, // host, the certificate's problems
        closedTwice,
        answerBrokenOff,    // host: the connection closed in the middle of the answer
        unreachable,        // host, the network's reason
        redirected,         // host, the redirect's host
        busyTooLong,        // host, seconds asked for
        stillBusy,          // host, HTTP status
        keyRejected,        // host, HTTP status
        httpStatus,         // host, HTTP status
        httpStatusSaying,   // host, HTTP status, the server's own explanation
        answerNotJson,
        answerWithoutChoices,
        answerWithoutText,
    };

    Code code = Code::reported;
    QStringList arguments{};

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// The error with every occurrence of the secret blotted out of its arguments.
EngineError redacted(EngineError error, const QString& secret);

} // namespace quillon::engine

Q_DECLARE_METATYPE(quillon::engine::EngineError)
