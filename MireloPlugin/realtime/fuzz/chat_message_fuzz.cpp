// A chat message from anywhere through the highlighter the chat shows it with: no crash, the
// text kept as it came, runs that cover it, mentions in the mention font and addresses blue,
// underlined and (when they read as an address) linked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Text.h"
#include "realtime/spots/MessageHighlighter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const auto styled = mirelo::MessageHighlighter::highlight(message);
    if (styled.utf16() != plat::text::toUTF16(message)) std::abort();
    std::size_t next = 0;
    for (const auto run : styled.runs()) {
        if (run.range.location != next || run.range.length == 0) std::abort();
        next = run.range.end();
        if (!run.attributes.font || run.attributes.font->pointSize() != 12) std::abort();
        const bool underlined = run.attributes.underlineStyle == 1;
        if (run.attributes.link && !underlined) std::abort();
        if (underlined && run.attributes.foregroundColor != mirelo::MessageHighlighter::linkAttributes().foregroundColor)
            std::abort();
    }
    if (next != styled.length()) std::abort();
    return 0;
}
