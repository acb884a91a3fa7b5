// `quillon engine` explains what recognition would use, from real files in a temporary home.
#include "app/Commands.h"

#include "StandInWorld.h"
#include "engine/OCREngine.h"
#include "modelkit/ModelRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using quillon::engine::OCREngine;

namespace {

// Runs the command with standard output sent to a file, and returns what it printed.
QString runCommand(const QStringList& args, int* status)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // Flushing before the swap sends anything already buffered to the real standard output, not
    // into the capture file.
    std::fflush(stdout);
    // A duplicate of the original descriptor is kept so standard output can be put back after the
    // command returns.
    const int saved = ::dup(STDOUT_FILENO);
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    ::dup2(::fileno(file), STDOUT_FILENO);
    *status = quillon::app::runEngineCommand(args);
    // The command's buffered output must reach the file before the descriptor is swapped back;
    // without this flush it would appear on the terminal, or never be written, and the test would
    // read an empty file.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The file is closed only after standard output points back at the saved descriptor, so
    // nothing writes to a closed descriptor.
    std::fclose(file);
    // The temporary folder still exists here; it is removed only when the function returns, after
    // the text has been read into the returned string.
    QFile result(path);
    result.open(QIODevice::ReadOnly);
    return QString::fromUtf8(result.readAll());
}

// The pinned revision is written out in full, because the output lines are compared with it
// literally.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Returns an empty manifest when the built-in file cannot be opened or does not decode, so the
// test then fails on an empty candidate list rather than crashing.
Tarnwick::RegistryManifest shippedManifest()
{
    QFile builtIn(Tarnwick::ModelRegistry::builtInManifestPath());
    if (!builtIn.open(QIODevice::ReadOnly)) return {};
    return Tarnwick::decodeManifest(builtIn.readAll()).value_or(Tarnwick::RegistryManifest{});
}

} // namespace

// Only the candidate with the id PaddlePaddle/PaddleOCR-VL may run code from its repository; every
// other shipped OCR candidate must have trustRemoteCode false.
TEST(EngineCommand, TheShippedManifestRunsRepositoryCodeOnlyWhereItMust)
{
    // value() on a missing slot key gives a default slot with no candidates, which the assertion
    // below reports.
    const auto slot = shippedManifest().slotConfigs.value(QStringLiteral("ocr"));
    ASSERT_FALSE(slot.candidates.isEmpty());
    for (const Tarnwick::ModelCandidate& candidate : slot.candidates) {
        SCOPED_TRACE(candidate.id.toStdString());
        // PaddleOCR-VL stays unpinned until someone reviews its code at one commit.
        const bool paddle = candidate.id == QStringLiteral("PaddlePaddle/PaddleOCR-VL");
        EXPECT_EQ(candidate.trustRemoteCode, paddle);
    }
}

// The test writes a user override with five candidates, prepares a model cache, runs the command
// with no arguments and checks each explanatory line. It then checks each user choice in turn, the
// case without uv, and a bad argument.
TEST(EngineCommand, ExplainsCandidatesUVScriptLanguagesAndTheFallbackReason)
{
    StandInWorld world;
    world.installUV();
    QTemporaryDir dataHome, hub;
    // All three variables point the command at temporary folders and a fixed language list.
    // Without them it would read the real home. The variables are unset at the end so later tests
    // start clean.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("HF_HUB_CACHE", hub.path().toUtf8());
    qputenv("QUILLON_OCR_LANGS", "eng");

    // Builds a candidate of 1 GB on transformers whose display name is the last path segment. For
    // example, "org/pinned" is named "pinned", which the row lookup with "    pinned " below
    // relies on.
    auto model = [](const char* id, const QString& revision, bool remoteCode) {
        return Tarnwick::ModelCandidate{QString::fromUtf8(id), QString::fromUtf8(id).section(QLatin1Char('/'), -1),
                                        QStringLiteral("MIT"), 1, QStringLiteral("transformers"), QString(), revision,
                                        remoteCode};
    };
    // The user's override names the candidates; it must carry the built-in schema version.
    QFile builtIn(Tarnwick::ModelRegistry::builtInManifestPath());
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const auto shipped = Tarnwick::decodeManifest(builtIn.readAll());
    ASSERT_TRUE(shipped);
    // The override copies the shipped schema version so that it is not rejected as a different
    // schema.
    Tarnwick::RegistryManifest manifest{shipped->schemaVersion, {}};
    // The slot's default model is org/second. The first two candidates give no revision or
    // remote-code flag, so those fields keep their defaults.
    manifest.slotConfigs.insert(
        QStringLiteral("ocr"),
        {QStringLiteral("org/second"), QStringLiteral("ocr_worker.py"),
         {{QStringLiteral("PaddlePaddle/PaddleOCR-VL"), QStringLiteral("Paddle"), QStringLiteral("Apache-2.0"), 3.3,
           QStringLiteral("transformers"), QString()},
          {QStringLiteral("org/second"), QStringLiteral("Second"), QStringLiteral("MIT"), 2.4,
           QStringLiteral("transformers"), QString()},
          model("org/unreviewed", {}, true), model("org/pinned-code", kRevision, true),
          model("org/pinned", kRevision, false)}});
    // The override is written under FarhollowLocal in XDG_DATA_HOME, where the registry looks for
    // models_override.json.
    QDir().mkpath(dataHome.filePath(QStringLiteral("FarhollowLocal")));
    QFile override(dataHome.filePath(QStringLiteral("FarhollowLocal/models_override.json")));
    ASSERT_TRUE(override.open(QIODevice::WriteOnly));
    override.write(Tarnwick::encodeManifest(manifest));
    override.close();
    // Paddle here is unpinned, so a snapshot of any name counts as cached and its row reads Ready
    // Offline.
    QDir().mkpath(hub.filePath(QStringLiteral("models--PaddlePaddle--PaddleOCR-VL/snapshots/abc")));
    // A pinned model is cached only with its own commit's snapshot.
    QDir().mkpath(hub.filePath(QStringLiteral("models--org--pinned/snapshots/fedcba9876543210fedcba9876543210fedcba98")));
    // org/pinned-code has a snapshot named after its own revision, so its row reads Ready Offline.
    QDir().mkpath(hub.filePath(QStringLiteral("models--org--pinned-code/snapshots/") + kRevision));

    int status = -1;
    // With no arguments the command exits with status 0; the case with an extra argument is
    // checked at the end.
    const QString text = runCommand({}, &status);
    EXPECT_EQ(status, 0);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Returns the first line containing the text, or an empty string, so a missing line fails the
    // comparison instead of crashing.
    auto lineWith = [&](const QString& part) {
        for (const QString& line : lines)
            if (line.contains(part)) return line;
        return QString();
    };
    const QString paddle = lineWith(QStringLiteral("PaddlePaddle/PaddleOCR-VL"));
    // Rows of candidates that are not chosen are indented by four spaces; the active one
    // (org/second) starts with "  * ".
    EXPECT_TRUE(paddle.startsWith(QStringLiteral("    Paddle"))) << text.toStdString();
    // The listed size is 1.9 GB, not the manifest's 3.3, matching coldDownloadSizeGB for this id.
    EXPECT_TRUE(paddle.contains(QStringLiteral("1.9 GB")) && paddle.contains(QStringLiteral("Ready Offline")))
        << paddle.toStdString();
    const QString second = lineWith(QStringLiteral("org/second"));
    EXPECT_TRUE(second.startsWith(QStringLiteral("  * Second"))) << text.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("2.4 GB")));
    EXPECT_TRUE(second.contains(QStringLiteral("Download on Use")));
    EXPECT_EQ(lineWith(QStringLiteral("uv: ")), QStringLiteral("uv: ") + world.home() + QStringLiteral("/.local/bin/uv"));
    EXPECT_EQ(lineWith(QStringLiteral("Worker script: ")),
              QStringLiteral("Worker script: ") + quillon::platform::resourcesFolder() + QStringLiteral("/workers/ocr_worker.py"));
    EXPECT_TRUE(lineWith(QStringLiteral("Tesseract languages: ")).startsWith(QStringLiteral("Tesseract languages: eng  (installed: ")));
    // org/second has no snapshot in the cache, so the model is reported as downloading.
    EXPECT_TRUE(lineWith(QStringLiteral("Recognition: ")).startsWith(QStringLiteral("Recognition: the model org/second through uv, downloading")))
        << text.toStdString();

    // This line describes the active org/second, which has no revision and does not trust remote
    // code.
    EXPECT_EQ(lineWith(QStringLiteral("Revision: ")),
              QStringLiteral("Revision: not pinned (the repository's newest files are loaded), with the runtime's own "
                             "code only"));
    EXPECT_TRUE(lineWith(QStringLiteral("org/unreviewed")).contains(QStringLiteral("Not Pinned")));
    EXPECT_TRUE(lineWith(QStringLiteral("org/pinned-code")).contains(QStringLiteral("Ready Offline")));
    // The leading spaces and the trailing space match only org/pinned's row and not pinned-code.
    // Its cached snapshot belongs to another commit, so it still needs a download.
    EXPECT_TRUE(lineWith(QStringLiteral("    pinned ")).contains(QStringLiteral("Download on Use")));
    EXPECT_EQ(lineWith(QStringLiteral("Not pinned: ")),
              QStringLiteral("Not pinned: org/unreviewed runs code from its repository and is never started until a "
                             "reviewed commit of it is pinned (\"revision\" in the manifest)."));

    // The user's choice of each candidate in turn.
    struct Choice {
        const char* id;
        QStringList lines; // starts of lines
    };
    // Each entry lists the starts of lines expected once that candidate is the user's choice. Only
    // the unreviewed one falls back to Tesseract.
    const Choice choices[] = {
        {"org/unreviewed",
         {"Recognition: Tesseract, because org/unreviewed runs code from its repository and the manifest pins no "
          "reviewed commit of it; set its \"revision\" to the full hash of a commit whose code was reviewed."}},
        {"org/pinned-code",
         {"Recognition: the model org/pinned-code through uv, started offline from the cache;",
          "Revision: commit " + kRevision + ", with the reviewed code from its repository"}},
        {"org/pinned",
         {"Recognition: the model org/pinned through uv, downloading",
          "Revision: commit " + kRevision + ", with the runtime's own code only"}},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.id);
        // The user-selected preference is set so the chosen candidate is kept rather than replaced
        // by the default model.
        quillon::platform::setBoolPreference(OCREngine::kUserSelectedModelKey, true);
        // The test expects the next run of the command to report this choice.
        Tarnwick::ModelRegistry::shared().selectModel(QString::fromUtf8(choice.id), Tarnwick::ModelSlot::ocr);
        const QStringList chosen = runCommand({}, &status).split(QLatin1Char('\n'));
        for (const QString& expected : choice.lines)
            EXPECT_TRUE(std::any_of(chosen.begin(), chosen.end(), [&](const QString& l) { return l.startsWith(expected); }))
                << expected.toStdString() << "\n" << chosen.join(QLatin1Char('\n')).toStdString();
    }
    // The preference is removed so it does not carry over to later tests.
    quillon::platform::removePreference(OCREngine::kUserSelectedModelKey);

    // Without uv the newcomer is told why the fallback answers.
    QFile::remove(world.home() + QStringLiteral("/.local/bin/uv"));
    const QString without = runCommand({}, &status);
    EXPECT_TRUE(without.contains(QStringLiteral("uv: not found")));
    EXPECT_TRUE(without.contains(QStringLiteral("Recognition: Tesseract, because uv is not installed")));

    // An extra argument prints nothing and yields status 2.
    EXPECT_EQ(runCommand({QStringLiteral("extra")}, &status), QString());
    EXPECT_EQ(status, 2);
    qunsetenv("QUILLON_OCR_LANGS");
    qunsetenv("HF_HUB_CACHE");
    qunsetenv("XDG_DATA_HOME");
}
