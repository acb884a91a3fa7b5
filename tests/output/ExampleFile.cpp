/*
 * Reads example files into Example records and prepares text for failure messages. readAllExamples
 * picks a directory's .txt files in sorted path order and hands each to readExampleFile. That
 * function is a three-state line scanner: it gathers input and expected lines between marker
 * lines, then joins them and decodes them with decodeVisible. encodeVisible turns text back into
 * its visible form, and lineDiff compares two texts through it, line by line, with a
 * longest-common-subsequence table.
 */
#include "ExampleFile.h"

#include "output/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillon::output::testing {

namespace {

bool startsWith(const std::string& s, const std::string& prefix)
{
    // compare clamps the length to s, so a prefix longer than s compares unequal instead of
    // throwing.
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::u16string joinDecoded(const std::vector<std::string>& lines)
{
    // Lines are rejoined with '\n' before decoding, so the text has no trailing newline: {"a","b"}
    // gives "a\nb", and an empty list gives an empty string.
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return decodeVisible(joined);
}

} // namespace

std::u16string decodeVisible(const std::string& utf8)
{
    // Every marker character is a single UTF-16 unit, so one comparison per unit finds it.
    std::u16string text = fromUtf8(utf8);
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'→') out += u'\t';
        else if (c == u'␍') out += u'\r';
        else if (c == u'␀') out += u'\0';
        else if (c == u'␠') out += u' ';
        else if (c == u'⟦') {
            // The characters between ⟦ and ⟧ are narrowed to char and parsed as hex, so ⟦00A0⟧
            // yields unit 0x00A0. i then moves to the closing bracket, and the loop's ++i resumes
            // after it.
            std::size_t close = text.find(u'⟧', i);
            std::string hex;
            for (std::size_t k = i + 1; k < close; ++k) hex += static_cast<char>(text[k]);
            out += static_cast<char16_t>(std::stoul(hex, nullptr, 16));
            i = close;
        } else out += c;
    }
    return out;
}

std::string encodeVisible(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        // Tab, carriage return and NUL get their markers back. Every surrogate unit, paired or
        // lone, becomes ⟦XXXX⟧ with four uppercase hex digits, so toUtf8 never receives a
        // surrogate.
        if (c == u'\t') out += u'→';
        else if (c == u'\r') out += u'␍';
        else if (c == u'\0') out += u'␀';
        else if (c >= 0xD800 && c <= 0xDFFF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
            out += u'⟦';
            for (const char* h = hex; *h; ++h) out += static_cast<char16_t>(*h);
            out += u'⟧';
        } else out += c;
    }
    std::string utf8 = toUtf8(out);
    // Trailing blanks matter in these files; show them.
    std::string shown;
    // Only trailing spaces turn into ␠: "ab  " becomes "ab␠␠", "  " becomes "␠␠", and inner spaces
    // stay. getline yields no empty last line, so a final newline in text is lost here.
    std::istringstream lines(utf8);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!first) shown += '\n';
        first = false;
        std::size_t end = line.find_last_not_of(' ');
        std::size_t keep = end == std::string::npos ? 0 : end + 1;
        shown += line.substr(0, keep);
        for (std::size_t k = keep; k < line.size(); ++k) shown += "␠";
    }
    return shown;
}

std::vector<Example> readExampleFile(const std::string& path, const std::string& name)
{
    // A file that cannot be opened yields no lines, so the result is simply empty.
    std::ifstream in(path);
    std::vector<Example> examples;
    std::string line;
    int number = 0;
    // Markers count only in the matching state. "~~~ end" during input, or "~~~ example" inside an
    // example, is kept as a content line, and stray markers outside examples are ignored.
    enum class State { outside, input, expected } state = State::outside;
    Example current;
    std::vector<std::string> inputLines, expectedLines;
    while (std::getline(in, line)) {
        ++number;
        if (state == State::outside && startsWith(line, "~~~ example")) {
            current = Example{};
            current.file = name;
            current.line = number;
            // The header is whatever follows the 11 characters of "~~~ example". For example, "
            // formula platform: Two lines" gives arguments "formula platform" and title " Two
            // lines", with the title's leading space kept. An all-space argument part trims to
            // empty because npos + 1 wraps to 0. Without a colon, the whole header is arguments
            // and the title stays empty.
            std::string header = line.substr(11);
            std::size_t colon = header.find(':');
            current.arguments = header.substr(0, colon);
            current.arguments.erase(0, current.arguments.find_first_not_of(' '));
            current.arguments.erase(current.arguments.find_last_not_of(' ') + 1);
            if (colon != std::string::npos) current.title = header.substr(colon + 1);
            inputLines.clear();
            expectedLines.clear();
            state = State::input;
        } else if (state == State::input && line == "~~~ expect") {
            state = State::expected;
        } else if (state == State::expected && line == "~~~ end") {
            current.input = joinDecoded(inputLines);
            current.expected = joinDecoded(expectedLines);
            // Only examples closed by "~~~ end" are kept; one still open at end of file is
            // dropped.
            examples.push_back(current);
            state = State::outside;
        } else if (state == State::input) {
            inputLines.push_back(line);
        } else if (state == State::expected) {
            expectedLines.push_back(line);
        }
    }
    return examples;
}

std::vector<Example> readAllExamples(const std::string& directory)
{
    // Lists the top directory only, with no recursion, and a missing directory makes
    // directory_iterator throw. Sorting gives a stable test order, since iteration order is
    // unspecified.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Example> all;
    for (const auto& file : files) {
        // The stem becomes Example::file, which ExampleRunner uses to choose the operation.
        std::vector<Example> some = readExampleFile(file.string(), file.stem().string());
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

std::string lineDiff(const std::u16string& expected, const std::u16string& actual)
{
    // Both sides are made visible first, so differences in tabs or trailing spaces show.
    // encodeVisible drops a final newline, so it is restored as an empty last line: "a\n" splits
    // to {"a",""} and "a" to {"a"}.
    auto split = [](const std::u16string& text) {
        std::vector<std::string> lines;
        std::istringstream in(encodeVisible(text));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        if (!text.empty() && text.back() == u'\n') lines.emplace_back();
        return lines;
    };
    std::vector<std::string> a = split(expected);
    std::vector<std::string> b = split(actual);
    // Longest common subsequence; the examples are small.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::string diff;
    std::size_t i = 0, j = 0;
    // Equal lines print with two spaces. Otherwise "+" wins whenever skipping the actual line
    // keeps at least as long a subsequence, so ties put additions first. With a = {x, y} and b =
    // {y}: lcs[0][1] = 0 < lcs[1][0] = 1, so the output is "- x", then "  y".
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            diff += "  " + a[i++] + "\n";
            ++j;
        } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
            diff += "+ " + b[j++] + "\n";
        } else {
            diff += "- " + a[i++] + "\n";
        }
    }
    return diff;
}

} // namespace quillon::output::testing
