#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace plat::plist {

// Binary or XML, told apart by the bytes; nothing on any malformed input, and nothing for input
// holding what a Value cannot hold unchanged (nesting deeper than 512, an integer of 2^63 or more,
// a date the reader cannot place), so a caller never writes back a changed copy.
std::optional<Value> parse(const Data& bytes);
std::optional<Value> parse(const std::string& bytes);
// Binary property list, format 1.0. Nothing when the value holds a kind a property list lacks
// (nothing, null, object).
std::optional<Data> binary(const Value& value);
std::optional<std::string> xml(const Value& value);

// What a stored file holding one dictionary turned out to be. Only `dictionary` and `missing`
// may be followed by a write; a file in any other state is left exactly as it is.
enum class FileState { dictionary, missing, unreadable, notADictionary };
struct StoredDictionary {
    FileState state = FileState::missing;
    Dictionary dictionary;  // empty unless state is `dictionary`
};
// Larger stored files are refused as unreadable.
inline constexpr std::size_t kMaxStoredFileBytes = 64u << 20;
StoredDictionary readDictionaryFile(const std::string& path);
// For the log: "<path> cannot be read as a property list" or "<path> is not a dictionary".
std::string describe(FileState state, const std::string& path);

}  // namespace plat::plist
