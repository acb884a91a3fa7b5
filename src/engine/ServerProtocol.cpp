/*
 * Pure helpers for talking to an OpenAI-compatible server; none of them touch the network. A base
 * address is checked and normalised once, and the endpoint URLs are built under it. Requests carry
 * a bearer key, and the chat body packs one page image as a base64 data URL ahead of the prompt.
 * The reply side turns a body, a Retry-After header, a transport error or an HTTP status into text
 * or an EngineError. Messages shown to the user can be passed through redacted so the key does not
 * appear in them.
 */
#include "engine/ServerProtocol.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quillon::engine {

namespace {

using Code = EngineError::Code;

// Sent as max_tokens in every chat request.
constexpr int kMaxTokens = 2048;
constexpr int kMaxServerMessageChars = 200;

// The server's own explanation in an error answer ({"error": {"message": ...}} or {"error": "..."}),
// shortened; the caller blots out the key.
QString serverMessage(const QByteArray& body)
{
    // A body that is not a JSON object parses to an empty object, so the message comes out empty.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QLatin1String("error"));
    // QJsonValue::toString(default) returns the default when "error" is not a string, so a
    // top-level "message" is the fallback.
    QString text = error.isObject() ? error.toObject().value(QLatin1String("message")).toString()
                                    : error.toString(object.value(QLatin1String("message")).toString());
    text = text.simplified();
    // Any text over 200 characters is cut to 200 and an ellipsis is appended.
    if (text.size() > kMaxServerMessageChars) text = text.left(kMaxServerMessageChars) + QStringLiteral("…");
    return text;
}

QUrl withPath(QUrl server, const QString& path)
{
    server.setPath(server.path() + path);
    return server;
}

} // namespace

// --- Addresses

bool isLocalNetworkHost(const QString& host)
{
    const QString lowered = host.toLower();
    if (lowered == QLatin1String("localhost") || lowered.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    // Only literal addresses are judged; a host name other than localhost counts as remote.
    if (!address.setAddress(host)) return false; // a name could resolve anywhere
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast()) return true;
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (!isIPv4) return false;
    return (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u);
}

std::variant<QUrl, EngineError> checkedServerURL(const QString& baseURL)
{
    // Strict mode makes a malformed address invalid instead of silently corrected.
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return EngineError{Code::notWebAddress};
    // Credentials, queries and fragments are refused because endpoint paths are appended to this
    // URL.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return EngineError{Code::addressExtras};
    if (scheme == QLatin1String("http") && !isLocalNetworkHost(url.host()))
        return EngineError{Code::plainHttpElsewhere, {url.host()}};
    // Requests add "/v1/...": an address given with "/v1" (the usual way of writing it) names the same server.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.endsWith(QLatin1String("/v1"))) path.chop(3);
    url.setPath(path);
    // The lowered scheme is written back, so the stored URL matches the scheme the checks above
    // compared.
    url.setScheme(scheme);
    return url;
}

QString serverHostLabel(const QString& baseURL)
{
    const QUrl url(baseURL.trimmed());
    return url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

QUrl chatCompletionsURL(const QUrl& server)
{
    return withPath(server, QStringLiteral("/v1/chat/completions"));
}

QUrl modelListURL(const QUrl& server)
{
    return withPath(server, QStringLiteral("/v1/models"));
}

// --- Requests

QNetworkRequest serverRequest(const QUrl& url, const QString& apiKey, bool withJsonBody)
{
    QNetworkRequest request(url);
    // Redirects are not followed. A 3xx comes back as a status, which statusFailure reports as
    // redirected, and the Authorization header is never sent on to the new host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Quillon"));
    request.setRawHeader("Accept", "application/json");
    if (withJsonBody) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    return request;
}

QByteArray chatRequestBody(const QString& model, const QString& prompt, const QByteArray& image,
                           const QByteArray& mimeType)
{
    // The MIME type is used as given. Choosing one for unrecognised bytes is left to the caller.
    const QString dataURL = QStringLiteral("data:") + QString::fromLatin1(mimeType) + QStringLiteral(";base64,")
                            + QString::fromLatin1(image.toBase64());
    // The image first, then the instruction, as the local worker puts them.
    const QJsonArray content{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), dataURL}}}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}},
    };
    // With temperature 0 the reply is as repeatable as the server allows, and Compact keeps
    // whitespace out of the large base64 body.
    const QJsonObject request{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}}},
        {QStringLiteral("max_tokens"), kMaxTokens},
        {QStringLiteral("temperature"), 0},
    };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QByteArray sniffedMimeType(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.startsWith("\xff\xd8\xff")) return "image/jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "image/gif";
    // WebP carries its tag at bytes 8 to 11, after "RIFF" and a four-byte size, so at least 12
    // bytes (kSniffedBytes) are needed.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "image/webp";
    return {};
}

// --- Answers

std::variant<QString, EngineError> chatReplyText(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return EngineError{Code::answerNotJson};
    const QJsonArray choices = document.object().value(QLatin1String("choices")).toArray();
    // Only the first choice is read; further choices are ignored.
    if (choices.isEmpty() || !choices.first().isObject()) return EngineError{Code::answerWithoutChoices};
    const QJsonValue content =
        choices.first().toObject().value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (content.isString()) return content.toString();
    // Some servers answer with a list of parts; the text parts make the answer.
    if (content.isArray()) {
        QString text;
        bool any = false;
        // Parts that are not objects become empty objects, whose type is not "text", so they are
        // skipped.
        for (const QJsonValue& part : content.toArray()) {
            const QJsonObject object = part.toObject();
            if (object.value(QLatin1String("type")).toString() != QLatin1String("text")) continue;
            text += object.value(QLatin1String("text")).toString();
            any = true;
        }
        // One text part is enough, even an empty one, to return text, possibly empty. An array
        // with no text part falls through to answerWithoutText.
        if (any) return text;
    }
    return EngineError{Code::answerWithoutText};
}

bool answerBreaksOff(const QByteArray& body)
{
    // An empty or whitespace-only body is not a cut answer, only an empty one.
    if (body.trimmed().isEmpty()) return false;
    QJsonParseError error{};
    QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) return false;
    // The reading ran into the end: every byte before it could begin a valid answer.
    if (error.offset >= body.size()) return true;
    // Or it stopped at a "\u" escape that the end cut short.
    constexpr qsizetype kEscapeBytes = 6;
    return error.error == QJsonParseError::IllegalEscapeSequence && body.size() - error.offset < kEscapeBytes;
}

std::optional<qint64> retryAfterMs(const QByteArray& header, const QDateTime& now)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty()) return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    // "120" gives 120000 ms. Values are capped at one day, 86400000 ms, and a negative count gives
    // nothing. A fractional value such as "1.5" fails this test and is then read as a date.
    if (isNumber) return seconds < 0 ? std::nullopt : std::optional<qint64>(std::min<qint64>(seconds, 86400) * 1000);
    // HTTP dates end in "GMT", which Qt's RFC 2822 reader knows only as an offset.
    QString date = QString::fromLatin1(value);
    // Only a trailing " GMT" is rewritten, to " +0000"; any other zone name is left to the parser.
    if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    // A date already past gives 0 rather than a negative wait.
    return std::max<qint64>(0, now.msecsTo(when));
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    // This relies on Qt's numbering of the error enum: connection and proxy errors sit below
    // ContentAccessDenied (201), and content, protocol and server errors sit above it.
    return error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied);
}

bool isDroppedConnection(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::TemporaryNetworkFailureError
           || error == QNetworkReply::ProxyConnectionClosedError;
}

EngineError transportFailure(QNetworkReply::NetworkError error, const QString& host, const QString& detail,
                             const QStringList& sslErrors)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return {Code::connectionRefused, {host}};
    case QNetworkReply::HostNotFoundError: return {Code::hostNotFound, {host}};
    case QNetworkReply::SslHandshakeFailedError:
        // The certificate's own problems, joined with "; ", are preferred; the network's detail
        // text is used only when none are listed.
        return {Code::certificateRefused, {host, sslErrors.isEmpty() ? detail : sslErrors.join(QStringLiteral("; "))}};
    default: break;
    }
    // Dropped connections become closedTwice. Any other error, a timeout for instance, becomes
    // unreachable with the detail text.
    if (isDroppedConnection(error)) return {Code::closedTwice, {host}};
    return {Code::unreachable, {host, detail}};
}

bool isBusyStatus(int status)
{
    return status == 429 || status == 503;
}

EngineError busyFailure(const QString& host, int status, qint64 askedWaitMs, qint64 maxWaitMs)
{
    // Seconds are truncated, so an asked 90500 ms wait reads "90".
    if (askedWaitMs > maxWaitMs) return {Code::busyTooLong, {host, QString::number(askedWaitMs / 1000)}};
    return {Code::stillBusy, {host, QString::number(status)}};
}

std::optional<EngineError> statusFailure(const QString& host, int status, const QString& redirectHost,
                                         const QByteArray& body)
{
    // The checks go in order: success, redirect, rejected key, then the server's own message if
    // the body has one. A 500 whose body is {"error":{"message":"model not loaded"}} gives
    // httpStatusSaying.
    if (status >= 200 && status < 300) return std::nullopt;
    if (status >= 300 && status < 400) return EngineError{Code::redirected, {host, redirectHost}};
    // The body is not read for 401 and 403.
    if (status == 401 || status == 403) return EngineError{Code::keyRejected, {host, QString::number(status)}};
    if (const QString message = serverMessage(body); !message.isEmpty())
        return EngineError{Code::httpStatusSaying, {host, QString::number(status), message}};
    return EngineError{Code::httpStatus, {host, QString::number(status)}};
}

QString redacted(QString text, const QString& secret)
{
    if (secret.isEmpty()) return text;
    // QString::replace with an empty pattern would insert the marker between every character, so
    // an empty secret returns the text unchanged.
    return text.replace(secret, QStringLiteral("[key]"));
}

} // namespace quillon::engine
