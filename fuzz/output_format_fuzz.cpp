// outputText for every format and task: the first byte chooses them; the rest is the stored
// Markdown, decoded from UTF-8 with replacement characters and parsed into blocks.
#include "output/FormatConversion.h"
#include "output/Recognition.h"
#include "output/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::uint8_t choice = data[0];
    auto format = quillon::kAllFormats[choice % quillon::kAllFormats.size()];
    auto task = quillon::kAllTasks[(choice / 4) % quillon::kAllTasks.size()];
    std::u16string markdown = quillon::output::fromUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    quillon::output::Recognition recognition = quillon::output::makeRecognition(markdown, task);
    std::u16string text = quillon::output::outputText(recognition, format);
    // The Markdown formats are the stored text itself.
    if ((format == quillon::OutputFormat::markdown || format == quillon::OutputFormat::formatted) && text != markdown)
        __builtin_trap();
    return 0;
}
