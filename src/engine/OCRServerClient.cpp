#include "engine/OCRServerClient.h"

#include "engine/ServerProtocol.h"
#include "platform/ImageDecoder.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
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

using Code = EngineError::Code;

constexpr int kManagerConnections = 6;
constexpr int kDroppedRetryDelayMs = 200;
constexpr int kBusyRetryDelayMs = 1000;
// A page larger than this is no scan or photo; it is refused rather than sent.
constexpr qint64 kMaxImageBytes = 50 * 1024 * 1024;
// What the network layer may hold of an answer this thread has not read yet.
constexpr qint64 kReadBufferBytes = 256 * 1024;

int limitFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct PageImage {
    QByteArray bytes;
    QByteArray mimeType;
};

bool turnedByItsFile(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.transformation() != QImageIOHandler::TransformationNone;
}

std::variant<PageImage, EngineError> readPageImage(const QString& path)
{
    // Only a regular file is sent: a FIFO or a device would hold the request for ever.
    QFile file(path);
    if (!platform::openRegularFile(file)) return EngineError{Code::unreadableImage};
    if (file.size() > kMaxImageBytes) return EngineError{Code::pageTooLarge};
    // The format shows in the first bytes; only a page sent as it is needs reading whole here.
    // A picture whose file turns it (a phone photo's EXIF tag) is sent upright instead: a
    // model reads the stored pixels.
    if (QByteArray mime = sniffedMimeType(file.peek(kSniffedBytes)); !mime.isEmpty() && !turnedByItsFile(path))
        return PageImage{file.readAll(), mime};
    const auto decoded = platform::decodeImageFile(path);
    if (!decoded) return EngineError{Code::unreadableImage};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!decoded->image.save(&buffer, "PNG")) return EngineError{Code::unreadableImage};
    return PageImage{std::move(png), "image/png"};
}

// Seconds as a message gives them: "10", "0.5".
QString secondsText(int milliseconds)
{
    return QStringLiteral("%1").arg(milliseconds / 1000.0);
}

QString megabytesText(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

ServerLimits ServerLimits::fromEnvironment()
{
    ServerLimits limits;
    limits.connectMs = limitFromEnvironment("QUILLON_SERVER_CONNECT_TIMEOUT_MS", limits.connectMs);
    limits.readMs = limitFromEnvironment("QUILLON_SERVER_READ_TIMEOUT_MS", limits.readMs);
    limits.totalMs = limitFromEnvironment("QUILLON_SERVER_TOTAL_TIMEOUT_MS", limits.totalMs);
    limits.maxRetryAfterMs = limitFromEnvironment("QUILLON_SERVER_MAX_RETRY_AFTER_MS", limits.maxRetryAfterMs);
    return limits;
}

// --- Exchanges

struct OCRServerClient::Exchange {
    bool isPage = false; // pages wait their turn; probes do not
    // The server failed this page in a way that is the server's, not the page's (no connection,
    // a time limit, a connection dropped): the pages waiting for it fail too.
    bool serverFailed = false;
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
    std::optional<EngineError> abortReason;
    QStringList sslErrors;
    QTimer connectTimer;
    QTimer readTimer;
    QTimer totalTimer;
    QTimer retryTimer;
    QElapsedTimer clock;
    QDeadlineTimer deadline; // the total limit, from the first sending on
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
    exchange->url = chatCompletionsURL(std::get<QUrl>(url));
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
    exchange->url = modelListURL(std::get<QUrl>(url));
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
    for (const auto& exchange : waiting) exchange->deliver(EngineError{Code::serverStopped}, 0);
    const auto running = m_running;
    for (const auto& exchange : running) finish(exchange, EngineError{Code::serverStopped});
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
    exchange->totalTimer.setSingleShot(true);
    exchange->retryTimer.setSingleShot(true);
    QObject::connect(&exchange->connectTimer, &QTimer::timeout, this, [this, weak] {
        const auto e = weak.lock();
        e->serverFailed = true;
        abortWith(e, {Code::connectTimeout, {e->host, secondsText(m_limits.connectMs)}});
    });
    QObject::connect(&exchange->readTimer, &QTimer::timeout, this, [this, weak] {
        const auto e = weak.lock();
        e->serverFailed = true;
        abortWith(e, {Code::readTimeout, {e->host, secondsText(m_limits.readMs)}});
    });
    QObject::connect(&exchange->totalTimer, &QTimer::timeout, this, [this, weak] {
        const auto e = weak.lock();
        e->serverFailed = true;
        abortWith(e, {Code::answerTimeout, {e->host, secondsText(m_limits.totalMs)}});
    });
    QObject::connect(&exchange->retryTimer, &QTimer::timeout, this, [this, weak] { send(weak.lock()); });
    exchange->clock.start();
    exchange->deadline.setRemainingTime(m_limits.totalMs);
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
    exchange->abortReason.reset();
    exchange->sslErrors.clear();

    const QNetworkRequest request = serverRequest(exchange->url, exchange->apiKey, !exchange->body.isEmpty());
    QNetworkReply* reply = exchange->manager->sendCustomRequest(request, exchange->verb, exchange->body);
    exchange->reply = reply;
    // Without a bound the network thread takes in whatever the server sends, as fast as it comes,
    // and while an answer keeps coming it does not turn to its events: an abort waits until the
    // server pauses, which a fast one never does. Bounded, the server is held back by the socket
    // until this thread reads. The bound reaches the network thread only once the request is there,
    // and a request with a body is handed over later, from this thread's event queue: so the bound
    // is set again from that queue, behind the hand-over and before any answer can arrive.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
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
            abortWith(exchange, {Code::answerTooLarge, {megabytesText(m_limits.maxReplyBytes)}});
    });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [exchange, this] { received(exchange); });
    QObject::connect(reply, &QNetworkReply::sslErrors, this, [exchange](const QList<QSslError>& errors) {
        // Never ignored: a certificate that does not verify ends the exchange.
        for (const QSslError& error : errors) exchange->sslErrors << error.errorString();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [exchange, this] { answered(exchange); });
    exchange->connectTimer.start(m_limits.connectMs);
    // A retry does not renew the limit: the page gets its answer within it, or fails.
    exchange->totalTimer.start(std::max<qint64>(0, exchange->deadline.remainingTime()));
}

void OCRServerClient::received(const std::shared_ptr<Exchange>& exchange)
{
    if (!exchange->reply) return;
    exchange->readTimer.start(m_limits.readMs);
    // Never more than one byte past the limit: that byte is enough to refuse the answer.
    exchange->answer += exchange->reply->read(m_limits.maxReplyBytes + 1 - exchange->answer.size());
    if (exchange->answer.size() > m_limits.maxReplyBytes)
        abortWith(exchange, {Code::answerTooLarge, {megabytesText(m_limits.maxReplyBytes)}});
}

void OCRServerClient::abortWith(const std::shared_ptr<Exchange>& exchange, EngineError reason)
{
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    exchange->totalTimer.stop();
    // Between two attempts there is no reply to abort: the exchange ends here.
    if (!exchange->reply) return finish(exchange, std::move(reason));
    exchange->abortReason = std::move(reason);
    exchange->reply->abort(); // finished() follows, which reports the reason
}

void OCRServerClient::answered(const std::shared_ptr<Exchange>& exchange)
{
    QNetworkReply* reply = exchange->reply;
    if (!reply) return;
    // The total limit keeps running while a retry waits; finish() stops it.
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    // An aborted reply is closed: there is nothing left to read.
    if (reply->isOpen()) exchange->answer += reply->read(m_limits.maxReplyBytes + 1 - exchange->answer.size());
    if (exchange->answer.size() > m_limits.maxReplyBytes && !exchange->abortReason)
        return finish(exchange, EngineError{Code::answerTooLarge, {megabytesText(m_limits.maxReplyBytes)}});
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

    if (exchange->abortReason) return finish(exchange, *exchange->abortReason);
    // An answer that states its length or comes in chunks and ends short was cut by a closed
    // connection, whether or not the network library noticed: when the close is seen before the
    // last bytes are read, it takes the answer for one that ends with the connection.
    const QVariant stated = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool chunked = reply->rawHeader("Transfer-Encoding").trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
    const bool cutShort = stated.isValid() ? exchange->answer.size() < stated.toLongLong()
                                           : chunked && answerBreaksOff(exchange->answer);
    const QNetworkReply::NetworkError transport =
        error == QNetworkReply::NoError && cutShort ? QNetworkReply::RemoteHostClosedError : error;
    if (isTransportError(transport)) {
        if (isDroppedConnection(transport) && mayRetry) return retryAfter(kDroppedRetryDelayMs);
        exchange->serverFailed = true;
        return finish(exchange, transportFailure(transport, host, reply->errorString(), exchange->sslErrors));
    }
    if (isBusyStatus(status)) {
        const auto asked = retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        const qint64 delay = asked.value_or(kBusyRetryDelayMs);
        if (mayRetry && delay <= m_limits.maxRetryAfterMs) return retryAfter(static_cast<int>(delay));
        return finish(exchange, busyFailure(host, status, delay, m_limits.maxRetryAfterMs));
    }
    const QUrl target = exchange->url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    if (auto failure = statusFailure(host, status, target.host(), exchange->answer)) return finish(exchange, *failure);
    // Reset in the middle of an answer of no stated length, the connection gives no error: the
    // answer, cut short, says it. Like any dropped connection, worth one more try.
    if (answerBreaksOff(exchange->answer)) {
        if (mayRetry) return retryAfter(kDroppedRetryDelayMs);
        exchange->serverFailed = true;
        return finish(exchange, EngineError{Code::answerBrokenOff, {host}});
    }
    finish(exchange, exchange->answer);
}

void OCRServerClient::finish(const std::shared_ptr<Exchange>& exchange, Delivery result)
{
    exchange->connectTimer.stop();
    exchange->readTimer.stop();
    exchange->totalTimer.stop();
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
    if (auto* error = std::get_if<EngineError>(&result)) *error = redacted(std::move(*error), exchange->apiKey);
    const double elapsedMs = exchange->clock.isValid() ? static_cast<double>(exchange->clock.elapsed()) : 0.0;
    exchange->body.clear();
    if (exchange->serverFailed) failWaitingFor(exchange->url, result);
    exchange->deliver(std::move(result), elapsedMs);
    pump();
}

// A server that cannot be reached now, that stalls or trickles, or that drops its connections,
// will do the same to the next page: rather than each waiting page spending the limits in turn (a
// long document taking hours), they get the fallback at once, with the same reason.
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
