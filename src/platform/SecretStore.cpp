#include "platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("Quillon");

// The job is owned here, not deleted by itself, so it outlives the wait for its signal.
template <class Job>
std::unique_ptr<Job> makeJob(const QString& name)
{
    auto job = std::make_unique<Job>(kService);
    job->setAutoDelete(false);
    // A store that is missing must not make us write the secret into a plain file.
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

// The store's own texts are often just "Unknown error"; the kind of failure says more.
QString failureText(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::EntryNotFound: return QStringLiteral("no key is stored for this server");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return QStringLiteral("access was denied");
    case QKeychain::NoBackendAvailable: return QStringLiteral("no secret store is running");
    default: break;
    }
    const QString text = job.errorString();
    if (text.isEmpty() || text == QLatin1String("Unknown error")) return QStringLiteral("no secret store answered");
    return text;
}

} // namespace

QCoro::Task<SecretReading> readSecret(QString name)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(name);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) co_return SecretReading{std::nullopt, failureText(*job)};
    co_return SecretReading{job->textData(), {}};
}

QCoro::Task<std::optional<QString>> writeSecret(QString name, QString secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(name);
    job->setTextData(secret);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) co_return failureText(*job);
    co_return std::nullopt;
}

} // namespace quillon::platform
