#pragma once
// The bookkeeping of recognitions by run key: which are running, the message of each one's last
// failure and the time of each one's last success. The workspace keeps it; views read it.

#include "output/OCRTask.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <map>
#include <optional>
#include <set>

namespace quillon::app {

class RecognitionActivity : public QObject {
    Q_OBJECT
    // The same bookkeeping in the types Qt carries: run keys, and maps keyed by them.
    Q_PROPERTY(QStringList running READ runningKeys NOTIFY runningChanged)
    Q_PROPERTY(QVariantMap errors READ errorMap NOTIFY errorsChanged)
    Q_PROPERTY(QVariantMap timings READ timingMap NOTIFY timingsChanged)

public:
    explicit RecognitionActivity(QObject* parent = nullptr);

    // The run key of a capture and task: upper-case id, "/", the task's raw value.
    static QString runKey(const QUuid& id, OCRTask task);

    const std::set<QString>& running() const { return m_running; }
    const std::map<QString, QString>& errors() const { return m_errors; }
    // Elapsed milliseconds.
    const std::map<QString, double>& timings() const { return m_timings; }

    QStringList runningKeys() const;
    QVariantMap errorMap() const;
    QVariantMap timingMap() const;

    bool isRunning(const QString& key) const { return m_running.count(key) > 0; }
    std::optional<QString> error(const QString& key) const;
    std::optional<double> timing(const QString& key) const;
    // Whether the platform recognizer, not a model, gave the key's last result in this session
    // (told with the timing; results from earlier sessions do not say).
    bool readByPlatform(const QString& key) const { return m_readByPlatform.count(key) > 0; }

    // A run begins: the key is running and its earlier failure forgotten.
    void start(const QString& key);
    // A run ends, whatever became of its result.
    void finish(const QString& key);
    // A run failed, or was refused before it began: the message is kept and the run ends.
    void fail(const QString& key, const QString& message);
    // Forgets the key's last failure, so that it may be tried again.
    void clearError(const QString& key);
    // A run succeeded in `elapsedMs`; an earlier timing of the key is replaced.
    void setTiming(const QString& key, double elapsedMs, bool readByPlatform);

signals:
    void runningChanged();
    void errorsChanged();
    void timingsChanged();

private:
    std::set<QString> m_running;
    std::map<QString, QString> m_errors;
    std::map<QString, double> m_timings;
    std::set<QString> m_readByPlatform; // run keys whose last result the platform recognizer gave
};

} // namespace quillon::app
