#pragma once
// The platform's XML tree: parse a document, query it with XPath, change elements and attributes,
// compare and write it back. Backed by libxml2 with no network, no DTD and no entity substitution;
// a document with a DOCTYPE is refused. Whitespace is kept and nothing is reformatted on the way
// out, so the parts of a file nobody changed come back byte for byte, except that a raw ">" is
// written "&gt;" and attributes are written with single spaces and double quotes. A document in
// UTF-16, UTF-32 or ISO-8859-1 is read as libxml2 reads it and written back as UTF-8, its
// declaration saying so.
// Caps: kMaxBytes of input, and those of foundation/InputLimits.h (encodings, nesting, attributes).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Error.h"

namespace plat {

// Malformed or refused input, a bad XPath, a write that failed. Domain "XMLDocumentErrorDomain".
class XMLError : public Exception {
public:
    explicit XMLError(std::string description);
};

class XMLDocument;

// An element or other node of a document; keeps its document alive. Handles of a node that was
// detached are not to be used again.
class XMLNode {
public:
    bool isElement() const;
    std::string name() const;
    // The text of the node and everything below it.
    std::string stringValue() const;

    std::optional<std::string> attribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string_view value);
    void removeAttribute(std::string_view name);
    // In document order.
    std::vector<std::pair<std::string, std::string>> attributes() const;

    // Element children, in order.
    std::vector<XMLNode> elements() const;
    std::optional<XMLNode> parent() const;
    // A new empty element appended as the last child.
    XMLNode addChild(std::string_view name);
    // Takes the node out of the tree and frees it.
    void detach();

    // Every child node (texts and comments too), in order.
    std::vector<XMLNode> children() const;
    // Replaces everything below the node by one text.
    void setStringValue(std::string_view text);
    // A deep copy of `node`, which may belong to another document, appended as the last child, or
    // put in place of the child at `index` of children() (out of range: appended). Returns the
    // copy. Values are built as the roots of small documents of their own and attached this way.
    XMLNode appendCopy(const XMLNode& node);
    XMLNode replaceChildWithCopy(std::size_t index, const XMLNode& node);

    // The nodes the XPath selects with this node as context. Throws XMLError.
    std::vector<XMLNode> nodes(std::string_view xpath) const;

    // Same name, same attributes (in any order), same children in order, same texts.
    bool isEqual(const XMLNode& other) const;
    // The same node.
    friend bool operator==(const XMLNode& a, const XMLNode& b) { return a.node_ == b.node_; }

private:
    friend class XMLDocument;
    XMLNode(std::shared_ptr<const XMLDocument> document, void* node) : document_(std::move(document)), node_(node) {}
    // Appends a new element as the last child on a line of its own, indented as its siblings.
    void* appendLaidOut(void* element);
    std::shared_ptr<const XMLDocument> document_;
    void* node_;
};

class XMLDocument : public std::enable_shared_from_this<XMLDocument> {
public:
    static constexpr std::size_t kMaxBytes = 64u << 20;

    // Throws XMLError for malformed, oversized or refused input (beyond the caps of
    // foundation/InputLimits.h, checked before libxml2 reads a byte, or with a DOCTYPE).
    static std::shared_ptr<XMLDocument> parse(std::string_view data);
    // The file's contents parsed; XMLError when it cannot be read.
    static std::shared_ptr<XMLDocument> read(const std::string& path);
    // A new document with an empty root element.
    static std::shared_ptr<XMLDocument> create(std::string_view rootName);

    ~XMLDocument();
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    XMLNode rootElement() const;
    // The nodes the XPath selects from the document. Throws XMLError.
    std::vector<XMLNode> nodes(std::string_view xpath) const;
    // The first element in document order whose "id" attribute is the text, as "//*[@id=…]" finds
    // it, from an index made on first use and made again after an "id" changed or a node was
    // detached. A document is used by one thread at a time.
    std::optional<XMLNode> elementWithID(std::string_view id) const;
    // The document as text, with its XML declaration as parsed.
    std::string data() const;
    // Replaces the file in one step, keeping its permissions; through a symbolic link, the
    // link's target is replaced and the link stays. Throws XMLError.
    void writeAtomically(const std::string& path) const;
    bool isEqual(const XMLDocument& other) const;

private:
    friend class XMLNode;
    explicit XMLDocument(void* doc) : doc_(doc) {}
    void indexChanged() const { idIndexValid_ = false; }
    // Takes a blank text out of the tree but keeps it until the document goes, so that a handle
    // somebody holds to it stays valid (its detach() frees it then).
    void setAside(void* node) const;
    void* doc_;
    mutable std::unordered_map<std::string, void*> idIndex_;
    mutable bool idIndexValid_ = false;
    mutable std::unordered_set<void*> setAside_;
};

// The text as an XPath string literal: between apostrophes, else between quotes, else a concat()
// of such pieces, so that any text is matched exactly and never read as part of the query.
std::string xpathLiteral(std::string_view text);

}  // namespace plat
