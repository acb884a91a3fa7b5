// Runs with a German interface language (set by CMake before the process starts, since the
// system locale is read once).
#include "platform/TextRecognizerTesseract.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace quillon::platform;

TEST(TextRecognitionLanguages, GermanInterfaceAddsGermanWhenInstalled)
{
    ASSERT_TRUE(QLocale::system().uiLanguages().value(0).startsWith("de"))
        << QLocale::system().uiLanguages().join(",").toStdString();
    const bool german = installedTextRecognitionLanguages().contains("deu");
    EXPECT_EQ(textRecognitionLanguages(), german ? "eng+deu" : "eng");

    qputenv("QUILLON_OCR_LANGS", "eng");
    EXPECT_EQ(textRecognitionLanguages(), "eng");
    qunsetenv("QUILLON_OCR_LANGS");
}
