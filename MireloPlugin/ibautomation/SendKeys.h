#pragma once
// Posts one key press (key down, then key up) of a named key to the user's session, below the
// accessibility model: the document engine presses Esc with it to close a menu Xcode left open.
#include <cstdint>
#include <optional>
#include <string>

namespace mirelo {

class SendKeys {
public:
    SendKeys() = delete;
    // Key-down with the modifier flags (Core Graphics event flags), then key-up without them,
    // both posted to the annotated session tap at once. A name not in the table posts nothing.
    static void postKey(const std::string& name, std::uint64_t modifiers = 0);
    // The virtual key code of the ANSI keyboard's key of that name (50 names, "Esc" among them).
    static std::optional<int> keyCode(const std::string& name);
};

}  // namespace mirelo
