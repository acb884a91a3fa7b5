/*
 * Runs `quillon engine`. With --server options it first adds or updates a server candidate and
 * marks it as the user's choice. It then writes to standard output the manifest's OCR candidates,
 * each with its size and readiness, or its reachability for a server. It also reports the tools
 * found and the reason recognition would use the model or fall back to Tesseract. Each server is
 * probed in turn by blocking on a coroutine, so a QCoreApplication is made first when none exists.
 * The exit status is 0 after the report, 2 on a usage error and 1 when the manifest has no OCR
 * slot.
 */
#include "app/Commands.h"

#include "app/EngineErrorText.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"

#include "engine/OCREngine.h"
#include "engine/OCRServerClient.h"
#include "engine/ServerKey.h"
#include "engine/SelfContainedOCRWorker.h"
#include "modelkit/ModelRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/TextRecognizerTesseract.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <map>
#include <memory>

namespace quillon::app {

namespace {

using engine::OCREngine;
using Tarnwick::ModelCandidate;
using Tarnwick::ModelRegistry;
using Tarnwick::ModelSlot;

QString gigabytes(double size)
{
    // One decimal place: 3.14159 becomes "3.1 GB".
    return QString::number(size, 'f', 1) + QStringLiteral(" GB");
}

// The candidate the engine will run: at start-up it moves to the default model unless the
// user has chosen one, so say so rather than show a choice that is about to change.
std::optional<ModelCandidate> effectiveCandidate(const ModelRegistry& registry, bool userChose)
{
    // With no OCR slot, or a default model the slot does not list, the registry's own active
    // candidate is used.
    const auto slot = registry.config(ModelSlot::ocr);
    if (slot && !userChose) {
        for (const ModelCandidate& candidate : slot->candidates)
            if (candidate.id == OCREngine::kDefaultModelID) return candidate;
    }
    return registry.activeCandidate(ModelSlot::ocr);
}

// Whether each server candidate answers, asked once with short limits: the command reports, it
// does not wait for a slow network.
using Reachability = std::map<QString, std::optional<engine::EngineError>>;

Reachability checkServers(const ModelRegistry& registry)
{
    Reachability reachability;
    const auto slot = registry.config(ModelSlot::ocr);
    // No OCR slot gives an empty map, so every later lookup reads "Unreachable".
    if (!slot) return reachability;
    engine::ServerLimits limits = engine::ServerLimits::fromEnvironment();
    // Only larger limits are cut: a 30000 ms read limit from the environment becomes 10000, while
    // a 2000 ms one stays.
    limits.connectMs = std::min(limits.connectMs, 5000);
    limits.readMs = std::min(limits.readMs, 10000);
    engine::OCRServerClient client(limits);
    for (const ModelCandidate& candidate : slot->candidates) {
        if (!candidate.server) continue;
        // The candidate is taken by value, so the coroutine frame keeps its own copy across its
        // suspensions.
        auto check = [&client](ModelCandidate c) -> QCoro::Task<std::optional<engine::EngineError>> {
            const auto key = co_await engine::serverAPIKey(c);
            // A key that cannot be obtained is reported as that error, and the server is not
            // probed.
            if (const auto* failure = std::get_if<engine::EngineError>(&key)) co_return *failure;
            // The probe gives nullopt when the server answered, which reachabilityText reads as
            // reachable.
            QFuture<std::optional<engine::EngineError>> probing = client.probe(*c.server, std::get<QString>(key));
            co_return co_await probing;
        };
        // waitFor blocks until this check ends, so the servers are asked one after another, each
        // within the capped limits.
        reachability[candidate.id] = QCoro::waitFor(check(candidate));
    }
    return reachability;
}

QString reachabilityText(const Reachability& reachability, const QString& id)
{
    const auto it = reachability.find(id);
    // "Reachable" requires an entry with no error. A candidate never checked, such as a non-server
    // one, reads "Unreachable".
    return it != reachability.end() && !it->second ? QStringLiteral("Reachable") : QStringLiteral("Unreachable");
}

QString keyLine(const Tarnwick::ServerEndpoint& server)
{
    // A named variable takes precedence over the secret store. Only whether it is set is printed,
    // never its value.
    if (!server.apiKeyEnv.isEmpty())
        return QStringLiteral("from the environment variable ") + server.apiKeyEnv
               + (qEnvironmentVariableIsEmpty(server.apiKeyEnv.toLocal8Bit().constData()) ? QStringLiteral(" (not set)")
                                                                                          : QStringLiteral(" (set)"));
    if (server.apiKeyInSecretStore) return QStringLiteral("from the desktop's secret store");
    return QStringLiteral("none");
}

QString readiness(const ModelCandidate& candidate)
{
    // A candidate needing unpinned code reads "Not Pinned" whatever its cache holds.
    if (OCREngine::needsUnpinnedCode(candidate)) return QStringLiteral("Not Pinned");
    return OCREngine::isCached(candidate) ? QStringLiteral("Ready Offline") : QStringLiteral("Download on Use");
}

// Which files and code of the repository the worker would load.
QString sourceLine(const ModelCandidate& candidate)
{
    const engine::ModelSource source = OCREngine::modelSource(candidate);
    // An empty revision means nothing is pinned.
    QString line = source.revision.isEmpty()
        ? QStringLiteral("not pinned (the repository's newest files are loaded)")
        : QStringLiteral("commit ") + source.revision;
    line += source.trustRemoteCode ? QStringLiteral(", with the reviewed code from its repository")
                                   : QStringLiteral(", with the runtime's own code only");
    return line;
}

// A server candidate's name and id columns: the title and its host and model.
QString nameOf(const ModelCandidate& candidate)
{
    // Server candidates share one title in the name column and are told apart in the id column by
    // their description.
    return candidate.server ? OCREngine::kServerTitle : candidate.displayName;
}

QString idOf(const ModelCandidate& candidate)
{
    return candidate.server ? OCREngine::serverDescription(candidate) : candidate.id;
}

void printCandidates(QTextStream& out, const ModelRegistry& registry, const std::optional<ModelCandidate>& active,
                     const Reachability& reachability)
{
    const auto slot = registry.config(ModelSlot::ocr);
    if (!slot || slot->candidates.isEmpty()) {
        out << "  (none: the manifest has no OCR candidates)\n";
        return;
    }
    // Widths are taken over all candidates first so the columns line up; leftJustified pads
    // shorter text and does not cut longer text.
    qsizetype nameWidth = 0;
    qsizetype idWidth = 0;
    for (const ModelCandidate& candidate : slot->candidates) {
        nameWidth = std::max(nameWidth, nameOf(candidate).size());
        idWidth = std::max(idWidth, idOf(candidate).size());
    }
    for (const ModelCandidate& candidate : slot->candidates) {
        // The effective candidate is marked with "*", so a user's choice that start-up would
        // replace is not the one starred.
        const bool isActive = active && candidate.id == active->id;
        out << (isActive ? "  * " : "    ") << nameOf(candidate).leftJustified(nameWidth) << "  "
            << idOf(candidate).leftJustified(idWidth) << "  ";
        if (candidate.server) {
            // Server rows leave the 7-wide size column blank and show reachability in place of
            // readiness and licence.
            out << QString().rightJustified(7) << "  " << reachabilityText(reachability, candidate.id) << '\n';
            continue;
        }
        out
            << gigabytes(OCREngine::coldDownloadSizeGB(candidate)).rightJustified(7) << "  "
            << readiness(candidate).leftJustified(15) << "  " << candidate.license << '\n';
    }
}

QString tesseractLine()
{
    const QStringList installed = platform::installedTextRecognitionLanguages();
    // The output looks like "<languages>  (installed: a, b)", or "(installed: none)" when none are
    // installed.
    return platform::textRecognitionLanguages() + QStringLiteral("  (installed: ")
        + (installed.isEmpty() ? QStringLiteral("none") : installed.join(QStringLiteral(", "))) + QLatin1Char(')');
}

} // namespace

namespace {

const char* const kUsage = "usage: quillon engine\n"
                           "       quillon engine --server URL --model NAME [--api-key-env VARIABLE] [--concurrency N]\n";

struct ServerOptions {
    QString url;
    QString model;
    QString apiKeyEnv;
    int concurrency = Tarnwick::ServerEndpoint::kDefaultConcurrency;
};

// Reads --server and its companions; an error text on a usage error.
std::variant<ServerOptions, QString> parseServerOptions(const QStringList& args)
{
    ServerOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Checked before the value, so --api-key is refused in both of its forms and a key typed
        // here is never used.
        if (arg == QLatin1String("--api-key") || arg.startsWith(QLatin1String("--api-key=")))
            return localized(QStringLiteral("a key is never given on the command line; put it in an environment variable "
                                            "and name that with --api-key-env"));
        // Every option takes the next argument as its value, so an option left last without one is
        // a usage error.
        if (i + 1 >= args.size()) return localized(QStringLiteral("%1 needs a value")).arg(arg);
        const QString value = args[++i];
        if (arg == QLatin1String("--server")) options.url = value;
        else if (arg == QLatin1String("--model")) options.model = value;
        else if (arg == QLatin1String("--api-key-env")) options.apiKeyEnv = value;
        else if (arg == QLatin1String("--concurrency")) {
            bool ok = false;
            // A value that is not an integer is refused.
            options.concurrency = value.toInt(&ok);
            if (!ok) return localized(QStringLiteral("--concurrency needs a number"));
        } else {
            return localized(QStringLiteral("unknown option %1")).arg(arg);
        }
    }
    // The URL and the model are required; the key variable and the concurrency keep their defaults
    // when absent.
    if (options.url.isEmpty() || options.model.isEmpty()) return localized(QStringLiteral("--server and --model go together"));
    return options;
}

// Adds the server as a candidate, or updates the one for the same address and model, and makes
// it the model in use. Returns the exit status; 0 on success.
int useServer(const QStringList& args)
{
    const auto parsed = parseServerOptions(args);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        // Usage errors print their reason and then the usage, with exit status 2.
        QTextStream(stderr) << "quillon: " << *error << '\n' << kUsage;
        return 2;
    }
    const ServerOptions& options = std::get<ServerOptions>(parsed);
    auto made = OCREngine::serverCandidate(options.url, options.model, options.apiKeyEnv, options.concurrency);
    if (const auto* error = std::get_if<engine::EngineError>(&made)) {
        // A candidate that cannot be built from these options is reported with exit status 2.
        printError(errorText(*error));
        return 2;
    }
    ModelCandidate candidate = std::get<ModelCandidate>(made);
    ModelRegistry& registry = ModelRegistry::shared();
    // A key kept in the secret store stays in use unless a variable is named now.
    if (const auto slot = registry.config(ModelSlot::ocr); slot && options.apiKeyEnv.isEmpty()) {
        // Only a known server entry with the same id passes on its secret-store flag, so a key
        // stored earlier for it stays in use.
        for (const ModelCandidate& known : slot->candidates)
            if (known.id == candidate.id && known.server) candidate.server->apiKeyInSecretStore = known.server->apiKeyInSecretStore;
    }
    // Failure means the manifest has no OCR slot, which ends the command with status 1 before any
    // report.
    if (!registry.putCandidate(candidate, ModelSlot::ocr)) {
        printError(localized(QStringLiteral("the model manifest has no OCR slot")));
        return 1;
    }
    // Recorded as the user's choice, so effectiveCandidate keeps this server and does not move to
    // the default model.
    platform::setBoolPreference(OCREngine::kUserSelectedModelKey, true);
    return 0;
}

} // namespace

// What recognition would do now, and why it would fall back to Tesseract. With --server it
// first makes that server the model in use.
int runEngineCommand(const QStringList& args)
{
    // Asking servers needs an event loop.
    // Declared before the application, which keeps a reference to them until it is gone.
    int argc = 1;
    char name[] = "quillon";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    // An application that already exists is reused; one made here is destroyed when the command
    // returns.
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

    QTextStream out(stdout);
    if (!args.isEmpty()) {
        // Arguments that do not open with an option match neither usage form.
        if (!args.first().startsWith(QLatin1String("--"))) {
            QTextStream(stderr) << kUsage;
            return 2;
        }
        // A non-zero status from useServer ends the command with no report.
        if (const int status = useServer(args)) return status;
    }
    const ModelRegistry& registry = ModelRegistry::shared();
    // Every server is probed before anything is printed, so the table appears only after those
    // checks.
    const Reachability reachability = checkServers(registry);
    // With no stored preference, the model counts as not chosen.
    const bool userChose = platform::boolPreference(OCREngine::kUserSelectedModelKey).value_or(false);
    const auto active = effectiveCandidate(registry, userChose);
    const auto resources = engine::SelfContainedOCRWorker::applicationResourcesFolder();
    const auto uv = engine::SelfContainedOCRWorker::findUV(resources, platform::homeFolder(),
                                                           qEnvironmentVariable("PATH"));
    const auto script = OCREngine::ocrWorkerScriptURL();

    // The manifest path shown is the override file when it exists, and the built-in manifest
    // otherwise.
    out << "OCR models (" << (QFileInfo::exists(registry.overrideURL()) ? registry.overrideURL()
                                                                          : ModelRegistry::builtInManifestPath())
        << "):\n";
    printCandidates(out, registry, active, reachability);
    if (const auto slot = registry.config(ModelSlot::ocr)) {
        for (const ModelCandidate& candidate : slot->candidates) {
            // Each unpinned candidate gets its own note, whether or not it is the active one.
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
    // The reasons are tried in order: server, no candidate, missing script, unpinned code, missing
    // uv. Only the first that applies is printed, so a missing script hides a missing uv.
    if (active && active->server) {
        const Tarnwick::ServerEndpoint& server = *active->server;
        out << "the model " << server.model << " on the server " << server.baseURL << ", up to " << server.concurrency
            << " pages at once; Tesseract answers whenever the server cannot.\n";
        out << "Server: " << reachabilityText(reachability, active->id);
        // An error recorded for the active server is shown in parentheses after "Unreachable".
        if (const auto it = reachability.find(active->id); it != reachability.end() && it->second)
            out << " (" << errorText(*it->second) << ')';
        out << '\n';
        out << "Key: " << keyLine(server) << '\n';
    } else if (!active) {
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
        // A cached model reports an offline start; otherwise the download size is estimated.
        if (OCREngine::isCached(*active)) out << ", started offline from the cache";
        else out << ", downloading about " << gigabytes(OCREngine::coldDownloadSizeGB(*active)) << " on first use";
        out << "; Tesseract answers whenever the model cannot.\n";
        out << "Requirements: " << OCREngine::uvDependencies(*active).join(QStringLiteral(" ")) << '\n';
        out << "Revision: " << sourceLine(*active) << '\n';
    }
    // Spotting always goes to Tesseract.
    out << "Spotting: Tesseract\n";
    // The status is 0 once the report is printed, whatever fallback it describes.
    return 0;
}

} // namespace quillon::app
