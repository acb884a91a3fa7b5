#pragma once
// The task prompts shared with the recognition worker: one file beside the worker script, so a
// model asked through a server gets the same instructions as the same model run locally.

#include "engine/EngineError.h"
#include "output/OCRTask.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <variant>

namespace quillon::engine {

// Prompt sets by name; "default" serves every model, another set every model whose id contains
// its name ("paddleocr").
class TaskPrompts final {
public:
    // Nothing but a complete set for every task is accepted, as the worker does.
    static std::variant<TaskPrompts, EngineError> decode(const QByteArray& json);
    static std::variant<TaskPrompts, EngineError> load(const QString& path);
    // "ocr_prompts.json" in the resources' workers folder.
    static QString defaultPath();

    QString promptFor(const QString& modelName, OCRTask task) const;

private:
    QMap<QString, QMap<QString, QString>> m_sets;
};

} // namespace quillon::engine
