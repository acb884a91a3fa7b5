/*
 * Tracks recognition runs by run key in three containers: running keys, last failure messages and
 * last timings. Each mutator emits only the signal of the container it touched. fail stores the
 * message, then ends the run through finish. The map and list getters copy the std containers into
 * Qt types for the properties.
 */
#include "app/RecognitionActivity.h"

#include "app/Capture.h"

namespace quillon::app {

RecognitionActivity::RecognitionActivity(QObject* parent)
    : QObject(parent)
{
}

QString RecognitionActivity::runKey(const QUuid& id, OCRTask task)
{
    // The slash-joined key gives one capture a separate entry for each task.
    return idText(id) + QLatin1Char('/') + QString::fromLatin1(rawValue(task));
}

QStringList RecognitionActivity::runningKeys() const
{
    QStringList keys;
    for (const QString& key : m_running) keys << key;
    return keys;
}

QVariantMap RecognitionActivity::errorMap() const
{
    QVariantMap map;
    for (const auto& [key, message] : m_errors) map.insert(key, message);
    return map;
}

QVariantMap RecognitionActivity::timingMap() const
{
    QVariantMap map;
    for (const auto& [key, elapsedMs] : m_timings) map.insert(key, elapsedMs);
    return map;
}

std::optional<QString> RecognitionActivity::error(const QString& key) const
{
    auto it = m_errors.find(key);
    if (it == m_errors.end()) return std::nullopt;
    return it->second;
}

std::optional<double> RecognitionActivity::timing(const QString& key) const
{
    auto it = m_timings.find(key);
    if (it == m_timings.end()) return std::nullopt;
    return it->second;
}

void RecognitionActivity::start(const QString& key)
{
    // Signals only when the key was not already running, but the earlier error is cleared even on
    // a repeated start.
    if (m_running.insert(key).second) emit runningChanged();
    clearError(key);
}

void RecognitionActivity::finish(const QString& key)
{
    if (m_running.erase(key)) emit runningChanged();
}

void RecognitionActivity::fail(const QString& key, const QString& message)
{
    // Stored before finish, so a listener to runningChanged already finds the error.
    m_errors[key] = message;
    emit errorsChanged();
    finish(key);
}

void RecognitionActivity::clearError(const QString& key)
{
    // erase returns the count removed, so an absent key emits nothing.
    if (m_errors.erase(key)) emit errorsChanged();
}

void RecognitionActivity::setTiming(const QString& key, double elapsedMs, bool readByPlatform)
{
    // timingsChanged fires on every call, even with an unchanged value; the platform flag has no
    // signal of its own.
    m_timings[key] = elapsedMs;
    if (readByPlatform)
        m_readByPlatform.insert(key);
    else
        m_readByPlatform.erase(key);
    emit timingsChanged();
}

} // namespace quillon::app
