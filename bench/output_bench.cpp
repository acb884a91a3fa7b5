// Throughput of the output processing over one Markdown or model-answer file: normalization
// (document task, model answer), block parsing, and the LaTeX and CSV conversions.
// Usage: output_bench FILE [REPEATS]
#include "output/FormatConversion.h"
#include "output/Normalization.h"
#include "output/OutputBlock.h"
#include "output/Text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace quillon;
using namespace quillon::output;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::u16string text = fromUtf8(bytes);
    double megabytes = static_cast<double>(bytes.size()) / 1e6;

    Clock::duration normalize{}, parse{}, latex{}, csv{};
    std::size_t sink = 0;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        std::u16string markdown = normalizeOutput(text, OCRTask::document, false);
        auto t1 = Clock::now();
        std::vector<OutputBlock> blocks = parseBlocks(markdown);
        auto t2 = Clock::now();
        std::u16string tex = latexText(OCRTask::document, blocks);
        auto t3 = Clock::now();
        std::u16string table = csvText(blocks).value_or(u"");
        auto t4 = Clock::now();
        normalize += t1 - t0;
        parse += t2 - t1;
        latex += t3 - t2;
        csv += t4 - t3;
        sink += markdown.size() + blocks.size() + tex.size() + table.size();
    }
    auto rate = [&](Clock::duration d) { return megabytes * repeats / seconds(d); };
    std::printf("input: %s, %.2f MB, %d repeats (checksum %zu)\n", argv[1], megabytes, repeats, sink);
    std::printf("normalize: %8.2f MB/s  (%.1f ms per pass)\n", rate(normalize), 1e3 * seconds(normalize) / repeats);
    std::printf("parse:     %8.2f MB/s  (%.1f ms per pass)\n", rate(parse), 1e3 * seconds(parse) / repeats);
    std::printf("latex:     %8.2f MB/s  (%.1f ms per pass)\n", rate(latex), 1e3 * seconds(latex) / repeats);
    std::printf("csv:       %8.2f MB/s  (%.1f ms per pass)\n", rate(csv), 1e3 * seconds(csv) / repeats);
    // Where normalization spends its time: each document step alone over the same text.
    auto step = [&](const char* name, auto&& function) {
        auto t0 = Clock::now();
        for (int r = 0; r < repeats; ++r) sink += function(text).size();
        std::printf("  %-22s %8.2f MB/s\n", name, rate(Clock::now() - t0));
    };
    step("stripOuterCodeFence", [](const std::u16string& t) { return stripOuterCodeFence(t); });
    step("convertBackslashMath", [](const std::u16string& t) { return convertBackslashMath(t); });
    step("convertAlignedColumns", [](const std::u16string& t) { return convertAlignedColumns(t); });
    step("cleanInlineHTML", [](const std::u16string& t) { return cleanInlineHTML(t); });
    step("normalizePipeTables", [](const std::u16string& t) { return normalizePipeTables(t); });
    std::printf("RESULT output_mb_per_s %.2f\n", rate(normalize + parse));
    return 0;
}
