// How much of a list of real formulas the typesetter can show: every line is parsed and laid
// out with real fonts, and judged by the same formula check the application uses. Prints the
// accepted share, the commands nobody knows by how many formulas use them, and the other
// problems by kind. With --list, also every formula that is not accepted, with its source.

#include "FormulaFile.h"

#include "math/FormulaCheck.h"
#include "math/MathLayout.h"
#include "math/MathParser.h"
#include "math/qt/TextMeasurerQt.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace quillon::math;

namespace {

std::vector<std::pair<std::string, int>> byCount(const std::map<std::string, int>& counts)
{
    std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

} // namespace

int main(int argc, char** argv)
{
    const bool list = argc == 3 && std::strcmp(argv[1], "--list") == 0;
    if (argc != 2 && !list) {
        std::fprintf(stderr, "usage: math_coverage [--list] FILE (one formula per line, optionally after its source and a tab)\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::vector<bench::FormulaLine> formulas = bench::readFormulaFile(path);
    if (formulas.empty()) {
        std::fprintf(stderr, "math_coverage: no formulas in %s\n", path);
        return 2;
    }

    TextMeasurerQt measurer;
    MathLayout layout(measurer);
    std::map<std::string, int> unknown;  // command -> formulas using it
    std::map<std::string, int> problems; // first problem -> formulas
    std::map<std::string, std::pair<int, int>> bySource; // first part of the source -> accepted, all
    std::size_t accepted = 0, unknownOnly = 0, badBoxes = 0;
    for (const bench::FormulaLine& line : formulas) {
        MathParser parser(line.formula);
        const MathNode tree = parser.parse();
        const MathBox box = layout.layout(tree, true, false, 20);
        if (!std::isfinite(box.width) || !std::isfinite(box.ascent) || !std::isfinite(box.descent))
            ++badBoxes;
        for (const std::u16string& name : parser.unknownCommands())
            ++unknown["\\" + toUtf8(name)];
        const std::optional<std::u16string> problem = checkFormula(line.formula);
        auto& [sourceAccepted, sourceAll] = bySource[line.source.substr(0, line.source.find('/'))];
        ++sourceAll;
        if (!problem) {
            ++accepted;
            ++sourceAccepted;
            continue;
        }
        if (parser.errors().empty())
            ++unknownOnly;
        else
            ++problems[toUtf8(parser.errors().front())];
        if (list)
            std::printf("REJECTED %s: %s\t%s\n", line.source.c_str(), toUtf8(*problem).c_str(),
                        toUtf8(line.formula).c_str());
    }

    const double share = 100.0 * double(accepted) / double(formulas.size());
    std::printf("formulas: %zu\naccepted: %zu (%.2f %%)\n", formulas.size(), accepted, share);
    std::printf("rejected for unknown commands only: %zu; for other problems: %zu\n", unknownOnly,
                formulas.size() - accepted - unknownOnly);
    if (badBoxes)
        std::printf("laid out to a non-finite box: %zu\n", badBoxes);
    if (bySource.size() > 1) {
        std::printf("by source:\n");
        for (const auto& [source, counts] : bySource)
            std::printf("  %5d of %5d (%6.2f %%) %s\n", counts.first, counts.second,
                        100.0 * counts.first / counts.second, source.empty() ? "(unnamed)" : source.c_str());
    }
    std::printf("unknown commands (formulas using each):\n");
    for (const auto& [name, count] : byCount(unknown))
        std::printf("  %5d %s\n", count, name.c_str());
    std::printf("other problems (first one of each formula):\n");
    for (const auto& [text, count] : byCount(problems))
        std::printf("  %5d %s\n", count, text.c_str());
    std::printf("RESULT math_coverage %.2f\n", share);
    return 0;
}
