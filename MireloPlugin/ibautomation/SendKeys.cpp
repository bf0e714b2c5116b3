/*
 * Looks a key name up in a fixed table and posts its code as a key press to the session; an
 * unknown name ends quietly before anything is posted.
 */
#include "ibautomation/SendKeys.h"

#include <map>

#include "windowserver/SessionEvents.h"

namespace mirelo {

namespace {

const std::map<std::string, int>& sendKeysTable() {
    // Built once, on first use; never changes afterwards.
    static const std::map<std::string, int> table = {
        {"A", 0},      {"S", 1},  {"D", 2},  {"F", 3},  {"H", 4},  {"G", 5},      {"Z", 6},  {"X", 7},
        {"C", 8},      {"V", 9},  {"B", 11}, {"Q", 12}, {"W", 13}, {"E", 14},     {"R", 15}, {"Y", 16},
        {"T", 17},     {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22},     {"5", 23}, {"Equal", 24},
        {"9", 25},     {"7", 26}, {"Minus", 27}, {"8", 28}, {"0", 29}, {"]", 30}, {"O", 31}, {"U", 32},
        {"[", 33},     {"I", 34}, {"P", 35}, {"L", 37}, {"J", 38}, {"\"", 39},    {"K", 40}, {";", 41},
        {"\\", 42},    {",", 43}, {"/", 44}, {"N", 45}, {"M", 46}, {"*", 67},     {"+", 69}, {"-", 78},
        {"=", 81},     {"Esc", 53},
    };
    return table;
}

}  // namespace

// Names are matched exactly: "A" gives 0, while "a" is unknown. "=" gives 81 and "Equal" 24, "-"
// gives 78 and "Minus" 27, so the spelling chooses the code.
std::optional<int> SendKeys::keyCode(const std::string& name) {
    auto& table = sendKeysTable();
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

void SendKeys::postKey(const std::string& name, std::uint64_t modifiers) {
    auto code = keyCode(name);
    if (!code) return;
    namespace ws = plat::ws;
    ws::CGEventSource source{ws::SourceState::combinedSessionState};
    auto down = ws::createKeyboardEvent(&source, *code, true);
    // Assigned rather than added, so the default 0 presses the key with no modifier flags,
    // whatever flags the new event came with.
    down->flags = modifiers;
    auto up = ws::createKeyboardEvent(&source, *code, false);
    ws::postEvent(ws::TapLocation::annotatedSession, down);
    ws::postEvent(ws::TapLocation::annotatedSession, up);
}

}  // namespace mirelo
