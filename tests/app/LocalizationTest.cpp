/*
 * Tests the English-to-German table and how a language is chosen from it. germanText looks up one
 * entry. localizedIn returns German only for tags whose language part is "de" in any letter case,
 * and otherwise returns the English key unchanged. setOverrideLanguage replaces the preferred
 * language for localized and interfaceIsGerman. The fixture clears that override after each test,
 * since it would otherwise carry into later tests. Engine error texts are checked in both
 * languages for matching %1–%3 places and for arguments filled in once.
 */
#include "app/EngineErrorText.h"
#include "app/Localization.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace quillon::app;

TEST(Localization, TableHas81UniqueKeys)
{
    // The count is pinned, so adding or removing a table entry means changing this number too.
    EXPECT_EQ(localizationTableSize(), 81);
    EXPECT_EQ(germanText(u"Screen Snip"), QStringLiteral("Bildschirmfoto"));
    EXPECT_EQ(germanText(u"using macOS Vision plain text."), QStringLiteral("macOS Vision-Klartext wird verwendet."));
}

// One row: a language tag, the English key looked up, and the text expected back.
struct LanguageCase {
    const char* language;
    const char* english;
    const char* expected;
};

class LocalizationLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LocalizationLanguages, TableLookup)
{
    const LanguageCase& c = GetParam();
    EXPECT_EQ(localizedIn(QString::fromUtf8(c.language), QString::fromUtf8(c.english)), QString::fromUtf8(c.expected));
}

// A region suffix or capital letters still select German, and any other language returns the key
// itself. Keys missing from the table ("Page 1") come back unchanged, and matching is
// case-sensitive, as "copy latex" shows. Two English keys can share one German text ("On-Device"
// and "Local").
INSTANTIATE_TEST_SUITE_P(Cases, LocalizationLanguages, ::testing::Values(
    LanguageCase{"de-CH", "Copy LaTeX", "LaTeX kopieren"},
    LanguageCase{"de", "Copy LaTeX", "LaTeX kopieren"},
    LanguageCase{"de-AT", "Recent", "Zuletzt kopiert"},
    LanguageCase{"DE", "Retry", "Wiederholen"},
    LanguageCase{"en-GB", "Copy LaTeX", "Copy LaTeX"},
    LanguageCase{"fr", "Copy LaTeX", "Copy LaTeX"},
    LanguageCase{"de", "Page 1", "Page 1"},
    LanguageCase{"de", "Apple Vision", "Apple Vision"},
    LanguageCase{"de", "On-Device", "Lokal"},
    LanguageCase{"de", "Local", "Lokal"},
    LanguageCase{"de", "copy latex", "copy latex"},
    LanguageCase{"de", "Open File…", "Datei öffnen…"}));

class LocalizationOverride : public ::testing::Test {
protected:
    // Clearing to nullopt keeps an override from leaking into later tests in the same process.
    void TearDown() override { setOverrideLanguage(std::nullopt); }
};

TEST_F(LocalizationOverride, OverrideReplacesThePreferredLanguage)
{
    setOverrideLanguage(QStringLiteral("DE"));
    EXPECT_TRUE(interfaceIsGerman());
    EXPECT_EQ(localized(QStringLiteral("Copy CSV")), QStringLiteral("CSV kopieren"));
    setOverrideLanguage(QStringLiteral("en"));
    EXPECT_EQ(localized(QStringLiteral("Copy CSV")), QStringLiteral("Copy CSV"));
}

TEST_F(LocalizationOverride, PlatformNamesReplaceTheOriginalPlatformsNames)
{
    setOverrideLanguage(QStringLiteral("en"));
    // localized also swaps in the platform's recognizer name and shortcut notation, even in
    // English. localizedIn in the table cases leaves "Apple Vision" as it is.
    EXPECT_EQ(localized(QStringLiteral("Apple Vision")), QStringLiteral("Tesseract"));
    EXPECT_EQ(localized(QStringLiteral("Copy Markdown (⌘C)")), QStringLiteral("Copy Markdown (Ctrl+C)"));
    setOverrideLanguage(QStringLiteral("de"));
    EXPECT_EQ(localized(QStringLiteral("Use Apple Vision Now")), QStringLiteral("Tesseract jetzt nutzen"));
    EXPECT_EQ(localized(QStringLiteral("Open System Settings")), QStringLiteral("Einstellungen öffnen"));
}

TEST(EngineErrorWords, EveryCodeHasGermanWordsWithTheSamePlaces)
{
    using Code = quillon::engine::EngineError::Code;
    // From the first code to the last one declared.
    for (int n = int(Code::reported); n <= int(Code::answerWithoutText); ++n) {
        // Walking the enum as integers assumes the codes are contiguous from reported to
        // answerWithoutText, so a code declared after answerWithoutText is never checked.
        const QString english = englishErrorText(Code(n));
        SCOPED_TRACE(english.toStdString());
        if (Code(n) == Code::reported) continue; // another program's words, passed on as they are
        const std::optional<QString> german = germanText(english);
        ASSERT_TRUE(german.has_value());
        // A place must appear in the German text exactly when it appears in the English one, so
        // the same arguments fill the same slots.
        for (const char* place : {"%1", "%2", "%3"})
            EXPECT_EQ(german->contains(QLatin1String(place)), english.contains(QLatin1String(place))) << place;
    }
}

TEST(EngineErrorWords, ArgumentsFillTheirPlacesOnceInEitherLanguage)
{
    using quillon::engine::EngineError;
    struct Case {
        EngineError error;
        QString english;
        QString german;
    };
    // The third case shows that substitution does not rescan inserted text. The reported case
    // returns its single argument unchanged in both languages.
    const Case cases[] = {
        {{EngineError::Code::unreadableImage}, "Could not read image", "Bild konnte nicht gelesen werden"},
        {{EngineError::Code::connectTimeout, {"10.0.0.2:8000", "0.5"}},
         "The server at 10.0.0.2:8000 could not be reached within 0.5 s",
         "Der Server unter 10.0.0.2:8000 war in 0.5 s nicht erreichbar"},
        // A server's own explanation that holds a place of its own stays as it is.
        {{EngineError::Code::httpStatusSaying, {"h:1", "500", "at 100%2 load"}},
         "The server at h:1 answered HTTP 500: at 100%2 load",
         "Der Server unter h:1 antwortete mit HTTP 500: at 100%2 load"},
        {{EngineError::Code::reported, {"Error opening data file eng.traineddata"}},
         "Error opening data file eng.traineddata", "Error opening data file eng.traineddata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        EXPECT_EQ(errorTextIn(QStringLiteral("en"), c.error), c.english);
        EXPECT_EQ(errorTextIn(QStringLiteral("de-DE"), c.error), c.german);
    }
}
