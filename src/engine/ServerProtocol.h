#pragma once
// The OpenAI-compatible server protocol as plain functions: which addresses may be used, what a
// page request carries, and what a server's answer means. Nothing here talks to the network.

#include "engine/EngineError.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace quillon::engine {

// --- Addresses

// The address requests go to (without "/v1"), or why it may not be used: plain http only to this
// computer or the local network, https with a verified certificate everywhere else.
std::variant<QUrl, EngineError> checkedServerURL(const QString& baseURL);
// Loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7), link-local, or "localhost".
bool isLocalNetworkHost(const QString& host);
// "host:port" of the address, for messages and lists.
QString serverHostLabel(const QString& baseURL);
// The endpoints under a checked address.
QUrl chatCompletionsURL(const QUrl& server);
QUrl modelListURL(const QUrl& server);

// --- Requests

// A request to the server with its headers; the key, when there is one, as a bearer token.
QNetworkRequest serverRequest(const QUrl& url, const QString& apiKey, bool withJsonBody);
// The chat-completions request for one page.
QByteArray chatRequestBody(const QString& model, const QString& prompt, const QByteArray& image,
                           const QByteArray& mimeType);
// The media type of an image a server takes as it is (PNG, JPEG, GIF, WebP), from its first
// bytes; empty for anything else, which is sent as PNG.
QByteArray sniffedMimeType(const QByteArray& bytes);
// Every format a server may take as it is shows in this many first bytes.
inline constexpr qint64 kSniffedBytes = 12;

// --- Answers

// The first choice's message text, or what is wrong with the answer.
std::variant<QString, EngineError> chatReplyText(const QByteArray& body);
// A Retry-After header (seconds or an HTTP date) in milliseconds from now; nothing when unreadable.
std::optional<qint64> retryAfterMs(const QByteArray& header, const QDateTime& now);

// An answer that is not JSON only because it ends too soon: a connection closed in the middle of
// an answer of no stated length ends it as if it were whole.
bool answerBreaksOff(const QByteArray& body);

// The connection failed before any answer (not an HTTP status).
bool isTransportError(QNetworkReply::NetworkError error);
// The connection went away under the request: worth one more try.
bool isDroppedConnection(QNetworkReply::NetworkError error);
// Why a transport error ended the exchange. `detail` is the network's own reason, `sslErrors`
// the certificate's problems.
EngineError transportFailure(QNetworkReply::NetworkError error, const QString& host, const QString& detail,
                             const QStringList& sslErrors);

// 429 and 503: the server asks to wait and come again.
bool isBusyStatus(int status);
// Why a busy server's answer ends the exchange: it asks to wait longer than `maxWaitMs`, or it
// is busy still.
EngineError busyFailure(const QString& host, int status, qint64 askedWaitMs, qint64 maxWaitMs);
// Why an HTTP status that is neither success nor busy ends the exchange; none for success.
// `redirectHost` names where a redirect points, `body` may carry the server's explanation.
std::optional<EngineError> statusFailure(const QString& host, int status, const QString& redirectHost,
                                         const QByteArray& body);

// The text with every occurrence of the secret blotted out.
QString redacted(QString text, const QString& secret);

} // namespace quillon::engine
