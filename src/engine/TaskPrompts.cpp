/*
 * Loads the prompt sets that the recognition worker also reads, and picks a prompt per model and
 * task. decode accepts an object of named sets, each holding one string per task; keys starting
 * with "_" are skipped. A "default" set is required. promptFor uses the first other set whose name
 * occurs in the lowered model name, else "default".
 */
#include "engine/TaskPrompts.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillon::engine {

namespace {

// Only the first MiB is read, so a longer file is cut off and then fails to parse.
constexpr qint64 kMaxPromptFileBytes = 1024 * 1024;

QString rawTask(OCRTask task)
{
    const auto raw = rawValue(task);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

} // namespace

std::variant<TaskPrompts, EngineError> TaskPrompts::decode(const QByteArray& json)
{
    const EngineError unreadable{EngineError::Code::promptsUnreadable};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return unreadable;
    TaskPrompts prompts;
    const QJsonObject sets = document.object();
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        if (it.key().startsWith(QLatin1Char('_'))) continue; // remarks
        // A single malformed set, or a missing or non-string prompt for any task, rejects the
        // whole file.
        if (!it.value().isObject()) return unreadable;
        const QJsonObject set = it.value().toObject();
        QMap<QString, QString> byTask;
        for (OCRTask task : kAllTasks) {
            const QJsonValue prompt = set.value(rawTask(task));
            if (!prompt.isString()) return unreadable;
            byTask.insert(rawTask(task), prompt.toString());
        }
        prompts.m_sets.insert(it.key(), byTask);
    }
    if (!prompts.m_sets.contains(QStringLiteral("default"))) return unreadable;
    return prompts;
}

std::variant<TaskPrompts, EngineError> TaskPrompts::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return EngineError{EngineError::Code::promptsMissing};
    return decode(file.read(kMaxPromptFileBytes));
}

QString TaskPrompts::defaultPath()
{
    return platform::resourcesFolder() + QStringLiteral("/workers/ocr_prompts.json");
}

QString TaskPrompts::promptFor(const QString& modelName, OCRTask task) const
{
    const QString lowered = modelName.toLower();
    for (auto it = m_sets.begin(); it != m_sets.end(); ++it) {
        // QMap iterates in key order, so the alphabetically first matching set wins. Set names are
        // matched against the lowered model name, so a name with capitals never matches. For
        // example, "PaddleOCR-VL" lowers to contain "paddleocr".
        if (it.key() != QLatin1String("default") && lowered.contains(it.key())) return it.value().value(rawTask(task));
    }
    // An unknown model, or a matching set without that task, ends with the default set's prompt or
    // empty text.
    return m_sets.value(QStringLiteral("default")).value(rawTask(task));
}

} // namespace quillon::engine
