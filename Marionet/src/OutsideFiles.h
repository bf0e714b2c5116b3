#pragma once
// Files written by other programs (the Simulator's device profiles, the Android emulator's
// configuration and skins). Not part of the interface.
#include <cstddef>
#include <optional>
#include <string>

namespace Marionet::detail {

// The whole content of a regular file of at most maxBytes; nothing for a file that is missing,
// unreadable, larger, or not a regular file (a named pipe or a device would block the reader or
// never end).
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace Marionet::detail
