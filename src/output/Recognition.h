#pragma once
// A stored result together with its task and its parsed blocks.

#include "output/OCRTask.h"
#include "output/OutputBlock.h"

#include <string>
#include <vector>

namespace quillon::output {

struct Recognition {
    std::u16string markdown;
    OCRTask task = OCRTask::document;
    std::vector<OutputBlock> blocks; // parseBlocks(markdown)

    friend bool operator==(const Recognition&, const Recognition&) = default;
};

// Builds a recognition from stored Markdown, parsing its blocks.
inline Recognition makeRecognition(std::u16string markdown, OCRTask task)
{
    std::vector<OutputBlock> blocks = parseBlocks(markdown);
    return Recognition{std::move(markdown), task, std::move(blocks)};
}

} // namespace quillon::output
