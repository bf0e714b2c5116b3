#pragma once
// A project.pbxproj file held losslessly: the bytes as read, a tree of values parsed from them, and
// the edits made since, kept as insertions at byte offsets of the original. Writing emits the
// original bytes with the insertions spliced in, so whatever was not edited (spacing, comments,
// quoting, order) is written back byte for byte.
//
// The format is an OpenStep property list with comments: dictionaries `{ key = value; }`, arrays
// `( value, )`, quoted or bare strings, `<hex>` data, and `/* */` or `//` comments anywhere between
// tokens. Caps on outside input: kMaxBytes of file, kMaxDepth of nesting, kMaxStringBytes per
// string.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat::xcode {

// Raised for input that is no project file we can write back safely.
class PbxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

class PbxDocument {
public:
    static constexpr std::size_t kMaxBytes = 64u << 20;
    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxStringBytes = 1u << 20;

    enum class Kind : std::uint8_t { String, Data, Array, Dictionary };

    // Parses a whole file; throws PbxError for anything but one dictionary with "objects" (a
    // dictionary of dictionaries, each with a string "isa") and "rootObject" naming one of them.
    static std::unique_ptr<PbxDocument> parse(std::string bytes);
    // The plain tree check alone, for tools: one value followed by nothing but comments.
    static void parseValueOnly(std::string_view bytes);

    NodeId root() const { return root_; }
    Kind kind(NodeId n) const { return nodes_[n].kind; }
    // Decoded text of a string (raw hex of data).
    std::string_view string(NodeId n) const { return nodes_[n].text; }
    std::size_t count(NodeId n) const { return nodes_[n].entries.size(); }
    // Arrays: the item; dictionaries: the value of entry i.
    NodeId item(NodeId n, std::size_t i) const { return nodes_[n].entries[i].value; }
    // Dictionaries: the key node of entry i.
    NodeId keyAt(NodeId n, std::size_t i) const { return nodes_[n].entries[i].key; }
    NodeId lookup(NodeId dict, std::string_view key) const;
    std::optional<std::string_view> stringFor(NodeId dict, std::string_view key) const;

    // Objects by key, and the objects dictionary itself.
    NodeId objects() const { return objects_; }
    NodeId object(std::string_view key) const;
    std::string_view rootObjectKey() const { return rootObjectKey_; }

    // ---- Edits ----
    // A new key of 24 upper-case hex digits that occurs nowhere in the file or among new objects.
    std::string newKey();
    // Adds an object: in its isa's section (made when missing), before the first object whose key
    // sorts after it; written on one line as Xcode writes file references and build files.
    // `entries` are (key, value) pairs written in the given order; values are strings, quoted
    // as needed. `comment` follows the key. Returns the new dictionary.
    NodeId addObject(const std::string& key, const std::vector<std::pair<std::string, std::string>>& entries,
                     const std::string& comment,
                     const std::vector<std::pair<std::string, std::string>>& valueComments = {});
    // Appends a string item (an object key) with its comment to an array, in the array's layout.
    void appendToArray(NodeId array, const std::string& value, const std::string& comment);
    bool edited() const { return !splices_.empty(); }

    // The text to write: the original bytes with the edits.
    std::string serialize() const;
    const std::string& original() const { return bytes_; }

    // Text as the format writes a string: bare when it is only letters, digits and "_$./" (and no
    // "//" or "/*"), else quoted with escapes.
    static std::string quote(std::string_view text);
    // A comment's text with every "*" made "_", so the comment cannot end early.
    static std::string commentText(std::string_view text);

    // One entry of a container: dictionaries have a key, arrays none. Offsets are in the source
    // (0 for entries added since): where the key or item starts, where the entry ends (after the
    // ";" of a dictionary entry, after the item of an array) and where an array item's comma ends.
    struct Entry {
        NodeId key = kNoNode, value = kNoNode;
        std::uint32_t begin = 0, end = 0, commaEnd = 0;
    };
    struct Node {
        Kind kind = Kind::String;
        bool fromSource = true;
        std::uint32_t begin = 0, end = 0;  // source span; both 0 for new nodes
        std::uint32_t sourceCount = 0;     // entries read from the source, before any added
        std::string_view text;
        std::vector<Entry> entries;
    };

private:
    friend class PbxParser;
    struct Splice {
        std::uint32_t offset;
        std::string order;  // among splices at one offset
        std::uint64_t sequence;
        std::string text;
    };
    struct Section {
        std::string name;
        std::uint32_t beginLine, endLine;  // line starts of the markers
        std::uint32_t endLineEnd;          // after the end marker's line break
    };

    PbxDocument() = default;
    void validate();
    void findSections();
    NodeId addNode(Node node);
    std::string_view keep(std::string text);
    std::uint32_t lineStart(std::uint32_t offset) const;
    std::string indentBefore(std::uint32_t offset, bool* ownLine) const;
    void splice(std::uint32_t offset, std::string order, std::string text);

    std::string bytes_;
    std::vector<Node> nodes_;
    std::deque<std::string> kept_;  // text of new strings, stable addresses
    NodeId root_ = kNoNode, objects_ = kNoNode;
    std::string_view rootObjectKey_;
    std::unordered_map<std::string_view, NodeId> objectIndex_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::uint32_t> newSections_;  // isa -> where it was made
    std::vector<Splice> splices_;
    std::uint64_t sequence_ = 0;
    std::string newline_ = "\n";
};

}  // namespace plat::xcode
