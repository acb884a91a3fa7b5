#pragma once
// Recognition on an OpenAI-compatible model server (vLLM, llama.cpp's server, Ollama, hosted
// services): the queue of exchanges, their time limits and their one retry. What the requests
// and answers hold is the protocol's (ServerProtocol.h).

#include "engine/EngineError.h"
#include "engine/SelfContainedOCRWorker.h"
#include "modelkit/ModelRegistry.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace quillon::engine {

// Limits of one exchange with a server; tests shorten them through the environment
// (QUILLON_SERVER_CONNECT_TIMEOUT_MS, QUILLON_SERVER_READ_TIMEOUT_MS, QUILLON_SERVER_TOTAL_TIMEOUT_MS,
// QUILLON_SERVER_MAX_RETRY_AFTER_MS).
struct ServerLimits {
    int connectMs = 10'000;      // until the request is on its way
    int readMs = 300'000;        // silence while the server thinks or sends; a long page takes a while
    // One request from its first sending to the last byte of its answer, its retry included: a
    // server that sends a byte now and then never trips the silence limit, but does not hold a
    // page forever either.
    int totalMs = 600'000;
    int maxRetryAfterMs = 30'000; // the longest wait a busy server may ask for before the one retry
    qint64 maxReplyBytes = 8 * 1024 * 1024; // an answer of 2048 tokens is a few kilobytes

    static ServerLimits fromEnvironment();
};

// One page for a server.
struct ServerPage {
    Tarnwick::ServerEndpoint endpoint;
    QString apiKey;
    QString imagePath;
    QString prompt;
};

// Runs requests against servers on the thread it lives on (the user-interface thread), without
// blocking it. Pages wait in call order and up to their endpoint's concurrency run at once.
class OCRServerClient final : public QObject {
    Q_OBJECT
public:
    explicit OCRServerClient(ServerLimits limits = ServerLimits::fromEnvironment(), QObject* parent = nullptr);
    // Every exchange still open fails.
    ~OCRServerClient() override;

    QFuture<WorkerReplyOutcome> recognize(ServerPage page);
    // GET /v1/models, past the queue of pages: nothing when the server answers, else why not.
    QFuture<std::optional<EngineError>> probe(Tarnwick::ServerEndpoint endpoint, QString apiKey);
    // Ends every exchange, running or waiting, with a failure.
    void cancelAll();

private:
    struct Exchange;
    using Delivery = std::variant<QByteArray, EngineError>;

    void enqueue(std::shared_ptr<Exchange> exchange);
    void pump();
    void start(const std::shared_ptr<Exchange>& exchange);
    void send(const std::shared_ptr<Exchange>& exchange);
    void received(const std::shared_ptr<Exchange>& exchange);
    void answered(const std::shared_ptr<Exchange>& exchange);
    void abortWith(const std::shared_ptr<Exchange>& exchange, EngineError reason);
    void finish(const std::shared_ptr<Exchange>& exchange, Delivery result);
    void failWaitingFor(const QUrl& url, const Delivery& reason);
    QNetworkAccessManager* managerForNextRequest();

    ServerLimits m_limits;
    std::deque<std::shared_ptr<Exchange>> m_waiting;
    std::list<std::shared_ptr<Exchange>> m_running;
    int m_runningPages = 0;
    // Qt opens at most six HTTP/1.1 connections to a host per manager; more managers let a
    // server that batches more than six pages get them all at once.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_managers;
};

} // namespace quillon::engine
