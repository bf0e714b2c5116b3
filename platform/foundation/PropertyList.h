#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace plat::plist {

// ---- Property lists of the user's project, read as the platform reads them ----

// The bytes of a property list as the XML and binary readers take them: XML in UTF-8 without a
// byte-order mark (a UTF-8 mark is dropped; UTF-16, with a mark or without, is made UTF-8), and
// without an empty internal subset in its document type declaration ("[ ]", which declares
// nothing and which the platform reads past), binary as it is. Nothing for UTF-16 that is not
// whole.
std::optional<std::string> readableBytes(std::string_view bytes);
// The text of a property list or project file in UTF-8, everything else as written: a UTF-8 mark
// dropped, UTF-16 (with a mark or without) converted, an XML declaration then saying "UTF-8".
// Nothing for UTF-16 that is not whole.
std::optional<std::string> decodedText(std::string_view bytes);

// How a stored property list (or project file) is written, so that an edit writes it back the
// same way: its encoding and whether it begins with a byte-order mark.
enum class Encoding { utf8, utf16LE, utf16BE };
struct Form {
    bool binary = false;
    Encoding encoding = Encoding::utf8;
    bool mark = false;
    // In UTF-16 XML: the encoding its declaration names ("UTF-16", "utf-16"...), written back.
    std::string declared;
};
Form formOf(std::string_view bytes);
// UTF-8 text put back into the form: its encoding, its mark or none, and for XML in UTF-16 the
// declaration saying so.
std::string encoded(std::string_view utf8, const Form& form);

// Adds strings to the array of strings under `key` of the dictionary a property list holds (an
// Info.plist's "UIAppFonts"): each item not in it yet (compared under canonical equivalence) is
// appended, and a missing key gets an array of the items. Every other value stays as read,
// integers up to 2^64-1 included. Binary stays binary; XML keeps its encoding, byte-order mark,
// comments, line ends and layout, the new entries written in the layout around them. Should that
// not give the same list, the XML is written as the platform writes it and `dropped` says what
// was lost.
struct StringArrayEdit {
    enum class Result { edited, unchanged, unreadable, notADictionary, notAnArray } result = Result::unreadable;
    std::string bytes;    // the file to write, for `edited`
    std::string dropped;  // empty, or what the written form could not keep ("comments and layout")
};
StringArrayEdit appendStrings(std::string_view bytes, const std::string& key, const std::vector<std::string>& items);
// The strings of the array under `key` (other items left out); nothing when the bytes are no
// dictionary property list or the key holds no array.
std::optional<std::vector<std::string>> stringsUnder(std::string_view bytes, const std::string& key);

}  // namespace plat::plist
