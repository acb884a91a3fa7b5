#pragma once
// Model registries for tests: a manifest with an OCR slot is written where the registry reads
// it, so the registry under test goes through its real reading.

#include "modelkit/ModelRegistry.h"

#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillon::testmodels {

// A local candidate with plain descriptive fields: its name is the last part of the id.
inline Tarnwick::ModelCandidate localCandidate(const QString& id, double sizeGB = 1,
                                               const QString& runtime = QStringLiteral("transformers"))
{
    return {id, id.section(QLatin1Char('/'), -1), QStringLiteral("Apache-2.0"), sizeGB, runtime, QStringLiteral("test")};
}

// A manifest whose OCR slot offers the candidates with `activeID` active.
inline Tarnwick::RegistryManifest ocrManifest(const QList<Tarnwick::ModelCandidate>& candidates, const QString& activeID)
{
    Tarnwick::RegistryManifest manifest;
    manifest.slotConfigs.insert(QStringLiteral("ocr"),
                                Tarnwick::SlotConfig{activeID, QStringLiteral("ocr_worker.py"), candidates});
    return manifest;
}

// A registry reading its manifest from `path`, where `manifest` is written first when given
// (without one the file stays as it is: a path with no file makes a registry without slots).
inline std::unique_ptr<Tarnwick::ModelRegistry> manifestRegistry(const QString& path,
                                                                 const std::optional<Tarnwick::RegistryManifest>& manifest)
{
    if (manifest) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(Tarnwick::encodeManifest(*manifest));
    }
    return std::make_unique<Tarnwick::ModelRegistry>(path);
}

} // namespace quillon::testmodels
