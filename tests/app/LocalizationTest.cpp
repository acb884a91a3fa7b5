#include "app/Localization.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace quillon::app;

TEST(Localization, TableHas81UniqueKeys)
{
    EXPECT_EQ(localizationTableSize(), 81);
    EXPECT_EQ(germanText(u"Screen Snip"), QStringLiteral("Bildschirmfoto"));
    EXPECT_EQ(germanText(u"using macOS Vision plain text."), QStringLiteral("macOS Vision-Klartext wird verwendet."));
}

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
    EXPECT_EQ(localized(QStringLiteral("Apple Vision")), QStringLiteral("Tesseract"));
    EXPECT_EQ(localized(QStringLiteral("Copy Markdown (⌘C)")), QStringLiteral("Copy Markdown (Ctrl+C)"));
    setOverrideLanguage(QStringLiteral("de"));
    EXPECT_EQ(localized(QStringLiteral("Use Apple Vision Now")), QStringLiteral("Tesseract jetzt nutzen"));
    EXPECT_EQ(localized(QStringLiteral("Open System Settings")), QStringLiteral("Einstellungen öffnen"));
}
