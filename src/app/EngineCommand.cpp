#include "app/Commands.h"

#include "engine/OCREngine.h"
#include "engine/SelfContainedOCRWorker.h"
#include "modelkit/ModelRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/TextRecognizerTesseract.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace quillon::app {

namespace {

using engine::OCREngine;
using Tarnwick::ModelCandidate;
using Tarnwick::ModelRegistry;
using Tarnwick::ModelSlot;

QString gigabytes(double size)
{
    return QString::number(size, 'f', 1) + QStringLiteral(" GB");
}

// The candidate the engine will run: at start-up it moves to the default model unless the
// user has chosen one, so say so rather than show a choice that is about to change.
std::optional<ModelCandidate> effectiveCandidate(const ModelRegistry& registry, bool userChose)
{
    const auto slot = registry.config(ModelSlot::ocr);
    if (slot && !userChose) {
        for (const ModelCandidate& candidate : slot->candidates)
            if (candidate.id == OCREngine::kDefaultModelID) return candidate;
    }
    return registry.activeCandidate(ModelSlot::ocr);
}

bool isCached(const ModelCandidate& candidate)
{
    return ModelRegistry::cacheStatus(OCREngine::resolvedModelID(candidate), OCREngine::modelSource(candidate).revision)
        .isCached();
}

QString readiness(const ModelCandidate& candidate)
{
    if (OCREngine::needsUnpinnedCode(candidate)) return QStringLiteral("Not Pinned");
    return isCached(candidate) ? QStringLiteral("Ready Offline") : QStringLiteral("Download on Use");
}

// Which files and code of the repository the worker would load.
QString sourceLine(const ModelCandidate& candidate)
{
    const engine::ModelSource source = OCREngine::modelSource(candidate);
    QString line = source.revision.isEmpty()
        ? QStringLiteral("not pinned (the repository's newest files are loaded)")
        : QStringLiteral("commit ") + source.revision;
    line += source.trustRemoteCode ? QStringLiteral(", with the reviewed code from its repository")
                                   : QStringLiteral(", with the runtime's own code only");
    return line;
}

void printCandidates(QTextStream& out, const ModelRegistry& registry, const std::optional<ModelCandidate>& active)
{
    const auto slot = registry.config(ModelSlot::ocr);
    if (!slot || slot->candidates.isEmpty()) {
        out << "  (none: the manifest has no OCR candidates)\n";
        return;
    }
    qsizetype nameWidth = 0;
    qsizetype idWidth = 0;
    for (const ModelCandidate& candidate : slot->candidates) {
        nameWidth = std::max(nameWidth, candidate.displayName.size());
        idWidth = std::max(idWidth, candidate.id.size());
    }
    for (const ModelCandidate& candidate : slot->candidates) {
        const bool isActive = active && candidate.id == active->id;
        out << (isActive ? "  * " : "    ") << candidate.displayName.leftJustified(nameWidth) << "  "
            << candidate.id.leftJustified(idWidth) << "  "
            << gigabytes(OCREngine::coldDownloadSizeGB(candidate)).rightJustified(7) << "  "
            << readiness(candidate).leftJustified(15) << "  " << candidate.license << '\n';
    }
}

QString tesseractLine()
{
    const QStringList installed = platform::installedTextRecognitionLanguages();
    return platform::textRecognitionLanguages() + QStringLiteral("  (installed: ")
        + (installed.isEmpty() ? QStringLiteral("none") : installed.join(QStringLiteral(", "))) + QLatin1Char(')');
}

} // namespace

// What recognition would do now, and why it would fall back to Tesseract. Changes no file.
int runEngineCommand(const QStringList& args)
{
    QTextStream out(stdout);
    if (!args.isEmpty()) {
        QTextStream(stderr) << "usage: quillon engine\n";
        return 2;
    }
    const ModelRegistry& registry = ModelRegistry::shared();
    const bool userChose = platform::boolPreference(OCREngine::kUserSelectedModelKey).value_or(false);
    const auto active = effectiveCandidate(registry, userChose);
    const auto resources = engine::SelfContainedOCRWorker::applicationResourcesFolder();
    const auto uv = engine::SelfContainedOCRWorker::findUV(resources, platform::homeFolder(),
                                                           qEnvironmentVariable("PATH"));
    const auto script = OCREngine::ocrWorkerScriptURL();

    out << "OCR models (" << (QFileInfo::exists(registry.overrideURL()) ? registry.overrideURL()
                                                                          : ModelRegistry::builtInManifestPath())
        << "):\n";
    printCandidates(out, registry, active);
    if (const auto slot = registry.config(ModelSlot::ocr)) {
        for (const ModelCandidate& candidate : slot->candidates) {
            if (!OCREngine::needsUnpinnedCode(candidate)) continue;
            out << "Not pinned: " << candidate.id
                << " runs code from its repository and is never started until a reviewed commit of it is "
                   "pinned (\"revision\" in the manifest).\n";
        }
    }
    out << "Model choice: " << (userChose ? "chosen by the user" : "the default model is preferred when listed")
        << '\n';
    out << "uv: " << (uv ? *uv : QStringLiteral("not found (looked in the resources' bin, ~/.local/bin, ~/.cargo/bin, "
                                                  "/opt/homebrew/bin, /usr/local/bin and PATH)"))
        << '\n';
    out << "Worker script: "
        << (script ? *script : QStringLiteral("not found (expected ") + platform::resourcesFolder()
                                   + QStringLiteral("/workers/ocr_worker.py)"))
        << '\n';
    out << "Hugging Face cache: " << ModelRegistry::huggingFaceHubFolder() << '\n';
    out << "Tesseract languages: " << tesseractLine() << '\n';

    out << "Recognition: ";
    if (!active) {
        out << "Tesseract, because no model is configured for the OCR slot.\n";
    } else if (!script) {
        out << "Tesseract, because the worker script is missing.\n";
    } else if (OCREngine::needsUnpinnedCode(*active)) {
        out << "Tesseract, because " << active->id
            << " runs code from its repository and the manifest pins no reviewed commit of it; set its "
               "\"revision\" to the full hash of a commit whose code was reviewed.\n";
    } else if (!uv) {
        out << "Tesseract, because uv is not installed (the model is tried on every recognition; "
               "install uv into ~/.local/bin to use it).\n";
    } else {
        const QString id = OCREngine::resolvedModelID(*active);
        out << "the model " << id << " through uv";
        if (isCached(*active)) out << ", started offline from the cache";
        else out << ", downloading about " << gigabytes(OCREngine::coldDownloadSizeGB(*active)) << " on first use";
        out << "; Tesseract answers whenever the model cannot.\n";
        out << "Requirements: " << OCREngine::uvDependencies(*active).join(QStringLiteral(" ")) << '\n';
        out << "Revision: " << sourceLine(*active) << '\n';
    }
    // Spotting always goes to Tesseract.
    out << "Spotting: Tesseract\n";
    return 0;
}

} // namespace quillon::app
