// Throughput of the math typesetter on a file of formulas (one per line): parsing alone, and
// parsing plus layout with real fonts through the shared text engine, after a warm-up pass.
// Also times a cold pass (empty caches) and long concatenations, to show cost grows linearly.

#include "FormulaFile.h"

#include "math/MathLayout.h"
#include "math/MathParser.h"
#include "math/qt/TextMeasurerQt.h"

#include <QGuiApplication>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace quillon::math;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::u16string> readFormulas(const char* path)
{
    std::vector<std::u16string> formulas;
    for (bench::FormulaLine& line : bench::readFormulaFile(path))
        formulas.push_back(std::move(line.formula));
    return formulas;
}

double cpuRate = 0; // formulas per second of this process's processor time, of the last perSecond

// Runs one pass over every formula until at least `seconds` have passed; formulas per second.
// Also sets cpuRate, which other work on a busy machine disturbs less than the wall clock.
template<class Pass>
double perSecond(std::size_t count, double seconds, Pass pass)
{
    std::size_t done = 0;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    double elapsed = 0;
    do {
        pass();
        done += count;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    cpuRate = double(done) / (double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    return double(done) / elapsed;
}

double sink = 0; // keeps results observable so no pass is optimised away

void parseAll(const std::vector<std::u16string>& formulas)
{
    for (const auto& f : formulas)
        sink += double(parseMath(f).value.index());
}

void parseAndLayOut(const std::vector<std::u16string>& formulas, TextMeasurer& measurer)
{
    MathLayout layout(measurer);
    for (const auto& f : formulas)
        sink += layout.layout(parseMath(f), true, false, 20).width;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: math_bench FILE (one formula per line, optionally after its source and a tab)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::vector<std::u16string> formulas = readFormulas(argv[1]);
    if (formulas.empty()) {
        std::fprintf(stderr, "math_bench: no formulas in %s\n", argv[1]);
        return 2;
    }
    std::size_t chars = 0;
    for (const auto& f : formulas)
        chars += f.size();
    std::printf("formulas: %zu (%zu UTF-16 units)\n", formulas.size(), chars);

    TextMeasurerQt coldMeasurer;
    const auto coldStart = Clock::now();
    parseAndLayOut(formulas, coldMeasurer);
    const double cold = std::chrono::duration<double>(Clock::now() - coldStart).count();
    std::printf("cold parse+layout (empty caches): %.0f formulas/s\n", double(formulas.size()) / cold);

    TextMeasurerQt measurer;
    parseAndLayOut(formulas, measurer); // warm-up
    const double parse = perSecond(formulas.size(), 2.0, [&] { parseAll(formulas); });
    std::printf("parse: %.0f formulas/s (%.0f per processor second)\n", parse, cpuRate);
    const double full = perSecond(formulas.size(), 3.0, [&] { parseAndLayOut(formulas, measurer); });
    std::printf("parse+layout: %.0f formulas/s (%.0f per processor second)\n", full, cpuRate);

    // Linear growth: the whole corpus joined into ever longer single formulas.
    for (int copies : {1, 4, 16}) {
        std::u16string joined;
        for (int c = 0; c < copies; ++c)
            for (const auto& f : formulas)
                joined += f + u" ";
        const std::vector<std::u16string> one{joined};
        parseAndLayOut(one, measurer);
        const double rate = perSecond(1, 1.0, [&] { parseAndLayOut(one, measurer); });
        std::printf("one formula of %zu units: %.2f us per 1000 units\n", joined.size(),
                    1e9 / (rate * double(joined.size())));
    }
    std::printf("(checksum %.1f)\n", sink);
    std::printf("RESULT math_formulas_per_s %.0f\n", full);
    return 0;
}
