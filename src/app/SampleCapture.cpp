#include "app/SampleCapture.h"

#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "output/PipeTable.h"

namespace quillon::app {

namespace {

const char16_t* const kSampleFormula =
    u"f(x \\mid \\mu, \\sigma^2) = \\frac{1}{\\sqrt{2\\pi\\sigma^2}}\\, e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}";

output::RowList sampleTableRows()
{
    return {
        {u"Region", u"Q1", u"Q2", u"Q3", u"Q4", u"FY"},
        {u"North America", u"48.2", u"51.7", u"55.3", u"61.9", u"217.1"},
        {u"Europe", u"31.4", u"33.0", u"34.8", u"38.2", u"137.4"},
        {u"Asia Pacific", u"27.9", u"30.6", u"35.1", u"40.4", u"134.0"},
        {u"Latin America", u"9.6", u"10.2", u"11.1", u"12.5", u"43.4"},
        {u"Total", u"117.1", u"125.5", u"136.3", u"153.0", u"531.9"},
    };
}

std::u16string documentResult(const std::u16string& table)
{
    std::u16string text = u"## 4.2 Demand model\n\n"
                          u"Quarterly demand is modeled as a normal distribution with mean $\\mu$ and variance "
                          u"$\\sigma^2$, fitted to the regional revenue series reported in Table 3.\n\n"
                          u"$$\n";
    text += kSampleFormula;
    text += u" \\tag{4}\n$$\n\n"
            u"**Table 3.** Quarterly revenue by region (USD millions)\n\n";
    text += table;
    return text;
}

} // namespace

std::u16string sampleFormula()
{
    return kSampleFormula;
}

Capture sampleCapture()
{
    const bool german = interfaceIsGerman();
    Capture capture = makeCapture(german ? QStringLiteral("Beispielseite") : QStringLiteral("Sample Page"),
                                  german ? QStringLiteral("Nachfragemodell") : QStringLiteral("Demand model"),
                                  samplePagePath());
    const std::u16string table = output::renderPipeTable(sampleTableRows());
    capture.results = {
        {QStringLiteral("ocr"), QString::fromStdU16String(documentResult(table))},
        {QStringLiteral("table"), QString::fromStdU16String(table)},
        {QStringLiteral("formula"), QStringLiteral("$$\n") + QString::fromStdU16String(kSampleFormula) + QStringLiteral("\n$$")},
    };
    return capture;
}

bool renderSamplePage()
{
    // Drawn once the math typesetter is available.
    return false;
}

} // namespace quillon::app
