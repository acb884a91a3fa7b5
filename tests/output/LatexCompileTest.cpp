// Every LaTeX export must compile: the export of each example of tests/data/output, taken as a
// model answer and as stored Markdown, is set in a small document and run through pdflatex.
#include "ExampleFile.h"

#include "output/FormatConversion.h"
#include "output/Normalization.h"
#include "output/OutputBlock.h"
#include "output/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace quillon::output::testing {
namespace {

namespace fs = std::filesystem;

// pdflatex without extra fonts sets Latin text and a few punctuation marks; other scripts and
// symbols written as characters (Greek, CJK, U+2212 minus, ...) become "?" before compiling.
// Control characters other than tab and line feed become spaces.
std::string settableUtf8(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool keep = (c >= 0x20 && c < 0x7F) || c == u'\n' || c == u'\t' || (c >= 0xA0 && c <= 0x17F) ||
                    std::u16string_view(u"\u2013\u2014\u2018\u2019\u201C\u201D\u2026\u20AC").find(c) !=
                        std::u16string_view::npos;
        if (keep) out += c;
        else if (c < 0x20 || c == 0x7F) out += u' ';
        else {
            out += u'?';
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        }
    }
    return toUtf8(out);
}

std::optional<OCRTask> taskOf(const std::string& arguments)
{
    return taskFromRawValue(arguments.substr(0, arguments.find(' ')));
}

// A formula answer's export is the bare source; in a document it goes where a math block goes.
std::u16string exportFor(OCRTask task, const std::u16string& markdown)
{
    std::vector<OutputBlock> blocks = parseBlocks(markdown);
    std::u16string latex = latexText(task, blocks);
    if (task == OCRTask::formula && blocks.size() == 1 && blocks[0].kind() == OutputBlock::Kind::math)
        return latexBlock(OutputBlock{OutputBlock::Math{latex}});
    return latex;
}

struct Piece {
    std::string where; // "file.txt:line title (how)"
    std::u16string latex;
};

// The exports of one example: its input as a model answer for its task (or a document), and
// as stored Markdown.
std::vector<Piece> exportsOf(const Example& example)
{
    std::string where = example.file + ".txt:" + std::to_string(example.line) + " " + example.title;
    std::vector<Piece> pieces;
    if (example.file == "latex_inline") {
        pieces.push_back({where + " (inline)", latexInline(example.input)});
        return pieces;
    }
    OCRTask task = OCRTask::document;
    if (example.file == "normalize" || example.file == "latex_text") task = taskOf(example.arguments).value_or(task);
    bool platform = example.file == "normalize" && example.arguments.find("platform") != std::string::npos;
    pieces.push_back({where + " (answer)", exportFor(task, normalizeOutput(example.input, task, platform))});
    pieces.push_back({where + " (markdown)", exportFor(task, example.input)});
    return pieces;
}

// Runs a program to its end; the child never outlives this call.
int run(const std::vector<std::string>& arguments, const fs::path& directory, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv;
    std::vector<std::string> owned = arguments;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quillon-latex-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(LatexExport, EveryExampleCompiles)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::map<std::string, std::vector<Piece>> byFile;
    for (const Example& example : readAllExamples(QUILLON_TEST_DATA "/output"))
        for (Piece& piece : exportsOf(example)) byFile[example.file].push_back(std::move(piece));
    ASSERT_FALSE(byFile.empty());

    for (const auto& [file, pieces] : byFile) {
        // One document per example file; the line each piece starts on names it in the log.
        std::string tex = "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n"
                          "\\usepackage{amsmath,amssymb,booktabs}\n\\begin{document}\n";
        std::vector<std::pair<int, std::string>> starts;
        for (const Piece& piece : pieces) {
            starts.emplace_back(static_cast<int>(std::count(tex.begin(), tex.end(), '\n')) + 1, piece.where);
            tex += "% " + settableUtf8(fromUtf8(piece.where)) + "\n" + settableUtf8(piece.latex) + "\n\n\\par\n";
        }
        tex += "\\end{document}\n";
        fs::path source = folder.path() / (file + ".tex");
        std::ofstream(source, std::ios::binary) << tex;
        fs::path log = folder.path() / (file + ".out");
        int status = run({"timeout", "120", "pdflatex", "-halt-on-error", "-interaction=nonstopmode",
                          "-no-shell-escape", source.filename().string()},
                         folder.path(), log);
        if (status == 0) continue;
        std::string output = readFile(log);
        // "l.<n>" in the log is the source line where pdflatex stopped.
        std::string culprit = "(no line in the log)";
        if (std::size_t at = output.find("\nl."); at != std::string::npos) {
            int line = std::atoi(output.c_str() + at + 3);
            for (const auto& [first, where] : starts)
                if (first <= line) culprit = where;
        }
        std::size_t error = output.find("\n!");
        ADD_FAILURE() << file << ".txt: pdflatex exited with " << status << "; first failing export: " << culprit
                      << "\n"
                      << (error == std::string::npos ? output.substr(output.size() > 2000 ? output.size() - 2000 : 0)
                                                     : output.substr(error, 800));
    }
}

} // namespace
} // namespace quillon::output::testing
