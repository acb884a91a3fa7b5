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
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

// Measures the output pipeline on one file read as raw bytes and decoded from UTF-8. Each of
// REPEATS passes (default 5, at least 1) chains normalization, block parsing, and LaTeX and CSV
// conversion, each stage taking the previous one's output, and adds each stage's time to its own
// total. Five normalization steps are then timed separately on the raw text, and cmark, when it
// can be spawned, on the same file as a reference. Rates are megabytes of the UTF-8 input per CPU
// second of this thread, while cmark's are the child's user plus system time. The environ declared
// here is the environment handed to the spawned cmark.
extern char** environ;

using namespace quillon;
using namespace quillon::output;

namespace {

// CPU time of this thread: the machine is shared, and wall time would measure the neighbours.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // Folds seconds and nanoseconds into one count: 2 s and 500 ns give 2'000'000'500.
        return time_point(duration(std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double seconds(const timeval& t)
{
    // 1 s and 250000 us give 1.25 s.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds (user plus system) that `cmark FILE > /dev/null` takes, or none without cmark.
std::optional<double> cmarkSeconds(const char* file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child goes to /dev/null so cmark's output never reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // argv needs writable char pointers, hence the local array and the string copy of the path.
    char program[] = "cmark";
    std::string path = file;
    char* argv[] = {program, path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks cmark up on PATH; a nonzero result means it could not be started.
    int spawned = posix_spawnp(&pid, "cmark", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    // wait4 also fills in the child's resource usage; a failed wait, a signal or a nonzero exit
    // all count as no cmark.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
    // A non-numeric count parses as 0 and is raised to 1.
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::u16string text = fromUtf8(bytes);
    // Decimal megabytes of the UTF-8 file, not of the decoded UTF-16 text.
    double megabytes = static_cast<double>(bytes.size()) / 1e6;

    Clock::duration normalize{}, parse{}, latex{}, csv{};
    // Output sizes are summed and printed as the checksum, so every stage's result is used.
    std::size_t sink = 0;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        std::u16string markdown = normalizeOutput(text, OCRTask::document, false);
        auto t1 = Clock::now();
        std::vector<OutputBlock> blocks = parseBlocks(markdown);
        auto t2 = Clock::now();
        std::u16string tex = latexText(OCRTask::document, blocks);
        auto t3 = Clock::now();
        // A block list with no CSV form counts as an empty table.
        std::u16string table = csvText(blocks).value_or(u"");
        auto t4 = Clock::now();
        normalize += t1 - t0;
        parse += t2 - t1;
        latex += t3 - t2;
        csv += t4 - t3;
        sink += markdown.size() + blocks.size() + tex.size() + table.size();
    }
    // Input megabytes over all passes per second of a stage's total: 2 MB, 5 repeats and 0.5 s
    // give 20 MB/s.
    auto rate = [&](Clock::duration d) { return megabytes * repeats / seconds(d); };
    std::printf("input: %s, %.2f MB, %d repeats, CPU time of the thread (checksum %zu)\n", argv[1], megabytes, repeats, sink);
    std::printf("normalize: %8.2f MB/s  (%.1f ms per pass)\n", rate(normalize), 1e3 * seconds(normalize) / repeats);
    std::printf("parse:     %8.2f MB/s  (%.1f ms per pass)\n", rate(parse), 1e3 * seconds(parse) / repeats);
    std::printf("latex:     %8.2f MB/s  (%.1f ms per pass)\n", rate(latex), 1e3 * seconds(latex) / repeats);
    std::printf("csv:       %8.2f MB/s  (%.1f ms per pass)\n", rate(csv), 1e3 * seconds(csv) / repeats);
    // Where normalization spends its time: each document step alone over the same text.
    auto step = [&](const char* name, auto&& function) {
        auto t0 = Clock::now();
        // Each step gets the original text rather than the previous step's output, so the steps
        // are timed independently of one another.
        for (int r = 0; r < repeats; ++r) sink += function(text).size();
        std::printf("  %-22s %8.2f MB/s\n", name, rate(Clock::now() - t0));
    };
    step("stripOuterCodeFence", [](const std::u16string& t) { return stripOuterCodeFence(t); });
    step("convertBackslashMath", [](const std::u16string& t) { return convertBackslashMath(t); });
    step("convertAlignedColumns", [](const std::u16string& t) { return convertAlignedColumns(t); });
    step("cleanInlineHTML", [](const std::u16string& t) { return cleanInlineHTML(t); });
    step("normalizePipeTables", [](const std::u16string& t) { return normalizePipeTables(t); });
    double cmarkTotal = 0;
    bool haveCmark = true;
    // Stops at the first failed run, and one failure drops the reference figure.
    for (int r = 0; r < repeats && haveCmark; ++r) {
        auto once = cmarkSeconds(argv[1]);
        haveCmark = once.has_value();
        cmarkTotal += once.value_or(0);
    }
    if (haveCmark) {
        double cmarkRate = megabytes * repeats / cmarkTotal;
        std::printf("cmark FILE > /dev/null: %8.2f MB/s  (%.1f ms per run, CPU time of the process)\n", cmarkRate,
                    1e3 * cmarkTotal / repeats);
        // Above 1, normalization plus parsing gets through more megabytes per CPU second than
        // cmark; one side is thread time, the other process time.
        std::printf("normalize+parse / cmark: %.2fx\n", rate(normalize + parse) / cmarkRate);
    } else {
        std::printf("cmark not found; no reference figure\n");
    }
    std::printf("RESULT output_mb_per_s %.2f\n", rate(normalize + parse));
    return 0;
}
