// normalizeOutput for every task and flag: the first byte chooses them, and whether the rest
// is read as UTF-8 (malformed sequences included) or as raw UTF-16 units (lone surrogates).
#include "output/Normalization.h"
#include "output/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::u16string fuzzText(const std::uint8_t* data, std::size_t size, bool rawUnits)
{
    if (!rawUnits) return quillon::output::fromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::uint8_t choice = data[0];
    auto task = quillon::kAllTasks[choice % quillon::kAllTasks.size()];
    bool platform = (choice / 8) % 2 == 1;
    bool rawUnits = (choice & 0x80) != 0;
    std::u16string text = fuzzText(data + 1, size - 1, rawUnits);
    (void)quillon::output::normalizeOutput(text, task, platform);
    return 0;
}
