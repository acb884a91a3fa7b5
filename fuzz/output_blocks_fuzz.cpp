// parseBlocks over arbitrary text, decoded from UTF-8 with replacement characters.
#include "output/OutputBlock.h"
#include "output/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text = quillon::output::fromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    (void)quillon::output::parseBlocks(text);
    return 0;
}
