#pragma once
// The local model kit's registry: slots, their candidate models, the active choice, the
// manifest with its per-user override, and the Hugging Face cache check.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace Tarnwick {

// A kind of job a local model does.
enum class ModelSlot { ocr, imageEdit, translate, matting, voiceover, upscale, music };

inline constexpr std::array<ModelSlot, 7> kAllSlots = {
    ModelSlot::ocr,      ModelSlot::imageEdit, ModelSlot::translate, ModelSlot::matting,
    ModelSlot::voiceover, ModelSlot::upscale,  ModelSlot::music};

// The slot's key in the manifest ("ocr", "image_edit", ...).
QString rawValue(ModelSlot slot);
std::optional<ModelSlot> slotFromRawValue(const QString& raw);

// A model that an OpenAI-compatible server runs, reached over the network instead of started
// here. The key itself is never part of the manifest, only where to find it.
struct ServerEndpoint {
    QString baseURL;                  // scheme, host, port and any path in front of "/v1"
    QString model;                    // the server's name of the model
    QString apiKeyEnv{};              // environment variable holding the key; empty: none
    bool apiKeyInSecretStore = false; // the key is in the desktop's secret store under the candidate's id
    int concurrency = kDefaultConcurrency; // requests in flight at once

    static constexpr int kDefaultConcurrency = 4;
    static constexpr int kMaxConcurrency = 64;

    friend bool operator==(const ServerEndpoint&, const ServerEndpoint&) = default;
};

// One model a slot can run, identified by its hub repository id (or, for a server, by an id
// made from its address and model name).
struct ModelCandidate {
    QString id;
    QString displayName;
    QString license;
    double sizeGB = 0;
    QString runtime;
    QString notes;
    // The repository's commit to load, 40 lower-case hex digits; empty: its newest files.
    QString revision{};
    // The model needs the Python code in its repository; it runs only at a pinned revision.
    bool trustRemoteCode = false;
    // Set for a model on a server; the fields above then only describe it.
    std::optional<ServerEndpoint> server{};

    friend bool operator==(const ModelCandidate&, const ModelCandidate&) = default;
};

size_t qHash(const ModelCandidate& candidate, size_t seed = 0) noexcept;

// A slot's active model, worker script file name and candidates.
struct SlotConfig {
    QString activeID;
    QString workerScript;
    QList<ModelCandidate> candidates;

    friend bool operator==(const SlotConfig&, const SlotConfig&) = default;
};

// The whole manifest: slots keyed by the slot's raw value.
struct RegistryManifest {
    qint64 schemaVersion = 1;
    QMap<QString, SlotConfig> slotConfigs; // "slots" is a Qt keyword

    friend bool operator==(const RegistryManifest&, const RegistryManifest&) = default;
};

// Whether the text is a full commit hash (40 hex digits), the only revision that fixes what
// a repository serves.
bool isCommitHash(const QString& text);

// Reads a manifest file's bytes; nothing when a key is missing or has the wrong type.
std::optional<RegistryManifest> decodeManifest(const QByteArray& json);
// Compact JSON with candidate keys in a fixed order.
QByteArray encodeManifest(const RegistryManifest& manifest);

// Whether a model's files are already in the local Hugging Face cache.
struct ModelCacheStatus {
    struct Cached {
        QString path; // the snapshot folder found
        friend bool operator==(const Cached&, const Cached&) = default;
    };
    struct NotDownloaded {
        friend bool operator==(const NotDownloaded&, const NotDownloaded&) = default;
    };

    std::variant<Cached, NotDownloaded> value = NotDownloaded{};

    static ModelCacheStatus cached(QString path) { return {Cached{std::move(path)}}; }
    static ModelCacheStatus notDownloaded() { return {NotDownloaded{}}; }
    bool isCached() const { return std::holds_alternative<Cached>(value); }
    // The snapshot folder when cached, else an empty text.
    QString path() const;

    friend bool operator==(const ModelCacheStatus&, const ModelCacheStatus&) = default;
};

// The kit's model registry; shared() is the application's one instance. UI thread only.
class ModelRegistry final : public QObject {
    Q_OBJECT
public:
    // Reads the built-in manifest from the resources folder and the user's override file.
    explicit ModelRegistry(QObject* parent = nullptr);
    // Same, with the built-in manifest read from the given file (hosts with their own bundle).
    explicit ModelRegistry(const QString& builtInManifestPath, QObject* parent = nullptr);

    static ModelRegistry& shared();

    const RegistryManifest& manifest() const { return m_manifest; }
    QString overrideURL() const { return m_overrideURL; }
    QString workersDirectory() const { return m_workersDirectory; }

    std::optional<SlotConfig> config(ModelSlot slot) const;
    std::optional<ModelCandidate> activeCandidate(ModelSlot slot) const;
    // Makes the model active for the slot (adding it when unknown) and writes the override file.
    void selectModel(const QString& id, ModelSlot slot);
    // Puts the candidate into the slot, in place of the one with its id or at the end, makes it
    // active unless told otherwise and writes the override file. False when the manifest has no
    // such slot.
    bool putCandidate(const ModelCandidate& candidate, ModelSlot slot, bool makeActive = true);
    // The workers directory followed by the slot's script name, whether or not it exists.
    std::optional<QString> workerScriptURL(ModelSlot slot) const;

    // With a revision only that commit's snapshot counts.
    static ModelCacheStatus cacheStatus(const QString& modelID, const QString& revision = {});
    // The folder the Hugging Face tools download models into.
    static QString huggingFaceHubFolder();
    // The built-in manifest file in the application's resources.
    static QString builtInManifestPath();

Q_SIGNALS:
    // Emitted before and after every change of the manifest.
    void manifestAboutToChange();
    void manifestChanged();

private:
    void writeOverride() const;

    RegistryManifest m_manifest;
    QString m_overrideURL;
    QString m_workersDirectory;
};

} // namespace Tarnwick
