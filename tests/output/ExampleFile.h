#pragma once
// Reads the example files of tests/data/output: each example is an input and the expected
// output, written between marker lines:
//
//   ~~~ example <arguments>: <title>
//   input lines
//   ~~~ expect
//   expected lines
//   ~~~ end
//
// Lines outside examples are comments. Invisible characters are written visibly and
// decoded by `decodeVisible`: → tab, ␍ carriage return, ␀ NUL, ␠ space, ⟦XXXX⟧ one UTF-16 unit.

#include <ostream>
#include <string>
#include <vector>

namespace quillon::output::testing {

struct Example {
    std::string file;    // file name without extension, e.g. "parse_blocks"
    int line = 0;        // line of the example marker
    std::string arguments;
    std::string title;
    std::u16string input;
    std::u16string expected;
};

inline void PrintTo(const Example& example, std::ostream* out)
{
    *out << example.file << ".txt:" << example.line;
}

std::vector<Example> readExampleFile(const std::string& path, const std::string& name);
std::vector<Example> readAllExamples(const std::string& directory);
std::u16string decodeVisible(const std::string& utf8);
// Writes text for a failure message, with invisible characters made visible again.
std::string encodeVisible(const std::u16string& text);
// A line-by-line diff of expected against actual ("-" expected only, "+" actual only).
std::string lineDiff(const std::u16string& expected, const std::u16string& actual);

} // namespace quillon::output::testing
