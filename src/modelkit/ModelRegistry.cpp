/*
 * Keeps the manifest of model slots: which candidate models each slot offers, which is active, and
 * which worker script serves it. Decoding is strict, so one bad slot or candidate rejects the
 * whole file. The constructor reads the built-in manifest and the user's override file, and when
 * both share a schema version it uses the override's slots in place of the built-in ones.
 * selectModel and putCandidate edit a copy of one slot and emit manifestAboutToChange then
 * manifestChanged only when the slot differs. They then rewrite the override through
 * encodeManifest, which writes keys in a fixed order. The registry also resolves worker script
 * paths and looks for downloaded snapshots in the Hugging Face hub cache.
 */
#include "modelkit/ModelRegistry.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Tarnwick {

namespace {

// A manifest is a few kilobytes; anything far larger is not one and is not read into memory.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

// Folder under the user data folder that holds the override file.
const QString kSupportFolderName = QStringLiteral("FarhollowLocal");
const QString kOverrideFileName = QStringLiteral("models_override.json");

struct SlotName {
    ModelSlot slot;
    const char* raw;
};

// The one table both rawValue and slotFromRawValue walk, so a slot added here maps in both
// directions.
constexpr std::array<SlotName, 7> kSlotNames = {{
    {ModelSlot::ocr, "ocr"},
    {ModelSlot::imageEdit, "image_edit"},
    {ModelSlot::translate, "translate"},
    {ModelSlot::matting, "matting"},
    {ModelSlot::voiceover, "voiceover"},
    {ModelSlot::upscale, "upscale"},
    {ModelSlot::music, "music"},
}};

// ---- Decoding: every key required, every type exact.

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key reads as undefined and fails here like a wrong type; an empty string is
    // accepted.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<double> numberMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Only finite numbers pass, so size_gb never holds an infinity or NaN.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    // toInteger falls back to its default for fractions and out-of-range values; two different
    // defaults agree only when the number really is an integer.
    const qint64 a = value.toInteger(0);
    // For 3 both calls give 3; for 2.5 they give 0 and 1, and for a number beyond qint64 they also
    // differ.
    const qint64 b = value.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

// The candidate's optional members: absent they keep their defaults, present they must be
// valid, or the candidate is unreadable like one with a broken required member.
bool decodeLoadMembers(const QJsonObject& object, ModelCandidate& candidate)
{
    const QJsonValue revision = object.value(QLatin1String("revision"));
    if (!revision.isUndefined()) {
        // Only a commit pins; the text also names a cache folder, so nothing else gets through.
        if (!revision.isString() || !isCommitHash(revision.toString())) return false;
        // Lowercased so the stored value matches the snapshot folder name cacheStatus builds.
        candidate.revision = revision.toString().toLower();
    }
    const QJsonValue trustRemoteCode = object.value(QLatin1String("trust_remote_code"));
    if (!trustRemoteCode.isUndefined()) {
        if (!trustRemoteCode.isBool()) return false;
        candidate.trustRemoteCode = trustRemoteCode.toBool();
    }
    return true;
}

// The server a candidate runs on; a server without an address or a model, or with a member of
// the wrong type, makes the candidate unreadable.
bool decodeServer(const QJsonObject& object, ModelCandidate& candidate)
{
    const QJsonValue value = object.value(QLatin1String("server"));
    // With no "server" key the candidate keeps an empty server and stays readable.
    if (value.isUndefined()) return true;
    if (!value.isObject()) return false;
    const QJsonObject server = value.toObject();
    const auto baseURL = stringMember(server, "base_url");
    const auto model = stringMember(server, "model");
    // Empty strings are refused as well as missing ones.
    if (!baseURL || !model || baseURL->isEmpty() || model->isEmpty()) return false;
    ServerEndpoint endpoint{*baseURL, *model};
    const QJsonValue keyEnv = server.value(QLatin1String("api_key_env"));
    if (!keyEnv.isUndefined()) {
        if (!keyEnv.isString()) return false;
        endpoint.apiKeyEnv = keyEnv.toString();
    }
    const QJsonValue inStore = server.value(QLatin1String("api_key_in_secret_store"));
    if (!inStore.isUndefined()) {
        if (!inStore.isBool()) return false;
        endpoint.apiKeyInSecretStore = inStore.toBool();
    }
    // Present but null, fractional, or outside 1..kMaxConcurrency (for example 0) rejects the
    // candidate; when absent, the endpoint's default is kept.
    if (server.contains(QLatin1String("concurrency"))) {
        const auto concurrency = integerMember(server, "concurrency");
        if (!concurrency || *concurrency < 1 || *concurrency > ServerEndpoint::kMaxConcurrency) return false;
        endpoint.concurrency = static_cast<int>(*concurrency);
    }
    candidate.server = std::move(endpoint);
    return true;
}

std::optional<ModelCandidate> decodeCandidate(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = stringMember(object, "id");
    const auto displayName = stringMember(object, "display_name");
    const auto license = stringMember(object, "license");
    const auto sizeGB = numberMember(object, "size_gb");
    const auto runtime = stringMember(object, "runtime");
    const auto notes = stringMember(object, "notes");
    if (!id || !displayName || !license || !sizeGB || !runtime || !notes) return std::nullopt;
    // Revision starts empty and trustRemoteCode false; the optional members overwrite them only
    // when present.
    ModelCandidate candidate{*id, *displayName, *license, *sizeGB, *runtime, *notes, {}, false};
    if (!decodeLoadMembers(object, candidate) || !decodeServer(object, candidate)) return std::nullopt;
    return candidate;
}

std::optional<SlotConfig> decodeSlot(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto activeID = stringMember(object, "active_id");
    const auto workerScript = stringMember(object, "worker_script");
    const QJsonValue candidates = object.value(QLatin1String("candidates"));
    // An empty candidates array is accepted; activeID is not checked against the candidates.
    if (!activeID || !workerScript || !candidates.isArray()) return std::nullopt;
    SlotConfig config{*activeID, *workerScript, {}};
    for (const QJsonValue& item : candidates.toArray()) {
        auto candidate = decodeCandidate(item);
        // One unreadable candidate rejects the slot, and through decodeManifest the whole
        // manifest.
        if (!candidate) return std::nullopt;
        config.candidates.append(std::move(*candidate));
    }
    return config;
}

// ---- Encoding: compact, keys in a fixed order (QJsonObject would sort them).

QByteArray jsonString(const QString& text)
{
    // Qt only serializes strings inside a container, so the text is wrapped in an array and the
    // brackets cut off: ["a\"b"] becomes "a\"b", quotes and escapes kept.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray jsonNumber(double value)
{
    // Non-finite values are written as 0; to_chars writes the shortest form that reads back to the
    // same double.
    if (!std::isfinite(value)) return QByteArrayLiteral("0");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray member(const char* key, const QByteArray& encodedValue)
{
    // For example member("id", "\"x\"") gives "id":"x".
    return '"' + QByteArray(key) + "\":" + encodedValue;
}

QByteArray encodeServer(const ServerEndpoint& server)
{
    QByteArrayList members = {
        member("base_url", jsonString(server.baseURL)),
        member("model", jsonString(server.model)),
    };
    // An empty key variable and a false store flag are omitted, while concurrency is always
    // written.
    if (!server.apiKeyEnv.isEmpty()) members.append(member("api_key_env", jsonString(server.apiKeyEnv)));
    if (server.apiKeyInSecretStore) members.append(member("api_key_in_secret_store", QByteArrayLiteral("true")));
    members.append(member("concurrency", QByteArray::number(server.concurrency)));
    return '{' + members.join(',') + '}';
}

QByteArray encodeCandidate(const ModelCandidate& c)
{
    QByteArrayList members = {
        member("id", jsonString(c.id)),
        member("display_name", jsonString(c.displayName)),
        member("license", jsonString(c.license)),
        member("size_gb", jsonNumber(c.sizeGB)),
        member("runtime", jsonString(c.runtime)),
        member("notes", jsonString(c.notes)),
    };
    // Written only when set, so a manifest without them reads back byte for byte.
    if (!c.revision.isEmpty()) members.append(member("revision", jsonString(c.revision)));
    if (c.trustRemoteCode) members.append(member("trust_remote_code", QByteArrayLiteral("true")));
    if (c.server) members.append(member("server", encodeServer(*c.server)));
    return '{' + members.join(',') + '}';
}

QByteArray encodeSlot(const SlotConfig& config)
{
    QByteArrayList candidates;
    // Candidates keep their list order, so the active fallback (the first candidate) survives a
    // round trip.
    for (const ModelCandidate& c : config.candidates) candidates.append(encodeCandidate(c));
    const QByteArrayList members = {
        member("active_id", jsonString(config.activeID)),
        member("worker_script", jsonString(config.workerScript)),
        member("candidates", '[' + candidates.join(',') + ']'),
    };
    return '{' + members.join(',') + '}';
}

// ---- Files.

std::optional<RegistryManifest> readManifestFile(const QString& path)
{
    QFile file(path);
    // An empty path or a file that cannot be opened reads as no manifest.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reading one byte past the limit tells a file of exactly the limit from a larger one.
    const QByteArray bytes = file.read(kMaxManifestBytes + 1);
    if (bytes.size() > kMaxManifestBytes) return std::nullopt;
    return decodeManifest(bytes);
}

QString developmentWorkersDirectory()
{
    return QStringLiteral(TARNWICK_DEVELOPMENT_WORKERS_DIR);
}

QString chooseWorkersDirectory()
{
    // The environment folder is used only when it exists. After it come the development folder and
    // then resources/workers, and the development path is the final answer even when it is
    // missing.
    const QString fromEnvironment = qEnvironmentVariable("FARHOLLOW_WORKERS_DIR");
    if (!fromEnvironment.isEmpty() && QFileInfo::exists(fromEnvironment)) return fromEnvironment;
    const QString development = developmentWorkersDirectory();
    if (QFileInfo::exists(development)) return development;
    const QString resources = quillon::platform::resourcesFolder();
    if (QFileInfo(resources).isDir()) return resources + QStringLiteral("/workers");
    return development;
}

// A leading "~/" means the home folder, as the Hugging Face tools read it.
QString expandHome(const QString& path)
{
    // Only "~" and "~/…" expand; "~name/…" is returned unchanged.
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

QString rawValue(ModelSlot slot)
{
    for (const SlotName& name : kSlotNames)
        if (name.slot == slot) return QString::fromLatin1(name.raw);
    // A slot missing from the table maps to "ocr".
    return QStringLiteral("ocr");
}

std::optional<ModelSlot> slotFromRawValue(const QString& raw)
{
    for (const SlotName& name : kSlotNames)
        if (raw == QLatin1String(name.raw)) return name.slot;
    return std::nullopt;
}

size_t qHash(const ModelCandidate& c, size_t seed) noexcept
{
    // Mixes in every candidate member, and the server members only when a server is set.
    seed = qHashMulti(seed, c.id, c.displayName, c.license, c.sizeGB, c.runtime, c.notes, c.revision,
                      c.trustRemoteCode);
    if (!c.server) return seed;
    return qHashMulti(seed, c.server->baseURL, c.server->model, c.server->apiKeyEnv, c.server->apiKeyInSecretStore,
                      c.server->concurrency);
}

bool isCommitHash(const QString& text)
{
    // Exactly 40 hexadecimal digits, either case; cacheStatus and the decoder lowercase
    // afterwards.
    if (text.size() != 40) return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QString ModelCacheStatus::path() const
{
    // Any state other than Cached gives an empty path.
    if (const auto* cached = std::get_if<Cached>(&value)) return cached->path;
    return {};
}

std::optional<RegistryManifest> decodeManifest(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject top = document.object();
    // schema_version must be integral; a value such as 1.5 rejects the file.
    const auto schemaVersion = integerMember(top, "schema_version");
    const QJsonValue slotsValue = top.value(QLatin1String("slots"));
    if (!schemaVersion || !slotsValue.isObject()) return std::nullopt;
    RegistryManifest manifest{*schemaVersion, {}};
    const QJsonObject slotObject = slotsValue.toObject();
    // Slot keys are kept as written, including ones no ModelSlot names, so they also survive
    // re-encoding.
    for (auto it = slotObject.begin(); it != slotObject.end(); ++it) {
        auto config = decodeSlot(it.value());
        if (!config) return std::nullopt;
        manifest.slotConfigs.insert(it.key(), std::move(*config));
    }
    return manifest;
}

QByteArray encodeManifest(const RegistryManifest& manifest)
{
    QByteArrayList slotTexts;
    for (auto it = manifest.slotConfigs.begin(); it != manifest.slotConfigs.end(); ++it)
        slotTexts.append(jsonString(it.key()) + ':' + encodeSlot(it.value()));
    const QByteArrayList members = {
        member("schema_version", QByteArray::number(manifest.schemaVersion)),
        member("slots", '{' + slotTexts.join(',') + '}'),
    };
    return '{' + members.join(',') + '}';
}

ModelRegistry::ModelRegistry(QObject* parent)
    : ModelRegistry(builtInManifestPath(), parent)
{
}

ModelRegistry::ModelRegistry(const QString& builtInManifestPath, QObject* parent)
    : QObject(parent)
{
    const QString supportFolder =
        quillon::platform::userDataFolder() + QLatin1Char('/') + kSupportFolderName;
    // Often the first of the user's data folders made: private, as the XDG rules ask.
    quillon::platform::makePrivateFolder(supportFolder);
    m_overrideURL = supportFolder + QLatin1Char('/') + kOverrideFileName;
    m_workersDirectory = chooseWorkersDirectory();

    // A missing, oversized or unreadable built-in manifest becomes schema 1 with no slots.
    const RegistryManifest builtIn =
        readManifestFile(builtInManifestPath).value_or(RegistryManifest{1, {}});
    const auto override = readManifestFile(m_overrideURL);
    // An override written for another manifest version is ignored in full, never merged.
    if (override && override->schemaVersion == builtIn.schemaVersion)
        m_manifest = RegistryManifest{builtIn.schemaVersion, override->slotConfigs};
    else
        m_manifest = builtIn;
}

ModelRegistry& ModelRegistry::shared()
{
    // Built on first use from the built-in manifest path.
    static ModelRegistry instance;
    return instance;
}

QString ModelRegistry::builtInManifestPath()
{
    return quillon::platform::resourcesFolder() + QStringLiteral("/models.json");
}

std::optional<SlotConfig> ModelRegistry::config(ModelSlot slot) const
{
    const auto it = m_manifest.slotConfigs.constFind(rawValue(slot));
    if (it == m_manifest.slotConfigs.constEnd()) return std::nullopt;
    return *it;
}

std::optional<ModelCandidate> ModelRegistry::activeCandidate(ModelSlot slot) const
{
    const auto slotConfig = config(slot);
    // A slot with no candidates has no active one; when activeID matches none, the first candidate
    // stands in.
    if (!slotConfig || slotConfig->candidates.isEmpty()) return std::nullopt;
    for (const ModelCandidate& candidate : slotConfig->candidates)
        if (candidate.id == slotConfig->activeID) return candidate;
    return slotConfig->candidates.first();
}

void ModelRegistry::selectModel(const QString& id, ModelSlot slot)
{
    auto slotConfig = config(slot);
    if (!slotConfig) return;
    const bool known = std::any_of(slotConfig->candidates.cbegin(), slotConfig->candidates.cend(),
                                   [&](const ModelCandidate& c) { return c.id == id; });
    if (!known) {
        // An unknown id becomes a custom candidate. Its runtime comes from the first candidate, or
        // "mlx-lm" in an empty slot, and its display name is the last path part: "org/name" gives
        // "name".
        const QString runtime = slotConfig->candidates.isEmpty()
            ? QStringLiteral("mlx-lm")
            : slotConfig->candidates.first().runtime;
        slotConfig->candidates.append(ModelCandidate{
            id, id.section(QLatin1Char('/'), -1), QStringLiteral("Custom"), 0, runtime,
            QStringLiteral("User hot-swapped model"), {}, false});
    }
    slotConfig->activeID = id;
    // Signals fire only when the slot actually changed, and the insert happens between them.
    if (m_manifest.slotConfigs.value(rawValue(slot)) != *slotConfig) {
        Q_EMIT manifestAboutToChange();
        m_manifest.slotConfigs.insert(rawValue(slot), *slotConfig);
        Q_EMIT manifestChanged();
    }
    // Written even when nothing changed, so the file always holds the full current manifest.
    writeOverride();
}

bool ModelRegistry::putCandidate(const ModelCandidate& candidate, ModelSlot slot, bool makeActive)
{
    auto slotConfig = config(slot);
    if (!slotConfig) return false;
    auto same = std::find_if(slotConfig->candidates.begin(), slotConfig->candidates.end(),
                             [&](const ModelCandidate& c) { return c.id == candidate.id; });
    // A candidate with the same id is replaced in place and keeps its position; otherwise it is
    // appended.
    if (same != slotConfig->candidates.end()) *same = candidate;
    else slotConfig->candidates.append(candidate);
    if (makeActive) slotConfig->activeID = candidate.id;
    if (m_manifest.slotConfigs.value(rawValue(slot)) != *slotConfig) {
        Q_EMIT manifestAboutToChange();
        m_manifest.slotConfigs.insert(rawValue(slot), *slotConfig);
        Q_EMIT manifestChanged();
    }
    writeOverride();
    return true;
}

void ModelRegistry::writeOverride() const
{
    // The choice still holds in memory when the file cannot be written.
    QSaveFile file(m_overrideURL);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(encodeManifest(m_manifest));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old override intact.
    file.commit();
}

std::optional<QString> ModelRegistry::workerScriptURL(ModelSlot slot) const
{
    const auto slotConfig = config(slot);
    if (!slotConfig) return std::nullopt;
    // The path is built without checking that the script exists.
    return m_workersDirectory + QLatin1Char('/') + slotConfig->workerScript;
}

QString ModelRegistry::huggingFaceHubFolder()
{
    // The same order the Hugging Face tools use when they download.
    const QString hubCache = qEnvironmentVariable("HF_HUB_CACHE");
    // Each variable is used only when set and non-empty, and the first one found wins.
    if (!hubCache.isEmpty()) return expandHome(hubCache);
    const QString hfHome = qEnvironmentVariable("HF_HOME");
    if (!hfHome.isEmpty()) return expandHome(hfHome) + QStringLiteral("/hub");
    const QString xdgCache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!xdgCache.isEmpty()) return expandHome(xdgCache) + QStringLiteral("/huggingface/hub");
    return QDir::homePath() + QStringLiteral("/.cache/huggingface/hub");
}

ModelCacheStatus ModelRegistry::cacheStatus(const QString& modelID, const QString& revision)
{
    QString folderName = QStringLiteral("models--") + modelID;
    // "org/name" gives "models--org--name".
    folderName.replace(QLatin1Char('/'), QStringLiteral("--"));
    const QString snapshots =
        huggingFaceHubFolder() + QLatin1Char('/') + folderName + QStringLiteral("/snapshots");
    if (!revision.isEmpty()) {
        // Another commit's files are no use: the worker loads this one and would download it.
        if (!isCommitHash(revision)) return ModelCacheStatus::notDownloaded();
        // Lowercased because snapshot folders are looked up by the lowercase commit.
        const QString snapshot = snapshots + QLatin1Char('/') + revision.toLower();
        if (!QFileInfo(snapshot).isDir()) return ModelCacheStatus::notDownloaded();
        return ModelCacheStatus::cached(snapshot);
    }
    if (!QFileInfo(snapshots).isDir()) return ModelCacheStatus::notDownloaded();
    QDirIterator entries(snapshots, QDir::AllEntries | QDir::Hidden | QDir::System
                                        | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        // Hidden entries are listed but skipped; the first other entry, file or folder, counts as
        // the cached snapshot.
        if (!entries.fileName().startsWith(QLatin1Char('.')))
            return ModelCacheStatus::cached(entries.filePath());
    }
    return ModelCacheStatus::notDownloaded();
}

} // namespace Tarnwick
