// What a copy builds beside its plain text, over one Markdown result: the HTML with every formula
// as MathML, the tab-separated table, and the Markdown the word-processor export gives pandoc.
// Usage: copy_bench FILE [REPEATS]. Copy must stay instant: RESULT is the milliseconds of CPU time
// the HTML and TSV of the file take together, per pass (the slowest pass is printed beside it).
#include "output/FormatConversion.h"
#include "output/OutputBlock.h"
#include "output/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

using namespace quillon::output;

namespace {

// CPU time of this thread: the machine is shared, and wall time would measure the neighbours.
double threadMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::vector<OutputBlock> blocks = parseBlocks(fromUtf8(bytes));

    double slowestCopy = 0, html = 0, tsv = 0, pandoc = 0;
    std::size_t sink = 0;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = threadMilliseconds();
        sink += htmlDocument(blocks).size();
        const double t1 = threadMilliseconds();
        sink += tsvText(blocks).value_or(u"").size();
        const double t2 = threadMilliseconds();
        sink += pandocMarkdown(blocks).size();
        const double t3 = threadMilliseconds();
        html += t1 - t0;
        tsv += t2 - t1;
        pandoc += t3 - t2;
        slowestCopy = std::max(slowestCopy, t2 - t0);
    }
    std::printf("input: %s, %zu bytes, %zu blocks, %d repeats, CPU time of the thread (checksum %zu)\n", argv[1],
                bytes.size(), blocks.size(), repeats, sink);
    std::printf("html+mathml: %.2f ms per pass\n", html / repeats);
    std::printf("tsv:         %.2f ms per pass\n", tsv / repeats);
    std::printf("pandoc md:   %.2f ms per pass\n", pandoc / repeats);
    std::printf("slowest copy: %.2f ms\n", slowestCopy);
    std::printf("RESULT copy_forms_ms %.2f\n", (html + tsv) / repeats);
    return 0;
}
