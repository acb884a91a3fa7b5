#include "engine/OCRServerClient.h"

#include "platform/ImageDecoder.h"
#include "platform/SecretStore.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSslError>
#include <QTimer>

#include <algorithm>

namespace quillon::engine {

namespace {

constexpr int kManagerConnections = 6;
constexpr int kMaxTokens = 2048;
constexpr int kDroppedRetryDelayMs = 200;
constexpr int kBusyRetryDelayMs = 1000;
// A page larger than this is no scan or photo; it is refused rather than sent.
constexpr qint64 kMaxImageBytes = 50 * 1024 * 1024;
constexpr int kMaxServerMessageChars = 200;

int limitFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

EngineError failure(const QString& text)
{
    return EngineError{text};
}

// Every format a server may take as it is shows in this many first bytes.
constexpr qint64 kSniffedBytes = 12;

// Formats a server may take as they are; anything else is sent as PNG.
QByteArray sniffedMimeType(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.startsWith("\xff\xd8\xff")) return "image/jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "image/gif";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "image/webp";
    return {};
}

struct PageImage {
    QByteArray bytes;
    QByteArray mimeType;
};

std::variant<PageImage, EngineError> readPageImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failure(QStringLiteral("Could not read image"));
    if (file.size() > kMaxImageBytes) return failure(QStringLiteral("The page image is too large to send"));
    // The format shows in the first bytes; only a page sent as it is needs reading whole here.
    if (QByteArray mime = sniffedMimeType(file.peek(kSniffedBytes)); !mime.isEmpty())
        return PageImage{file.readAll(), mime};
    const auto decoded = platform::decodeImageFile(path);
    if (!decoded) return failure(QStringLiteral("Could not read image"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!decoded->image.save(&buffer, "PNG")) return failure(QStringLiteral("Could not read image"));
    return PageImage{std::move(png), "image/png"};
}

// The server's own explanation in an error answer ({"error": {"message": ...}} or {"error": "..."}),
// shortened; the caller blots out the key.
QString serverMessage(const QByteArray& body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QLatin1String("error"));
    QString text = error.isObject() ? error.toObject().value(QLatin1String("message")).toString()
                                    : error.toString(object.value(QLatin1String("message")).toString());
    text = text.simplified();
    if (text.size() > kMaxServerMessageChars) text = text.left(kMaxServerMessageChars) + QStringLiteral("…");
    return text;
}

bool isDroppedConnection(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::TemporaryNetworkFailureError
           || error == QNetworkReply::ProxyConnectionClosedError;
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied);
}

} // namespace

// --- Limits and addresses

ServerLimits ServerLimits::fromEnvironment()
{
    ServerLimits limits;
    limits.connectMs = limitFromEnvironment("QUILLON_SERVER_CONNECT_TIMEOUT_MS", limits.connectMs);
    limits.readMs = limitFromEnvironment("QUILLON_SERVER_READ_TIMEOUT_MS", limits.readMs);
    limits.maxRetryAfterMs = limitFromEnvironment("QUILLON_SERVER_MAX_RETRY_AFTER_MS", limits.maxRetryAfterMs);
    return limits;
}

bool isLocalNetworkHost(const QString& host)
{
    const QString lowered = host.toLower();
    if (lowered == QLatin1String("localhost") || lowered.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    if (!address.setAddress(host)) return false; // a name could resolve anywhere
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast()) return true;
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (!isIPv4) return false;
    return (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u);
}

std::variant<QUrl, EngineError> checkedServerURL(const QString& baseURL)
{
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return failure(QStringLiteral("The server address is not an http or https address"));
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return failure(QStringLiteral("The server address may not carry a user, a query or a fragment"));
    if (scheme == QLatin1String("http") && !isLocalNetworkHost(url.host()))
        return failure(QStringLiteral("Plain http is allowed only for this computer and the local network; use "
                                      "https for %1")
                           .arg(url.host()));
    // Requests add "/v1/...": an address given with "/v1" (the usual way of writing it) names the same server.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.endsWith(QLatin1String("/v1"))) path.chop(3);
    url.setPath(path);
    url.setScheme(scheme);
    return url;
}

QString serverHostLabel(const QString& baseURL)
{
    const QUrl url(baseURL.trimmed());
    return url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

// --- Messages

QByteArray chatRequestBody(const QString& model, const QString& prompt, const QByteArray& image,
                           const QByteArray& mimeType)
{
    const QString dataURL = QStringLiteral("data:") + QString::fromLatin1(mimeType) + QStringLiteral(";base64,")
                            + QString::fromLatin1(image.toBase64());
    // The image first, then the instruction, as the local worker puts them.
    const QJsonArray content{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), dataURL}}}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}},
    };
    const QJsonObject request{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}}},
        {QStringLiteral("max_tokens"), kMaxTokens},
        {QStringLiteral("temperature"), 0},
    };
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

std::variant<QString, EngineError> chatReplyText(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return failure(QStringLiteral("The server's answer is not valid JSON"));
    const QJsonArray choices = document.object().value(QLatin1String("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return failure(QStringLiteral("The server's answer has no choices"));
    const QJsonValue content =
        choices.first().toObject().value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (content.isString()) return content.toString();
    // Some servers answer with a list of parts; the text parts make the answer.
    if (content.isArray()) {
        QString text;
        bool any = false;
        for (const QJsonValue& part : content.toArray()) {
            const QJsonObject object = part.toObject();
            if (object.value(QLatin1String("type")).toString() != QLatin1String("text")) continue;
            text += object.value(QLatin1String("text")).toString();
            any = true;
        }
        if (any) return text;
    }
    return failure(QStringLiteral("The server's answer has no text"));
}

std::optional<qint64> retryAfterMs(const QByteArray& header, const QDateTime& now)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty()) return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber) return seconds < 0 ? std::nullopt : std::optional<qint64>(std::min<qint64>(seconds, 86400) * 1000);
    // HTTP dates end in "GMT", which Qt's RFC 2822 reader knows only as an offset.
    QString date = QString::fromLatin1(value);
    if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    return std::max<qint64>(0, now.msecsTo(when));
}

QString redacted(QString text, const QString& secret)
{
    if (secret.isEmpty()) return text;
    return text.replace(secret, QStringLiteral("[key]"));
}

QCoro::Task<std::variant<QString, EngineError>> serverAPIKey(Tarnwick::ModelCandidate candidate)
{
    if (!candidate.server) co_return QString();
    const Tarnwick::ServerEndpoint& endpoint = *candidate.server;
    if (!endpoint.apiKeyEnv.isEmpty()) {
        const QString key = qEnvironmentVariable(endpoint.apiKeyEnv.toLocal8Bit().constData());
        if (key.isEmpty())
            co_return failure(QStringLiteral("The environment variable %1 that holds the server's key is not set")
                                  .arg(endpoint.apiKeyEnv));
        co_return key.trimmed();
    }
    if (!endpoint.apiKeyInSecretStore) co_return QString();
    const platform::SecretReading reading = co_await platform::readSecret(candidate.id);
    if (!reading.secret || reading.secret->isEmpty())
        co_return failure(QStringLiteral("The server's key is not in the secret store: %1").arg(reading.error));
    co_return reading.secret->trimmed();
}

// --- Exchanges

struct OCRServerClient::Exchange {
    bool isPage = false; // pages wait their turn; probes do not
    bool unreachable = false; // no connection could be made: the pages waiting for it fail too
    int concurrency = 1;
    QByteArray verb;
    QUrl url;
    QString host;
    QString apiKey;
    QString imagePath; // read when the page's turn comes, so waiting pages hold no image
    QString model;
    QString prompt;
    QByteArray body;

    int attempts = 0;
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray answer;
    QString abortReason;
    QStringList sslErrors;
    QTimer connectTimer;
    QTimer readTimer;
    QTimer retryTimer;
    QElapsedTimer clock;
    std::function<void(Delivery, double elapsedMs)> deliver;
};

OCRServerClient::OCRServerClient(ServerLimits limits, QObject* parent) : QObject(parent), m_limits(limits) {}

OCRServerClient::~OCRServerClient()
{
    cancelAll();
}

QFuture<WorkerReplyOutcome> OCRServerClient::recognize(ServerPage page)
{
    auto promise = std::make_shared<QPromise<WorkerReplyOutcome>>();
    QFuture<WorkerReplyOutcome> future = promise->future();
    promise->start();
    auto resolve = [promise](WorkerReplyOutcome outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    const auto url = checkedServerURL(page.endpoint.baseURL);
    if (const auto* refused = std::get_if<EngineError>(&url)) {
        resolve(*refused);
        return future;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->isPage = true;
    exchange->concurrency = std::clamp(page.endpoint.concurrency, 1, Tarnwick::ServerEndpoint::kMaxConcurrency);
    exchange->verb = "POST";
    QUrl endpoint = std::get<QUrl>(url);
    endpoint.setPath(endpoint.path() + QStringLiteral("/v1/chat/completions"));
    exchange->url = endpoint;
    exchange->host = serverHostLabel(page.endpoint.baseURL);
    exchange->apiKey = page.apiKey;
    exchange->imagePath = page.imagePath;
    exchange->model = page.endpoint.model;
    exchange->prompt = page.prompt;
    exchange->deliver = [resolve](Delivery result, double elapsedMs) {
        if (const auto* error = std::get_if<EngineError>(&result)) return resolve(*error);
        const auto text = chatReplyText(std::get<QByteArray>(result));
        if (const auto* error = std::get_if<EngineError>(&text)) return resolve(*error);
        resolve(WorkerReply{std::get<QString>(text), elapsedMs});
    };
    enqueue(std::move(exchange));
    return future;
}

QFuture<std::optional<EngineError>> OCRServerClient::probe(Tarnwick::ServerEndpoint endpoint, QString apiKey)
{
    auto promise = std::make_shared<QPromise<std::optional<EngineError>>>();
    QFuture<std::optional<EngineError>> future = promise->future();
    promise->start();
    auto resolve = [promise](std::optional<EngineError> outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    const auto url = checkedServerURL(endpoint.baseURL);
    if (const auto* refused = std::get_if<EngineError>(&url)) {
        resolve(*refused);
        return future;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->verb = "GET";
    QUrl models = std::get<QUrl>(url);
    models.setPath(models.path() + QStringLiteral("/v1/models"));
    exchange->url = models;
    exchange->host = serverHostLabel(endpoint.baseURL);
    exchange->apiKey = apiKey;
    exchange->deliver = [resolve](Delivery result, double) {
        if (const auto* error = std::get_if<EngineError>(&result)) return resolve(*error);
        resolve(std::nullopt);
    };
    enqueue(std::move(exchange));
    return future;
}

void OCRServerClient::cancelAll()
{
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& exchange : waiting) exchange->deliver(failure(kStoppedMessage), 0);
    const auto running = m_running;
    for (const auto& exchange : running) finish(exchange, failure(kStoppedMessage));
}

void OCRServerClient::enqueue(std::shared_ptr<Exchange> exchange)
{
    if (!exchange->isPage) {
        m_running.push_back(exchange);
        start(exchange);
        return;
    }
    m_waiting.push_back(std::move(exchange));
    pump();
}

void OCRServerClient::pump()
{
    while (!m_waiting.empty() && m_runningPages < m_waiting.front()->concurrency) {
        std::shared_ptr<Exchange> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_runningPages;
        m_running.push_back(next);
        start(next);
    }
}

void OCRServerClient::start(const std::shared_ptr<Exchange>& exchange)
{
    if (exchange->isPage) {
        const auto image = readPageImage(exchange->imagePath);
        if (const auto* error = std::get_if<EngineError>(&image)) return finish(exchange, *error);
        const PageImage& page = std::get<PageImage>(image);
        exchange->body = chatRequestBody(exchange->model, exchange->prompt, page.bytes, page.mimeType);
    }
    exchange->manager = managerForNextRequest();
    // The timers belong to the exchange, so whenever one fires the exchange is still there.
    const std::weak_ptr<Exchange> weak = exchange;
    exchange->connectTimer.setSingleShot(true);
    exchange->readTimer.setSingleShot(true);
    exchange->retryTimer.setSingleShot(true);
    QObject::connect(&exchange->connectTimer, &QTimer::timeout, this, [this, weak] {
        const auto e = weak.lock();
        e->unreachable = true;
        abortWith(e, QStringLiteral("The server at %1 could not be reached within %2 s")
                         .arg(e->host)
                         .arg(m_limits.connectMs / 1000.0));
    });
    QObject::connect(&exchange->readTimer, &QTimer::timeout, this, [this, weak] {
        const auto e = weak.lock();
        abortWith(e, QStringLiteral("The server at %1 sent nothing for %2 s").arg(e->host).arg(m_limits.readMs / 1000.0));
    });
    QObject::connect(&exchange->retryTimer, &QTimer::timeout, this, [this, weak] { send(weak.lock()); });
    exchange->clock.start();
    send(exchange);
}

QNetworkAccessManager* OCRServerClient::managerForNextRequest()
{
    QNetworkAccessManager* least = nullptr;
    qsizetype leastCount = 0;
    for (const auto& manager : m_managers) {
        const qsizetype count = std::count_if(m_running.begin(), m_running.end(),
                                              [&](const auto& e) { return e->manager == manager.get(); });
        if (!least || count < leastCount) {
            least = manager.get();
            leastCount = count;
        }
    }
    if (least && leastCount < kManagerConnections) return least;
    auto manager = std::make_unique<QNetworkAccessManager>();
    // A redirect is never followed: the key would go along to wherever it points.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_managers.push_back(std::move(manager));
    return m_managers.back().get();
}

void OCRServerClient::send(const std::shared_ptr<Exchange>& exchange)
{
    ++exchange->attempts;
    exchange->answer.clear();
    exchange->abortReason.clear();
    exchange->sslErrors.clear();

    QNetworkRequest request(exchange->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Quillon"));
    request.setRawHeader("Accept", "application/json");
    if (!exchange->body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!exchange->apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + exchange->apiKey.toUtf8());

    QNetworkReply* reply = exchange->manager->sendCustomRequest(request, exchange->verb, exchange->body);
    exchange->reply = reply;
    // The lambdas hold the exchange; they go when the reply does.
    QObject::connect(reply, &QNetworkReply::requestSent, this, [exchange, this] {
        exchange->connectTimer.stop();
        exchange->readTimer.start(m_limits.readMs);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, this, [exchange, this] {
        if (!exchange->connectTimer.isActive()) exchange->readTimer.start(m_limits.readMs);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [exchange, this] {
        exchange->connectTimer.stop();
        exchange->readTimer.start(m_limits.readMs);
        const QVariant length = exchange->reply ? exchange->reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && length.toLongLong() > m_limits.maxReplyBytes)
            abortWith(exchange, QStringLiteral("The server's answer is larger than %1 MB")
                                    .arg(m_limits.maxReplyBytes / (1024 * 1024)));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [exchange, this] { received(exchange); });
    QObject::connect(reply, &QNetworkReply::sslErrors, this, [exchange](const QList<QSslError>& errors) {
        // Never ignored: a certificate that does not verify ends the exchange.
        for (const QSslError& error : errors) exchange->sslErrors << error.errorString();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [exchange, this] { answered(exchange); });
    exchange->connectTimer.start(m_limits.connectMs);
}

void OCRServerClient::received(const std::shared_ptr<Exchange>& exchange)
{
    if (!exchange->reply) return;
    exchange->readTimer.start(m_limits.readMs);
    exchange->answer += exchange->reply->readAll();
    if (exchange->answer.size() > m_limits.maxReplyBytes)
        abortWith(exchange,
                  QStringLiteral("The server's answer is larger than %1 MB").arg(m_limits.maxReplyBytes / (1024 * 1024)));
}

void OCRServerClient::abortWith(const std::shared_ptr<Exchange>& exchange, const QString& reason)
{
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    if (!exchange->reply) return;
    exchange->abortReason = reason;
    exchange->reply->abort(); // finished() follows, which reports the reason
}

void OCRServerClient::answered(const std::shared_ptr<Exchange>& exchange)
{
    QNetworkReply* reply = exchange->reply;
    if (!reply) return;
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    exchange->answer += reply->readAll();
    const QString& host = exchange->host;
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool mayRetry = exchange->attempts < 2;

    auto retryAfter = [&](int delayMs) {
        reply->disconnect(this);
        reply->deleteLater();
        exchange->reply = nullptr;
        exchange->retryTimer.start(delayMs);
    };

    if (!exchange->abortReason.isEmpty()) return finish(exchange, failure(exchange->abortReason));
    if (isTransportError(error)) {
        if (isDroppedConnection(error) && mayRetry) return retryAfter(kDroppedRetryDelayMs);
        QString text;
        exchange->unreachable = error == QNetworkReply::ConnectionRefusedError
                                || error == QNetworkReply::HostNotFoundError
                                || error == QNetworkReply::SslHandshakeFailedError;
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            text = QStringLiteral("The server at %1 refused the connection").arg(host);
            break;
        case QNetworkReply::HostNotFoundError:
            text = QStringLiteral("The server %1 was not found").arg(host);
            break;
        case QNetworkReply::SslHandshakeFailedError:
            text = QStringLiteral("The certificate of the server at %1 was refused: %2")
                       .arg(host, exchange->sslErrors.isEmpty() ? reply->errorString()
                                                                : exchange->sslErrors.join(QStringLiteral("; ")));
            break;
        default:
            text = isDroppedConnection(error)
                ? QStringLiteral("The server at %1 closed the connection twice").arg(host)
                : QStringLiteral("The server at %1 could not be reached: %2").arg(host, reply->errorString());
        }
        return finish(exchange, failure(redacted(text, exchange->apiKey)));
    }
    if (status >= 300 && status < 400) {
        const QUrl target = exchange->url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
        return finish(exchange, failure(QStringLiteral("The server at %1 redirected to %2; the redirect is not followed")
                                            .arg(host, redacted(target.host(), exchange->apiKey))));
    }
    if (status == 429 || status == 503) {
        const auto asked = retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        const qint64 delay = asked.value_or(kBusyRetryDelayMs);
        if (mayRetry && delay <= m_limits.maxRetryAfterMs) return retryAfter(static_cast<int>(delay));
        const QString text = delay > m_limits.maxRetryAfterMs
            ? QStringLiteral("The server at %1 is busy and asks to wait %2 s").arg(host).arg(delay / 1000)
            : QStringLiteral("The server at %1 is still busy (HTTP %2)").arg(host).arg(status);
        return finish(exchange, failure(text));
    }
    if (status == 401 || status == 403)
        return finish(exchange, failure(QStringLiteral("The server at %1 did not accept the key (HTTP %2)").arg(host).arg(status)));
    if (status < 200 || status >= 300) {
        QString text = QStringLiteral("The server at %1 answered HTTP %2").arg(host).arg(status);
        if (const QString message = serverMessage(exchange->answer); !message.isEmpty()) text += QStringLiteral(": ") + message;
        return finish(exchange, failure(redacted(text, exchange->apiKey)));
    }
    finish(exchange, exchange->answer);
}

void OCRServerClient::finish(const std::shared_ptr<Exchange>& exchange, Delivery result)
{
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    exchange->retryTimer.stop();
    if (QNetworkReply* reply = exchange->reply) {
        reply->disconnect(this);
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
        exchange->reply = nullptr;
    }
    const auto it = std::find(m_running.begin(), m_running.end(), exchange);
    if (it == m_running.end()) return; // already finished
    m_running.erase(it);
    if (exchange->isPage) --m_runningPages;
    if (auto* error = std::get_if<EngineError>(&result)) error->message = redacted(error->message, exchange->apiKey);
    const double elapsedMs = exchange->clock.isValid() ? static_cast<double>(exchange->clock.elapsed()) : 0.0;
    exchange->body.clear();
    if (exchange->unreachable) failWaitingFor(exchange->url, result);
    exchange->deliver(std::move(result), elapsedMs);
    pump();
}

// A server that cannot be reached now will not be reached by the next page either: rather than
// each waiting page spending the connect limit in turn, they get the fallback at once.
void OCRServerClient::failWaitingFor(const QUrl& url, const Delivery& reason)
{
    const QUrl server = url.adjusted(QUrl::RemovePath);
    std::deque<std::shared_ptr<Exchange>> failed;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if ((*it)->url.adjusted(QUrl::RemovePath) == server) {
            failed.push_back(std::move(*it));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& exchange : failed) exchange->deliver(reason, 0);
}

} // namespace quillon::engine
