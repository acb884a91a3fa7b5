#pragma once
// The math tests' case files: "in:" / "out:" pairs under tests/data/math; "⏎" in an input stands
// for a line feed.

#include <fstream>
#include <string>
#include <vector>

namespace quillon::test {

struct MathCase {
    int line = 0;
    std::string input;
    std::string expected;
};

inline std::vector<MathCase> loadMathCases(const std::string& name)
{
    std::ifstream file(QUILLON_TEST_DATA "/math/" + name);
    std::vector<MathCase> cases;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.rfind("in: ", 0) == 0) {
            std::string input = line.substr(4);
            for (std::size_t k; (k = input.find("\xE2\x8F\x8E")) != std::string::npos;)
                input.replace(k, 3, "\n");
            cases.push_back({number, input, {}});
        } else if (line.rfind("out: ", 0) == 0 && !cases.empty()) {
            cases.back().expected = line.substr(5);
        }
    }
    return cases;
}

} // namespace quillon::test
