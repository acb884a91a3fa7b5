/*
 * Tests the manifest codec (decodeManifest, encodeManifest, isCommitHash, slot names, candidate
 * hashing) and ModelRegistry. ModelRegistry loads a built-in manifest from a given path, applies
 * an override file under XDG_DATA_HOME, writes the user's choices back to that file, and finds
 * models in the Hugging Face cache. The fixture clears the HOME, XDG, HF and worker-folder
 * variables, points HOME and XDG_DATA_HOME into a temporary folder, and restores every variable
 * exactly in TearDown. Registry paths and cache lookups therefore see only the files each test
 * writes. Helpers assemble manifests as raw bytes so tests control member order and can feed
 * malformed input.
 */
#include "modelkit/ModelRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tarnwick;

namespace {

// Members appear in the order and compact form that encodeManifest writes, so a manifest decoded
// from this candidate re-encodes to the same bytes.
const QByteArray kCandidateA =
    R"({"id":"org/alpha","display_name":"Alpha","license":"MIT","size_gb":1.5,"runtime":"mlx-lm","notes":"a"})";
// Forty lowercase hex characters, the only shape isCommitHash accepts as a revision.
const QByteArray kRevision = "0123456789abcdef0123456789abcdef01234567";
// size_gb is the whole number 2, which decodes to 2.0 and is written back as 2.
const QByteArray kCandidateB =
    R"({"id":"org/beta","display_name":"Beta","license":"Apache-2.0","size_gb":2,"runtime":"mlx-lm","notes":""})";

// Builds a one-slot manifest and pastes the candidates in verbatim. For example, manifestJSON(1,
// "x", kCandidateA) gives
// {"schema_version":1,"slots":{"ocr":{"active_id":"x","worker_script":"ocr_worker.py","candidates":[…]}}}.
QByteArray manifestJSON(int schemaVersion, const QByteArray& activeID, const QByteArray& candidates)
{
    return "{\"schema_version\":" + QByteArray::number(schemaVersion)
        + ",\"slots\":{\"ocr\":{\"active_id\":\"" + activeID
        + "\",\"worker_script\":\"ocr_worker.py\",\"candidates\":[" + candidates + "]}}}";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, because the bundle and FarhollowLocal folders do not exist
    // in a fresh temporary root.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so comparing it with written bytes
    // fails instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test gets its own home, data folder and caches; nothing leaks into the user's.
class ModelRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Both the value and whether the variable was set are saved, and every listed variable is
        // unset so that only the two set below steer paths.
        for (const char* name : kVariables) {
            m_saved.append(qgetenv(name));
            m_wasSet.append(qEnvironmentVariableIsSet(name));
            qunsetenv(name);
        }
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_DATA_HOME", (m_root.path() + "/data").toUtf8());
    }

    void TearDown() override
    {
        // A variable that was absent is unset again rather than set to an empty value, because
        // some lookups treat an empty value the same as an unset one.
        for (qsizetype i = 0; i < qsizetype(std::size(kVariables)); ++i) {
            if (m_wasSet[i]) qputenv(kVariables[i], m_saved[i]);
            else qunsetenv(kVariables[i]);
        }
    }

    QString home() const { return m_root.path() + "/home"; }
    QString builtInPath() const { return m_root.path() + "/bundle/models.json"; }
    // The registry's override file, under XDG_DATA_HOME; overrideURL must report this same path.
    QString overridePath() const { return m_root.path() + "/data/FarhollowLocal/models_override.json"; }

    // Indexes into m_saved and m_wasSet follow this array's order.
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HF_HOME",
                                                 "HF_HUB_CACHE", "FARHOLLOW_WORKERS_DIR"};
    QTemporaryDir m_root;
    QByteArrayList m_saved;
    QList<bool> m_wasSet;
};

// ---- Manifest format

TEST(ManifestCodec, DecodesEveryField)
{
    const auto manifest = decodeManifest(manifestJSON(3, "org/beta", kCandidateA + "," + kCandidateB));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->schemaVersion, 3);
    ASSERT_EQ(manifest->slotConfigs.size(), 1);
    const SlotConfig& ocr = manifest->slotConfigs.value("ocr");
    EXPECT_EQ(ocr.activeID, "org/beta");
    EXPECT_EQ(ocr.workerScript, "ocr_worker.py");
    ASSERT_EQ(ocr.candidates.size(), 2);
    EXPECT_EQ(ocr.candidates[0], (ModelCandidate{"org/alpha", "Alpha", "MIT", 1.5, "mlx-lm", "a"}));
    // The integer 2 in kCandidateB is read as a double.
    EXPECT_EQ(ocr.candidates[1].sizeGB, 2.0);
}

// name becomes the parameterised test's suffix through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct BrokenFile {
    const char* name;
    QByteArray json;
};

class ManifestRejects : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(ManifestRejects, WholeFile)
{
    // Any flaw anywhere makes the whole file fail to decode, with no partial manifest.
    EXPECT_FALSE(decodeManifest(GetParam().json).has_value()) << GetParam().json.constData();
}

QByteArray candidateWithout(const char* key)
{
    // Going through QJsonDocument keeps the remaining members and writes them in compact form.
    QJsonObject object = QJsonDocument::fromJson(kCandidateA).object();
    object.remove(QLatin1String(key));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// kCandidateA with one more member; the value is raw JSON.
QByteArray candidateWith(const char* key, const QByteArray& value)
{
    // chopped(1) drops the closing brace, so candidateWith("revision", "1234") ends
    // …,"notes":"a","revision":1234}.
    return kCandidateA.chopped(1) + ",\"" + key + "\":" + value + '}';
}

// Rejected cases: missing or wrongly typed required members, and a schema_version that is text,
// fractional or 1e300. Also rejected: a revision that is not a 40-hex commit hash, a non-boolean
// trust_remote_code, and a server without base_url or a non-empty model. The same goes for a
// numeric api_key_env, and concurrency of 0, 65 or 2.5. Deep nesting and binary bytes must fail
// without crashing.
INSTANTIATE_TEST_SUITE_P(
    Broken, ManifestRejects,
    ::testing::Values(
        BrokenFile{"empty", ""},
        BrokenFile{"notJSON", "schema_version: 1"},
        BrokenFile{"truncated", manifestJSON(1, "x", kCandidateA).chopped(3)},
        BrokenFile{"topLevelArray", "[1,2]"},
        BrokenFile{"noSchema", R"({"slots":{}})"},
        BrokenFile{"noSlots", R"({"schema_version":1})"},
        BrokenFile{"schemaAsText", R"({"schema_version":"1","slots":{}})"},
        BrokenFile{"schemaFraction", R"({"schema_version":1.5,"slots":{}})"},
        BrokenFile{"schemaHuge", R"({"schema_version":1e300,"slots":{}})"},
        BrokenFile{"slotsArray", R"({"schema_version":1,"slots":[]})"},
        BrokenFile{"slotNotObject", R"({"schema_version":1,"slots":{"ocr":7}})"},
        BrokenFile{"slotWithoutActive",
                   R"({"schema_version":1,"slots":{"ocr":{"worker_script":"w","candidates":[]}}})"},
        BrokenFile{"slotWithoutScript",
                   R"({"schema_version":1,"slots":{"ocr":{"active_id":"a","candidates":[]}}})"},
        BrokenFile{"candidatesObject",
                   R"({"schema_version":1,"slots":{"ocr":{"active_id":"a","worker_script":"w","candidates":{}}}})"},
        BrokenFile{"activeNull",
                   R"({"schema_version":1,"slots":{"ocr":{"active_id":null,"worker_script":"w","candidates":[]}}})"},
        BrokenFile{"candidateNotObject", manifestJSON(1, "a", "\"org/alpha\"")},
        BrokenFile{"candidateWithoutId", manifestJSON(1, "a", candidateWithout("id"))},
        BrokenFile{"candidateWithoutName", manifestJSON(1, "a", candidateWithout("display_name"))},
        BrokenFile{"candidateWithoutLicense", manifestJSON(1, "a", candidateWithout("license"))},
        BrokenFile{"candidateWithoutSize", manifestJSON(1, "a", candidateWithout("size_gb"))},
        BrokenFile{"candidateWithoutRuntime", manifestJSON(1, "a", candidateWithout("runtime"))},
        BrokenFile{"candidateWithoutNotes", manifestJSON(1, "a", candidateWithout("notes"))},
        BrokenFile{"sizeAsText", manifestJSON(1, "a", QByteArray(kCandidateA).replace("1.5", "\"1.5\""))},
        BrokenFile{"sizeOverflows", manifestJSON(1, "a", QByteArray(kCandidateA).replace("1.5", "1e999"))},
        BrokenFile{"revisionBranchName", manifestJSON(1, "a", candidateWith("revision", "\"main\""))},
        BrokenFile{"revisionShortHash", manifestJSON(1, "a", candidateWith("revision", "\"0123abcd\""))},
        BrokenFile{"revisionNotHex", manifestJSON(1, "a", candidateWith("revision", "\"../../" + kRevision.mid(6) + "\""))},
        BrokenFile{"revisionNumber", manifestJSON(1, "a", candidateWith("revision", "1234"))},
        BrokenFile{"revisionNull", manifestJSON(1, "a", candidateWith("revision", "null"))},
        BrokenFile{"remoteCodeAsText", manifestJSON(1, "a", candidateWith("trust_remote_code", "\"true\""))},
        BrokenFile{"remoteCodeAsNumber", manifestJSON(1, "a", candidateWith("trust_remote_code", "1"))},
        BrokenFile{"serverNotObject", manifestJSON(1, "a", candidateWith("server", "\"http://127.0.0.1\""))},
        BrokenFile{"serverWithoutURL", manifestJSON(1, "a", candidateWith("server", R"({"model":"m"})"))},
        BrokenFile{"serverWithoutModel", manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h"})"))},
        BrokenFile{"serverEmptyModel",
                   manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h","model":""})"))},
        BrokenFile{"serverKeyEnvNumber",
                   manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h","model":"m","api_key_env":1})"))},
        BrokenFile{"serverConcurrencyZero",
                   manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h","model":"m","concurrency":0})"))},
        BrokenFile{"serverConcurrencyHuge",
                   manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h","model":"m","concurrency":65})"))},
        BrokenFile{"serverConcurrencyFraction",
                   manifestJSON(1, "a", candidateWith("server", R"({"base_url":"http://h","model":"m","concurrency":2.5})"))},
        BrokenFile{"deepNesting", QByteArray(100000, '[') + QByteArray(100000, ']')},
        BrokenFile{"binary", QByteArray("\x00\xff{\"schema_version\"", 20)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestCodec, IgnoresUnknownKeysAndKeepsUnknownSlots)
{
    // Unknown members at every level are ignored, and a slot other than ocr is kept. size_gb 0 is
    // valid.
    const QByteArray json =
        R"({"schema_version":1,"extra":[1],"slots":{"music":{"active_id":"m","worker_script":"music.py","future":true,)"
        R"("candidates":[{"id":"m","display_name":"M","license":"L","size_gb":0,"runtime":"r","notes":"n","stars":5}]}}})";
    const auto manifest = decodeManifest(json);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->slotConfigs.value("music").candidates.value(0).id, "m");
}

TEST(ManifestCodec, WritesCompactJSONInFieldOrderAndReadsItBack)
{
    RegistryManifest manifest{1, {}};
    // The strings hold quotes, a newline, a tab and non-ASCII text to check escaping, and the
    // translate slot checks an empty activeID.
    manifest.slotConfigs.insert("ocr", SlotConfig{"org/a \"quoted\"\n", "ocr_worker.py",
                                            {{"org/a \"quoted\"\n", "Ä ✓", "MIT", 5.8, "mlx-lm", "tab\there"},
                                             {"b", "B", "L", 0, "transformers", ""}}});
    manifest.slotConfigs.insert("translate", SlotConfig{"", "t.py", {}});
    const QByteArray encoded = encodeManifest(manifest);

    // Compact output: no newlines and no space after colons.
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains(": "));
    // first starts at the first candidate object, and its member names must appear in the fixed
    // order id, display_name, license, size_gb, runtime, notes.
    const QByteArray first = encoded.mid(encoded.indexOf("{\"id\""));
    const QList<qsizetype> positions = {first.indexOf("\"id\""), first.indexOf("\"display_name\""),
                                        first.indexOf("\"license\""), first.indexOf("\"size_gb\""),
                                        first.indexOf("\"runtime\""), first.indexOf("\"notes\"")};
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << encoded.constData();
    // 5.8 keeps its fraction, and 0 is written without one.
    EXPECT_TRUE(encoded.contains("\"size_gb\":5.8,")) << encoded.constData();
    EXPECT_TRUE(encoded.contains("\"size_gb\":0,")) << encoded.constData();

    EXPECT_EQ(decodeManifest(encoded), manifest);
}

TEST(ManifestCodec, RevisionAndRemoteCodeAreOptionalAndWrittenOnlyWhenSet)
{
    // Today's files carry neither member and read back byte for byte.
    const QByteArray plain = manifestJSON(1, "org/alpha", kCandidateA);
    const auto withoutThem = decodeManifest(plain);
    ASSERT_TRUE(withoutThem.has_value());
    const ModelCandidate alpha = withoutThem->slotConfigs.value("ocr").candidates.value(0);
    EXPECT_EQ(alpha.revision, QString());
    EXPECT_FALSE(alpha.trustRemoteCode);
    EXPECT_EQ(encodeManifest(*withoutThem), plain);

    // A hash in capitals names the same commit as the hub's lower-case snapshot folder.
    const QByteArray pinned =
        kCandidateA.chopped(1) + ",\"trust_remote_code\":true,\"revision\":\"" + kRevision.toUpper() + "\"}";
    const auto withThem = decodeManifest(manifestJSON(1, "org/alpha", pinned + "," + kCandidateB));
    ASSERT_TRUE(withThem.has_value());
    const QList<ModelCandidate> candidates = withThem->slotConfigs.value("ocr").candidates;
    // The revision is stored in lower case whatever case it was read in.
    EXPECT_EQ(candidates.value(0).revision, QString::fromLatin1(kRevision));
    EXPECT_TRUE(candidates.value(0).trustRemoteCode);
    EXPECT_EQ(candidates.value(1).revision, QString());
    EXPECT_FALSE(candidates.value(1).trustRemoteCode);

    const QByteArray encoded = encodeManifest(*withThem);
    // The encoder writes revision and then trust_remote_code after notes, and only for the
    // candidate that sets them.
    EXPECT_TRUE(encoded.contains("\"notes\":\"a\",\"revision\":\"" + kRevision + "\",\"trust_remote_code\":true}"))
        << encoded.constData();
    EXPECT_TRUE(encoded.contains(kCandidateB)) << encoded.constData();
    EXPECT_EQ(decodeManifest(encoded), withThem);

    // false is the default and is not written either.
    const auto explicitFalse = decodeManifest(manifestJSON(1, "org/alpha", candidateWith("trust_remote_code", "false")));
    ASSERT_TRUE(explicitFalse.has_value());
    EXPECT_EQ(encodeManifest(*explicitFalse), plain);
}

TEST(ManifestCodec, ServerCandidatesAreOptionalAndKeepTheRequiredMembers)
{
    // A server candidate still carries every member a reader without servers requires, so an
    // older Quillon reads the file and only sees one more candidate.
    const QByteArray server = candidateWith(
        "server", R"({"base_url":"https://gpu.example:8443/v1","model":"qwen3-vl","api_key_env":"GPU_KEY"})");
    const auto withServer = decodeManifest(manifestJSON(1, "org/alpha", server + "," + kCandidateB));
    ASSERT_TRUE(withServer.has_value());
    const QList<ModelCandidate> candidates = withServer->slotConfigs.value("ocr").candidates;
    ASSERT_TRUE(candidates.value(0).server.has_value());
    EXPECT_EQ(*candidates.value(0).server,
              (ServerEndpoint{"https://gpu.example:8443/v1", "qwen3-vl", "GPU_KEY", false, 4}));
    EXPECT_FALSE(candidates.value(1).server.has_value());

    const QByteArray encoded = encodeManifest(*withServer);
    // concurrency is written even though the input left it out, so the default becomes explicit in
    // the file.
    EXPECT_TRUE(encoded.contains(R"("notes":"a","server":{"base_url":"https://gpu.example:8443/v1","model":"qwen3-vl",)"
                                 R"("api_key_env":"GPU_KEY","concurrency":4}})"))
        << encoded.constData();
    EXPECT_EQ(decodeManifest(encoded), withServer);

    // What an older reader keeps of it: the candidate without the member it does not know.
    QJsonObject older = QJsonDocument::fromJson(server).object();
    older.remove(QStringLiteral("server"));
    EXPECT_TRUE(decodeManifest(manifestJSON(1, "org/alpha", QJsonDocument(older).toJson(QJsonDocument::Compact))));

    // The secret-store flag and a concurrency of 16 must survive a decode, encode and decode round
    // trip.
    const auto secret = decodeManifest(manifestJSON(
        1, "a", candidateWith("server", R"({"base_url":"http://h","model":"m","api_key_in_secret_store":true,"concurrency":16})")));
    ASSERT_TRUE(secret.has_value());
    const ServerEndpoint endpoint = *secret->slotConfigs.value("ocr").candidates.value(0).server;
    EXPECT_TRUE(endpoint.apiKeyInSecretStore);
    EXPECT_EQ(endpoint.concurrency, 16);
    EXPECT_EQ(decodeManifest(encodeManifest(*secret)), secret);
}

TEST(ManifestCodec, CommitHashes)
{
    EXPECT_TRUE(isCommitHash(QString::fromLatin1(kRevision)));
    EXPECT_TRUE(isCommitHash(QString::fromLatin1(kRevision).toUpper()));
    // Lengths 39 and 41, the non-hex g, and path-like text all fail; only exactly 40 hex
    // characters in either case pass.
    for (const char* text : {"", "main", "v1.0", "0123456789abcdef0123456789abcdef0123456", // 39
                             "0123456789abcdef0123456789abcdef012345678",                     // 41
                             "0123456789abcdef0123456789abcdef0123456g", "../../56789abcdef0123456789abcdef01234567"})
        EXPECT_FALSE(isCommitHash(QString::fromLatin1(text))) << text;
}

TEST(ModelSlotNames, RoundTripInOrder)
{
    // kAllSlots must yield these raw names in this order, and slotFromRawValue must invert
    // rawValue for each of them.
    const QStringList expected = {"ocr", "image_edit", "translate", "matting", "voiceover", "upscale", "music"};
    QStringList raw;
    for (ModelSlot slot : kAllSlots) {
        raw.append(rawValue(slot));
        EXPECT_EQ(slotFromRawValue(rawValue(slot)), slot);
    }
    EXPECT_EQ(raw, expected);
    // Name lookup is case-sensitive.
    EXPECT_FALSE(slotFromRawValue("OCR").has_value());
}

TEST(ModelCandidateHash, CoversEveryField)
{
    // The aggregate order is id, displayName, license, sizeGB, runtime, notes, then revision,
    // trustRemoteCode and server, as the initialiser at the server test shows.
    const ModelCandidate a{"id", "n", "l", 1, "r", "x"};
    ModelCandidate b = a;
    // Changing any single field, including the nested server concurrency, must change both == and
    // qHash.
    EXPECT_EQ(qHash(a), qHash(b));
    b.notes = "y";
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    b = a;
    b.revision = QString::fromLatin1(kRevision);
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    b = a;
    b.trustRemoteCode = true;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    b = a;
    b.server = ServerEndpoint{"http://127.0.0.1:8080", "m"};
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    ModelCandidate c = b;
    c.server->concurrency = 8;
    EXPECT_NE(b, c);
    EXPECT_NE(qHash(b), qHash(c));
}

// ---- Construction: built-in manifest and override

TEST_F(ModelRegistryTest, MissingBuiltInGivesEmptyRegistryAndCreatesSupportFolder)
{
    // With no built-in file the registry holds version 1 and no slots. Construction also creates
    // the folder for the override file.
    ModelRegistry registry(builtInPath());
    EXPECT_EQ(registry.manifest(), (RegistryManifest{1, {}}));
    EXPECT_FALSE(registry.config(ModelSlot::ocr).has_value());
    EXPECT_FALSE(registry.activeCandidate(ModelSlot::ocr).has_value());
    EXPECT_FALSE(registry.workerScriptURL(ModelSlot::ocr).has_value());
    EXPECT_EQ(registry.overrideURL(), overridePath());
    EXPECT_TRUE(QFileInfo(QFileInfo(overridePath()).path()).isDir());
}

TEST_F(ModelRegistryTest, BrokenBuiltInGivesEmptyRegistryEvenWithValidOverride)
{
    // The built-in candidate lacks notes, so the whole built-in file is rejected, while the
    // override is valid.
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", candidateWithout("notes")));
    writeFile(overridePath(), manifestJSON(1, "org/alpha", kCandidateA));
    ModelRegistry registry(builtInPath());
    // The empty built-in has version 1, so a version-1 override still applies in full.
    EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr)->id, "org/alpha");
}

TEST_F(ModelRegistryTest, OverrideOfSameVersionReplacesAllSlots)
{
    // The built-in defines music and ocr, and the override defines only ocr.
    writeFile(builtInPath(),
              R"({"schema_version":1,"slots":{"music":{"active_id":"","worker_script":"m.py","candidates":[]},)"
              R"("ocr":{"active_id":"org/alpha","worker_script":"ocr_worker.py","candidates":[)" + kCandidateA + "]}}}");
    writeFile(overridePath(), manifestJSON(1, "org/beta", kCandidateB));
    ModelRegistry registry(builtInPath());
    // An override with the same version replaces the whole slot map, so music is gone instead of
    // being merged in.
    EXPECT_FALSE(registry.config(ModelSlot::music).has_value());
    const auto ocr = registry.config(ModelSlot::ocr);
    ASSERT_TRUE(ocr.has_value());
    ASSERT_EQ(ocr->candidates.size(), 1);
    EXPECT_EQ(ocr->candidates[0].id, "org/beta");
}

TEST_F(ModelRegistryTest, IgnoredOverridesStayOnDiskUntouched)
{
    // Four files the registry must ignore: a different schema_version, a candidate missing notes,
    // binary bytes, and a 5 MiB object with no members.
    const QList<QByteArray> ignored = {
        manifestJSON(2, "org/beta", kCandidateA + "," + kCandidateB), // other version, active_id too
        manifestJSON(1, "org/beta", candidateWithout("notes")),
        "\x7f\x45\x4c\x46 garbage",
        "{" + QByteArray(5 * 1024 * 1024, ' ') + "}",
    };
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA + "," + kCandidateB));
    for (const QByteArray& bytes : ignored) {
        writeFile(overridePath(), bytes);
        ModelRegistry registry(builtInPath());
        // Each time the built-in manifest wins, and the override bytes stay as written because
        // construction never rewrites the file.
        EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr)->id, "org/alpha") << bytes.left(60).constData();
        EXPECT_EQ(readFile(overridePath()), bytes);
    }
}

TEST_F(ModelRegistryTest, OverridePathThatIsAFolderIsIgnoredAndSelectionStaysInMemory)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA));
    // A folder where the override file should be blocks writing it; the selection still takes
    // effect in memory, and the folder is left alone.
    QDir().mkpath(overridePath());
    ModelRegistry registry(builtInPath());
    registry.selectModel("org/beta", ModelSlot::ocr);
    EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr)->id, "org/beta");
    EXPECT_TRUE(QFileInfo(overridePath()).isDir());
}

// ---- Active candidate

TEST_F(ModelRegistryTest, ActiveCandidateFallsBackToFirstThenNone)
{
    struct Case {
        QByteArray activeID;
        QByteArray candidates;
        std::optional<QString> expected;
    };
    // Rows cover a matching id, an unknown id that falls back to the first candidate (org/beta
    // comes first there), an empty id with the same fallback, and no candidates giving nothing.
    const QList<Case> cases = {
        {"org/beta", kCandidateA + "," + kCandidateB, "org/beta"},
        {"org/unknown", kCandidateB + "," + kCandidateA, "org/beta"},
        {"", kCandidateA, "org/alpha"},
        {"org/alpha", "", std::nullopt},
    };
    for (const Case& c : cases) {
        writeFile(builtInPath(), manifestJSON(1, c.activeID, c.candidates));
        ModelRegistry registry(builtInPath());
        const auto active = registry.activeCandidate(ModelSlot::ocr);
        EXPECT_EQ(active ? std::optional<QString>(active->id) : std::nullopt, c.expected) << c.activeID.constData();
        // translate is not in these manifests, so it never has an active candidate.
        EXPECT_FALSE(registry.activeCandidate(ModelSlot::translate).has_value());
    }
}

// ---- Selection

TEST_F(ModelRegistryTest, SelectingUnknownModelAppendsCustomCandidateAndWritesOverride)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA + "," + kCandidateB));
    ModelRegistry registry(builtInPath());
    QList<QString> events;
    // The handler reads the active id during manifestAboutToChange, so that signal must fire
    // before the change and manifestChanged after it.
    QObject::connect(&registry, &ModelRegistry::manifestAboutToChange, [&] {
        events.append("before:" + registry.activeCandidate(ModelSlot::ocr)->id);
    });
    QObject::connect(&registry, &ModelRegistry::manifestChanged, [&] {
        events.append("after:" + registry.activeCandidate(ModelSlot::ocr)->id);
    });

    registry.selectModel("mlx-community/Qwen3-VL-8B-Instruct-4bit", ModelSlot::ocr);

    EXPECT_EQ(events, (QList<QString>{"before:org/alpha", "after:mlx-community/Qwen3-VL-8B-Instruct-4bit"}));
    const auto ocr = registry.config(ModelSlot::ocr);
    ASSERT_EQ(ocr->candidates.size(), 3);
    // An unknown id becomes a new candidate with the last path part as its name, license "Custom",
    // size 0 and a fixed note, appended at the end.
    EXPECT_EQ(ocr->candidates[2], (ModelCandidate{"mlx-community/Qwen3-VL-8B-Instruct-4bit",
                                                  "Qwen3-VL-8B-Instruct-4bit", "Custom", 0, "mlx-lm",
                                                  "User hot-swapped model"}));
    // The override file holds the whole new manifest, which a fresh registry built from the same
    // built-in reads back.
    EXPECT_EQ(decodeManifest(readFile(overridePath())), registry.manifest());

    // The next start reads the choice back.
    ModelRegistry again(builtInPath());
    EXPECT_EQ(again.manifest(), registry.manifest());
}

TEST_F(ModelRegistryTest, SelectingKnownModelOnlyMovesTheActiveID)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA + "," + kCandidateB));
    ModelRegistry registry(builtInPath());
    registry.selectModel("org/beta", ModelSlot::ocr);
    EXPECT_EQ(registry.config(ModelSlot::ocr)->candidates.size(), 2);
    EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr)->id, "org/beta");

    // Choosing the active model again changes nothing but still records the choice.
    QFile::remove(overridePath());
    int changed = 0;
    QObject::connect(&registry, &ModelRegistry::manifestChanged, [&] { ++changed; });
    registry.selectModel("org/beta", ModelSlot::ocr);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(QFileInfo::exists(overridePath()));
}

TEST_F(ModelRegistryTest, PuttingACandidateReplacesTheOneWithItsIdOrAppendsAndMakesItActive)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA + "," + kCandidateB));
    ModelRegistry registry(builtInPath());
    // The id combines model and address; putCandidate looks it up by id only, so later edits to
    // the endpoint replace this entry.
    ModelCandidate server{"server:m@http://127.0.0.1:8080", "Server", "", 0, "openai-server", "", {}, false,
                          ServerEndpoint{"http://127.0.0.1:8080", "m"}};
    EXPECT_TRUE(registry.putCandidate(server, ModelSlot::ocr));
    EXPECT_EQ(registry.config(ModelSlot::ocr)->candidates.size(), 3);
    // An id not yet in the slot is appended and made active, making three candidates.
    EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr), server);

    registry.selectModel("org/beta", ModelSlot::ocr);
    server.server->apiKeyEnv = "KEY_VAR";
    server.server->concurrency = 2;
    // After selecting org/beta, putting the edited server candidate replaces the entry with its
    // id, leaving three candidates, and makes it active again.
    EXPECT_TRUE(registry.putCandidate(server, ModelSlot::ocr));
    EXPECT_EQ(registry.config(ModelSlot::ocr)->candidates.size(), 3);
    EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr), server);
    // The change is persisted, as a fresh registry reading the override shows.
    EXPECT_EQ(ModelRegistry(builtInPath()).manifest(), registry.manifest());

    // putCandidate returns false for a slot the manifest does not have.
    EXPECT_FALSE(registry.putCandidate(server, ModelSlot::music));
}

TEST_F(ModelRegistryTest, CustomCandidateNamesAndRuntimes)
{
    struct Case {
        QByteArray candidates;
        QString id;
        QString displayName;
        QString runtime;
    };
    // The display name is the text after the last "/", so "a/b/c" gives "c". The runtime follows
    // the slot's existing candidates and falls back to mlx-lm when the slot has none.
    const QList<Case> cases = {
        {kCandidateA, "plainname", "plainname", "mlx-lm"},
        {QByteArray(kCandidateB).replace("mlx-lm", "transformers"), "a/b/c", "c", "transformers"},
        {"", "org/model", "model", "mlx-lm"},
    };
    for (const Case& c : cases) {
        writeFile(builtInPath(), manifestJSON(1, "", c.candidates));
        // Each row starts from the built-in file alone, since the previous row's selection wrote
        // an override.
        QFile::remove(overridePath());
        ModelRegistry registry(builtInPath());
        registry.selectModel(c.id, ModelSlot::ocr);
        const ModelCandidate added = registry.config(ModelSlot::ocr)->candidates.last();
        EXPECT_EQ(added.displayName, c.displayName);
        EXPECT_EQ(added.runtime, c.runtime);
        EXPECT_EQ(registry.activeCandidate(ModelSlot::ocr)->id, c.id);
    }
}

TEST_F(ModelRegistryTest, SelectingForMissingSlotChangesNothingAndWritesNothing)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA));
    ModelRegistry registry(builtInPath());
    const RegistryManifest before = registry.manifest();
    int about = 0;
    QObject::connect(&registry, &ModelRegistry::manifestAboutToChange, [&] { ++about; });
    // Selecting into a slot the manifest lacks emits no signal, changes nothing and creates no
    // file.
    registry.selectModel("org/x", ModelSlot::translate);
    EXPECT_EQ(registry.manifest(), before);
    EXPECT_EQ(about, 0);
    EXPECT_FALSE(QFileInfo::exists(overridePath()));
}

TEST_F(ModelRegistryTest, OutdatedOverrideIsReplacedByBuiltInSlotsPlusChoice)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA + "," + kCandidateB));
    // The override's version 2 differs from the built-in's 1, so it is ignored at load time.
    writeFile(overridePath(), manifestJSON(2, "org/zeta", kCandidateB));
    ModelRegistry registry(builtInPath());
    registry.selectModel("org/beta", ModelSlot::ocr);
    // Selecting writes a new override made of the built-in slots plus the choice. It has version
    // 1, both built-in candidates and active id org/beta, and replaces the outdated file.
    const auto written = decodeManifest(readFile(overridePath()));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->schemaVersion, 1);
    EXPECT_EQ(written->slotConfigs.value("ocr").candidates.size(), 2);
    EXPECT_EQ(written->slotConfigs.value("ocr").activeID, "org/beta");
}

// ---- Hugging Face cache

TEST_F(ModelRegistryTest, CacheFolderFollowsTheHubToolsEnvironment)
{
    struct Case {
        const char* hubCache;
        const char* hfHome;
        const char* xdgCache;
        QString expected;
    };
    const QString r = m_root.path();
    // Lookup order is HF_HUB_CACHE, then HF_HOME/hub, then XDG_CACHE_HOME/huggingface/hub, then
    // ~/.cache/huggingface/hub. Empty values count as unset, and a leading ~ expands to HOME.
    const QList<Case> cases = {
        {nullptr, nullptr, nullptr, home() + "/.cache/huggingface/hub"},
        {"", "", "", home() + "/.cache/huggingface/hub"},
        {nullptr, nullptr, "/xdg", "/xdg/huggingface/hub"},
        {nullptr, "/hfhome", "/xdg", "/hfhome/hub"},
        {nullptr, "~/hf", nullptr, home() + "/hf/hub"},
        {"/hubcache", "/hfhome", "/xdg", "/hubcache"},
    };
    for (const Case& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value) qputenv(name, value);
            else qunsetenv(name);
        };
        set("HF_HUB_CACHE", c.hubCache);
        set("HF_HOME", c.hfHome);
        set("XDG_CACHE_HOME", c.xdgCache);
        EXPECT_EQ(ModelRegistry::huggingFaceHubFolder(), c.expected);
    }
}

TEST_F(ModelRegistryTest, CacheStatusLooksOnlyForAVisibleSnapshotEntry)
{
    const QString id = "mlx-community/Qwen3-VL-8B-Instruct-4bit";
    // An id such as org/name maps to models--org--name/snapshots under the hub folder.
    const QString snapshots =
        home() + "/.cache/huggingface/hub/models--mlx-community--Qwen3-VL-8B-Instruct-4bit/snapshots";
    EXPECT_EQ(ModelRegistry::cacheStatus(id), ModelCacheStatus::notDownloaded());

    QDir().mkpath(snapshots);
    // An empty snapshots folder does not count.
    EXPECT_EQ(ModelRegistry::cacheStatus(id), ModelCacheStatus::notDownloaded());

    writeFile(snapshots + "/.DS_Store", "x");
    QDir().mkpath(snapshots + "/.incomplete");
    // Entries whose names start with a dot are skipped, whether they are files or folders.
    EXPECT_EQ(ModelRegistry::cacheStatus(id), ModelCacheStatus::notDownloaded());

    QDir().mkpath(snapshots + "/0123abcd");
    const ModelCacheStatus status = ModelRegistry::cacheStatus(id);
    EXPECT_TRUE(status.isCached());
    // A visible entry makes the model cached, and its path is reported.
    EXPECT_EQ(status.path(), snapshots + "/0123abcd");

    // Any visible entry counts, even a plain file: nothing inside the snapshot is examined.
    const QString other = home() + "/.cache/huggingface/hub/models--a--b/snapshots";
    writeFile(other + "/main", "");
    EXPECT_EQ(ModelRegistry::cacheStatus("a/b").path(), other + "/main");
}

TEST_F(ModelRegistryTest, APinnedRevisionIsCachedOnlyWithItsOwnSnapshot)
{
    const QString id = "Qwen/Qwen3-VL-2B-Instruct";
    const QString revision = QString::fromLatin1(kRevision);
    const QString snapshots = home() + "/.cache/huggingface/hub/models--Qwen--Qwen3-VL-2B-Instruct/snapshots";
    // Another commit's snapshot is there; the pinned one would still be downloaded.
    QDir().mkpath(snapshots + "/fedcba9876543210fedcba9876543210fedcba98");
    EXPECT_TRUE(ModelRegistry::cacheStatus(id).isCached());
    // With a pinned revision, only snapshots/<revision> counts, so another commit's folder leaves
    // it not downloaded.
    EXPECT_EQ(ModelRegistry::cacheStatus(id, revision), ModelCacheStatus::notDownloaded());

    writeFile(snapshots + "/" + revision, "not a folder");
    // A plain file named after the revision does not count; the pinned entry must be a folder.
    EXPECT_EQ(ModelRegistry::cacheStatus(id, revision), ModelCacheStatus::notDownloaded());
    QFile::remove(snapshots + "/" + revision);

    QDir().mkpath(snapshots + "/" + revision);
    EXPECT_EQ(ModelRegistry::cacheStatus(id, revision), ModelCacheStatus::cached(snapshots + "/" + revision));
    // An upper-case revision finds the lower-case folder.
    EXPECT_EQ(ModelRegistry::cacheStatus(id, revision.toUpper()), ModelCacheStatus::cached(snapshots + "/" + revision));

    // A revision that is no commit hash names no snapshot, whatever folders exist.
    QDir().mkpath(snapshots + "/main");
    QDir().mkpath(home() + "/.cache/huggingface/hub/secret");
    // Revisions that fail isCommitHash are refused before any lookup, so "main" is not matched and
    // "../../secret" cannot reach outside snapshots.
    for (const QString& bad : {QStringLiteral("main"), QStringLiteral("../../secret"), QStringLiteral(".")})
        EXPECT_EQ(ModelRegistry::cacheStatus(id, bad), ModelCacheStatus::notDownloaded()) << bad.toStdString();
}

TEST_F(ModelRegistryTest, CacheStatusReadsTheHubFolderFromHFHome)
{
    // Before the fix a model downloaded under HF_HOME was reported missing and never started offline.
    qputenv("HF_HOME", (m_root.path() + "/hf").toUtf8());
    // With HF_HOME set, the lookup must search HF_HOME/hub.
    QDir().mkpath(m_root.path() + "/hf/hub/models--Qwen--Qwen3-VL-2B-Instruct/snapshots/abc");
    EXPECT_EQ(ModelRegistry::cacheStatus("Qwen/Qwen3-VL-2B-Instruct").path(),
              m_root.path() + "/hf/hub/models--Qwen--Qwen3-VL-2B-Instruct/snapshots/abc");
}

TEST_F(ModelRegistryTest, HostileModelIDsStayInsideTheHubFolder)
{
    // "/" becomes "--", so an id cannot climb out of the hub folder.
    QDir().mkpath(home() + "/.cache/huggingface/secret/snapshots/x");
    EXPECT_FALSE(ModelRegistry::cacheStatus("../secret").isCached());
    EXPECT_FALSE(ModelRegistry::cacheStatus("../../huggingface/secret").isCached());
    // An empty id is never cached.
    EXPECT_FALSE(ModelRegistry::cacheStatus("").isCached());
}

// ---- Worker scripts

TEST_F(ModelRegistryTest, WorkersDirectoryPrefersAnExistingEnvironmentPath)
{
    writeFile(builtInPath(), manifestJSON(1, "org/alpha", kCandidateA));
    const QString custom = m_root.path() + "/my workers";
    QDir().mkpath(custom);
    // FARHOLLOW_WORKERS_DIR is honoured only when it names an existing folder. workerScriptURL
    // joins that folder and the slot's worker_script.
    qputenv("FARHOLLOW_WORKERS_DIR", custom.toUtf8());
    ModelRegistry registry(builtInPath());
    EXPECT_EQ(registry.workersDirectory(), custom);
    EXPECT_EQ(registry.workerScriptURL(ModelSlot::ocr), custom + "/ocr_worker.py");

    qputenv("FARHOLLOW_WORKERS_DIR", (m_root.path() + "/missing").toUtf8());
    ModelRegistry fallback(builtInPath());
    // For a folder that does not exist, the registry falls back to a directory whose path ends in
    // /workers.
    EXPECT_NE(fallback.workersDirectory(), m_root.path() + "/missing");
    EXPECT_TRUE(fallback.workersDirectory().endsWith("/workers"));
}

// ---- The manifest that ships

TEST_F(ModelRegistryTest, ShippedManifestOffersModelsThisPlatformCanRun)
{
    // The default constructor loads the manifest from builtInManifestPath, which the failure
    // message prints.
    ModelRegistry registry;
    const auto ocr = registry.config(ModelSlot::ocr);
    ASSERT_TRUE(ocr.has_value()) << ModelRegistry::builtInManifestPath().toStdString();
    EXPECT_EQ(ocr->workerScript, "ocr_worker.py");
    ASSERT_FALSE(ocr->candidates.isEmpty());
    // The ocr active id must name one of the listed candidates, so the fallback to the first
    // candidate is never needed.
    EXPECT_TRUE(std::any_of(ocr->candidates.begin(), ocr->candidates.end(),
                            [&](const ModelCandidate& c) { return c.id == ocr->activeID; }));
    for (const ModelCandidate& c : ocr->candidates) {
        const QString id = c.id.toLower();
        // MLX models and ids that would be swapped for one cannot run on Linux.
        EXPECT_FALSE(c.runtime.toLower().contains("mlx")) << c.id.toStdString();
        EXPECT_FALSE(id.startsWith("mlx-community/") || id.contains("-mlx")) << c.id.toStdString();
        // This id is excluded from the shipped list as well.
        EXPECT_FALSE(id.contains("qwen2.5-vl-7b")) << c.id.toStdString();
        // Each shipped candidate must have a positive size, a licence and a display name.
        EXPECT_GT(c.sizeGB, 0) << c.id.toStdString();
        EXPECT_FALSE(c.license.isEmpty());
        EXPECT_FALSE(c.displayName.isEmpty());
    }
}

} // namespace
