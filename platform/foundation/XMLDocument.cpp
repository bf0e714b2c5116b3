/*
 * Wraps a libxml2 tree in handles that pair shared ownership of the document with a raw node
 * pointer. Input passes the limits check before libxml2 parses it, and the finished tree is then
 * checked for a DOCTYPE and a root. Edits that add or remove elements also add or remove the blank
 * texts around them, to keep the file's layout. Blanks taken out are parked in the document until
 * it is destroyed or their own handle detaches them. Edits that could make the id index wrong mark
 * it stale, and the next lookup by id rebuilds it.
 */
#include "foundation/XMLDocument.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "foundation/Files.h"
#include "foundation/InputLimits.h"

namespace plat {
namespace {

xmlNodePtr asNode(void* node) { return static_cast<xmlNodePtr>(node); }
xmlDocPtr asDoc(void* doc) { return static_cast<xmlDocPtr>(doc); }
const xmlChar* xmlText(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Takes ownership of a string libxml2 allocated: it is copied and freed, and null gives an empty
// text.
std::string taken(xmlChar* text) {
    if (!text) return {};
    std::string out(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return out;
}

// Installed so that libxml2 does not print XPath errors to stderr; evaluate() reports them as
// XMLError instead.
void quietXMLError(void*, xmlErrorPtr) {}

std::vector<xmlNodePtr> evaluate(xmlDocPtr doc, xmlNodePtr context, std::string_view xpath) {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc),
                                                                         &xmlXPathFreeContext);
    if (!ctx) throw XMLError("cannot make an XPath context");
    ctx->error = &quietXMLError;
    if (context) ctx->node = context;
    const std::string expression(xpath);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(xmlText(expression), ctx.get()), &xmlXPathFreeObject);
    if (!result) throw XMLError("XPath error in " + expression);
    // An expression such as count(//a) yields a number and is refused here. A query that matches
    // nothing is still a node set and gives an empty vector.
    if (result->type != XPATH_NODESET) throw XMLError("XPath does not select nodes: " + expression);
    std::vector<xmlNodePtr> out;
    if (const xmlNodeSetPtr set = result->nodesetval) out.assign(set->nodeTab, set->nodeTab + set->nodeNr);
    return out;
}

std::vector<std::pair<std::string, std::string>> attributesOf(xmlNodePtr node) {
    std::vector<std::pair<std::string, std::string>> out;
    if (node->type != XML_ELEMENT_NODE) return out;
    // Names come without their namespace prefix. A value is kept as child nodes of the attribute,
    // so it has to be put together into one string.
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        out.emplace_back(reinterpret_cast<const char*>(a->name), taken(xmlNodeListGetString(node->doc, a->children, 1)));
    return out;
}

bool sameNode(xmlNodePtr a, xmlNodePtr b, int depth) {
    // Bounds the recursion: trees that reach below this depth count as different, even if they
    // match.
    if (depth > 10000) return false;
    if (a->type != b->type) return false;
    const auto name = [](xmlNodePtr n) { return n->name ? std::string(reinterpret_cast<const char*>(n->name)) : ""; };
    if (name(a) != name(b)) return false;
    // Texts, comments and other leaves are compared by content; elements go on to attributes and
    // children.
    if (a->type != XML_ELEMENT_NODE && a->type != XML_DOCUMENT_NODE)
        return taken(xmlNodeGetContent(a)) == taken(xmlNodeGetContent(b));
    auto attrsA = attributesOf(a), attrsB = attributesOf(b);
    // Sorted because attribute order carries no meaning: a="1" b="2" equals b="2" a="1".
    std::sort(attrsA.begin(), attrsA.end());
    std::sort(attrsB.begin(), attrsB.end());
    if (attrsA != attrsB) return false;
    xmlNodePtr ca = a->children, cb = b->children;
    for (; ca && cb; ca = ca->next, cb = cb->next)
        if (!sameNode(ca, cb, depth + 1)) return false;
    // Both lists must end together. Blank texts count as children, so an indented element differs
    // from the same one written on a single line.
    return !ca && !cb;
}

// A text node of blanks only (spaces, tabs, line breaks).
bool isBlankText(xmlNodePtr node) { return node && node->type == XML_TEXT_NODE && xmlIsBlankNode(node); }

// The line break and indentation that put `node` on a line of its own ("\n" and the blanks after
// the last line break of the blank text before it); nothing when the node does not start a line.
std::optional<std::string> lineStartBefore(xmlNodePtr node) {
    if (!isBlankText(node->prev) || !node->prev->content) return std::nullopt;
    const std::string blanks(reinterpret_cast<const char*>(node->prev->content));
    // Searching from the end drops empty lines: a line break, another line break and four spaces
    // give just one line break and the four spaces.
    const std::size_t lineBreak = blanks.rfind('\n');
    if (lineBreak == std::string::npos) return std::nullopt;
    return blanks.substr(lineBreak);
}

xmlNodePtr blankText(xmlDocPtr doc, const std::string& blanks) {
    return xmlNewDocTextLen(doc, xmlText(blanks), static_cast<int>(blanks.size()));
}

}  // namespace

XMLError::XMLError(std::string description) : Exception(Error{"XMLDocumentErrorDomain", 1, std::move(description), {}}) {}

bool XMLNode::isElement() const { return asNode(node_)->type == XML_ELEMENT_NODE; }

std::string XMLNode::name() const {
    const xmlChar* n = asNode(node_)->name;
    return n ? reinterpret_cast<const char*>(n) : "";
}

std::string XMLNode::stringValue() const { return taken(xmlNodeGetContent(asNode(node_))); }

std::optional<std::string> XMLNode::attribute(std::string_view name) const {
    // Copied because libxml2 needs a terminated string, which a view does not promise.
    const std::string key(name);
    xmlChar* value = xmlGetNoNsProp(asNode(node_), xmlText(key));
    // An absent attribute gives nothing, while one that is present but empty gives an empty text.
    if (!value) return std::nullopt;
    return taken(value);
}

void XMLNode::setAttribute(std::string_view name, std::string_view value) {
    const std::string key(name), text(value);
    xmlSetProp(asNode(node_), xmlText(key), xmlText(text));
    // The index maps "id" values to nodes, so changes to other attributes leave it valid.
    if (name == "id") document_->indexChanged();
}

void XMLNode::removeAttribute(std::string_view name) {
    const std::string key(name);
    if (xmlAttrPtr a = xmlHasNsProp(asNode(node_), xmlText(key), nullptr)) xmlRemoveProp(a);
    if (name == "id") document_->indexChanged();
}

std::vector<std::pair<std::string, std::string>> XMLNode::attributes() const { return attributesOf(asNode(node_)); }

std::vector<XMLNode> XMLNode::elements() const {
    std::vector<XMLNode> out;
    for (xmlNodePtr c = asNode(node_)->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(XMLNode(document_, c));
    return out;
}

std::optional<XMLNode> XMLNode::parent() const {
    xmlNodePtr p = asNode(node_)->parent;
    // The root element's parent is the document node, so the root has no parent here.
    if (!p || p->type != XML_ELEMENT_NODE) return std::nullopt;
    return XMLNode(document_, p);
}

// Appends the element as the last child laid out as the file around it is: on a line
// of its own, indented as its siblings (one level, four spaces, below the parent when it has
// none), with the parent's closing tag on the next line. In a document without line breaks there
// it is appended as it is. Returns the element.
void* XMLNode::appendLaidOut(void* newNode) {
    xmlNodePtr parent = asNode(node_), element = asNode(newNode);
    xmlNodePtr lastElement = nullptr;
    bool onlyBlanks = true;
    for (xmlNodePtr c = parent->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) lastElement = c;
        // Any text with content, comment or other node keeps the blanks from being rewritten
        // below, since they may be part of mixed content.
        if (!isBlankText(c)) onlyBlanks = false;
    }
    if (lastElement) {
        // With siblings indented by two spaces and the closing tag on its own line, the new
        // element goes before the final line break, and a copy of the sibling's line break and two
        // spaces goes before the element. The closing tag stays where it was.
        const auto sibling = lineStartBefore(lastElement);
        if (!sibling) return xmlAddChild(parent, element);
        // Before the blank text that holds the parent's closing tag's line break, when there is one.
        xmlNodePtr trailing = isBlankText(parent->last) ? parent->last : nullptr;
        xmlNodePtr added = trailing ? xmlAddPrevSibling(trailing, element) : xmlAddChild(parent, element);
        if (added) xmlAddPrevSibling(added, blankText(parent->doc, *sibling));
        return added;
    }
    // No element children yet. A parent that starts no line itself, as the root does not, gets a
    // plain append. Otherwise its blanks are written anew: a parent indented by four spaces gets
    // the child at eight and its closing tag back at four.
    const auto own = lineStartBefore(parent);
    if (!own || !onlyBlanks) return xmlAddChild(parent, element);
    while (parent->children) document_->setAside(parent->children);
    // One tab anywhere in the parent's own indentation makes the new level a tab.
    const std::string unit = own->find('\t') != std::string::npos ? "\t" : "    ";
    xmlAddChild(parent, blankText(parent->doc, *own + unit));
    xmlNodePtr added = xmlAddChild(parent, element);
    xmlAddChild(parent, blankText(parent->doc, *own));
    return added;
}

XMLNode XMLNode::addChild(std::string_view name) {
    const std::string key(name);
    // Not linked yet, so it is freed here when appending fails. The id index stays valid: the
    // element has no attributes, and setting an "id" later marks the index stale.
    xmlNodePtr fresh = xmlNewDocNode(asNode(node_)->doc, nullptr, xmlText(key), nullptr);
    xmlNodePtr child = fresh ? asNode(appendLaidOut(fresh)) : nullptr;
    if (!child) {
        if (fresh) xmlFreeNode(fresh);
        throw XMLError("cannot add element " + key);
    }
    return XMLNode(document_, child);
}

void XMLNode::detach() {
    // The index holds raw pointers, which may lead to this node or to nodes below it that are
    // about to be freed.
    document_->indexChanged();
    xmlNodePtr node = asNode(node_);
    node_ = nullptr;
    // Erasing it from the set also keeps the document's destructor from freeing it a second time.
    if (document_->setAside_.erase(node)) {
        xmlFreeNode(node);  // a blank set aside earlier, unlinked already
        return;
    }
    // The line an element stood on goes with it: its line break and indentation are removed too,
    // and a parent left with nothing but blanks is written empty ("<a/>"), as Xcode writes it.
    xmlNodePtr parent = node->parent;
    const bool element = node->type == XML_ELEMENT_NODE;
    // Has to come before the unlink, which clears node->prev. The blank is set aside, not freed,
    // because somebody may hold a handle to it.
    if (element && lineStartBefore(node)) document_->setAside(node->prev);
    xmlUnlinkNode(node);
    // When the only child element is removed, the blank before it is already gone and the one
    // before the closing tag is left alone; it goes too, so the parent ends up with no children.
    if (element && parent && parent->type == XML_ELEMENT_NODE && parent->children && isBlankText(parent->children) &&
        !parent->children->next)
        document_->setAside(parent->children);
    xmlFreeNode(node);
}

std::vector<XMLNode> XMLNode::children() const {
    std::vector<XMLNode> out;
    for (xmlNodePtr c = asNode(node_)->children; c; c = c->next) out.push_back(XMLNode(document_, c));
    return out;
}

void XMLNode::setStringValue(std::string_view text) {
    // The nodes below are freed by the new content, and the index may point to them.
    document_->indexChanged();
    const std::string value(text);
    // Escaped here: xmlNodeSetContent would read "&" as the start of an entity reference.
    xmlChar* escaped = xmlEncodeSpecialChars(asNode(node_)->doc, xmlText(value));
    xmlNodeSetContent(asNode(node_), escaped);
    xmlFree(escaped);
}

XMLNode XMLNode::appendCopy(const XMLNode& node) {
    // The largest size_t is past the end of any child list, so the walk finds nothing to replace
    // and the copy is appended.
    return replaceChildWithCopy(static_cast<std::size_t>(-1), node);
}

XMLNode XMLNode::replaceChildWithCopy(std::size_t index, const XMLNode& node) {
    // The copy may bring ids of its own, and a replaced child may take indexed nodes with it.
    document_->indexChanged();
    // A deep copy made for the target document, so the source tree is left as it was.
    xmlNodePtr copy = xmlDocCopyNode(asNode(node.node_), asNode(node_)->doc, 1);
    if (!copy) throw XMLError("cannot copy a node");
    xmlNodePtr old = asNode(node_)->children;
    // Counts every child node, blank texts included, as children() does: with a blank, an element
    // and a blank, index 1 is the element. Past the end `old` becomes null.
    for (std::size_t i = 0; old && i < index; ++i) old = old->next;
    if (old) {
        // Only unlinks the old node, which is why it is freed next. The blanks around it stay, so
        // the layout needs no work here.
        xmlReplaceNode(old, copy);
        xmlFreeNode(old);
        return XMLNode(document_, copy);
    }
    // A text may be merged into the text before it: the node that holds it is the result.
    xmlNodePtr added = copy->type == XML_ELEMENT_NODE ? asNode(appendLaidOut(copy)) : xmlAddChild(asNode(node_), copy);
    if (!added) {
        xmlFreeNode(copy);
        throw XMLError("cannot add a node");
    }
    return XMLNode(document_, added);
}

std::vector<XMLNode> XMLNode::nodes(std::string_view xpath) const {
    std::vector<XMLNode> out;
    // A relative path such as "b" starts at this node, but "//b" still searches the whole
    // document.
    for (xmlNodePtr n : evaluate(asNode(node_)->doc, asNode(node_), xpath)) out.push_back(XMLNode(document_, n));
    return out;
}

bool XMLNode::isEqual(const XMLNode& other) const { return sameNode(asNode(node_), asNode(other.node_), 0); }

std::shared_ptr<XMLDocument> XMLDocument::parse(std::string_view data) {
    if (data.size() > kMaxBytes) throw XMLError("document larger than the limit");
    input::XMLCaps caps;
    caps.maxBytes = kMaxBytes;
    input::MarkupText markup;
    // Comes before the parser is made, so input beyond the caps never reaches libxml2.
    if (auto refusal = input::admitMarkup(data, caps, markup); !refusal.empty()) {
        input::logRefusal("An XML document", refusal);
        throw XMLError("XML document beyond the limits: " + refusal);
    }
    const std::string_view text = markup.text();
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context) throw XMLError("cannot make an XML parser");
    // Quiet, and stopped at the first fatal error.
    context->sax->serror = &input::stopAtFatalError;
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                      input::kMarkupEncoding,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                          input::kMarkupIgnoresDeclaredEncoding);
    if (!doc) throw XMLError("malformed XML document");
    // Owned from here on, so the throws below free the tree through the destructor. The
    // constructor is private, which rules out make_shared.
    auto out = std::shared_ptr<XMLDocument>(new XMLDocument(doc));
    if (doc->intSubset || doc->extSubset) throw XMLError("documents with a DOCTYPE are not read");
    if (!xmlDocGetRootElement(doc)) throw XMLError("XML document without a root element");
    // Written back as declared; a document that came in another encoding goes out as UTF-8, its
    // declaration saying so.
    if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
    // Stays null for UTF-8 input that declared no encoding, and data() then writes a declaration
    // without one. The strings assigned below belong to the document, which frees them.
    doc->encoding = nullptr;
    if (!markup.wasUTF8())
        doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    else if (!markup.declaredEncoding().empty())
        doc->encoding = xmlStrdup(xmlText(markup.declaredEncoding()));
    return out;
}

std::shared_ptr<XMLDocument> XMLDocument::read(const std::string& path) {
    auto bytes = fs::readRegularFile(path, kMaxBytes);
    if (!bytes) throw XMLError("cannot read " + path);
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::shared_ptr<XMLDocument> XMLDocument::create(std::string_view rootName) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    auto out = std::shared_ptr<XMLDocument>(new XMLDocument(doc));
    const std::string key(rootName);
    // The tree takes over the new root, which is freed with the document.
    xmlDocSetRootElement(doc, xmlNewNode(nullptr, xmlText(key)));
    return out;
}

// Nodes set aside are out of the tree, so xmlFreeDoc would not reach them.
XMLDocument::~XMLDocument() {
    // Before the document: a node's names may live in the document's dictionary.
    for (void* node : setAside_) xmlFreeNode(asNode(node));
    xmlFreeDoc(asDoc(doc_));
}

void XMLDocument::setAside(void* node) const {
    // Unlinking clears the node's parent and siblings; from then on the set is what owns it.
    xmlUnlinkNode(asNode(node));
    setAside_.insert(node);
}

// shared_from_this() needs a document owned by a shared_ptr, which the private constructor and the
// static makers ensure.
XMLNode XMLDocument::rootElement() const { return XMLNode(shared_from_this(), xmlDocGetRootElement(asDoc(doc_))); }

std::vector<XMLNode> XMLDocument::nodes(std::string_view xpath) const {
    std::vector<XMLNode> out;
    for (xmlNodePtr n : evaluate(asDoc(doc_), nullptr, xpath)) out.push_back(XMLNode(shared_from_this(), n));
    return out;
}

std::optional<XMLNode> XMLDocument::elementWithID(std::string_view id) const {
    // Built in one pass over the tree, after which lookups cost one hash search until an edit
    // marks the index stale.
    if (!idIndexValid_) {
        idIndex_.clear();
        // Preorder without recursion: the first element of each id in document order stays.
        xmlNodePtr node = xmlDocGetRootElement(asDoc(doc_));
        while (node) {
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = node->properties; a; a = a->next) {
                    // Attributes in a namespace are skipped, as @id in XPath matches only the
                    // plain name.
                    if (a->ns || std::string_view(reinterpret_cast<const char*>(a->name)) != "id") continue;
                    // emplace leaves an existing entry alone, which is how the first element with
                    // a repeated id wins.
                    idIndex_.emplace(taken(xmlNodeListGetString(node->doc, a->children, 1)), node);
                    break;
                }
            }
            if (node->type == XML_ELEMENT_NODE && node->children) {
                node = node->children;
                continue;
            }
            // Climbs to the nearest ancestor with a next sibling: in an element holding b, which
            // holds c, and then d, the walk goes from c up to b and on to d. Reaching the document
            // node ends it.
            while (node && !node->next) {
                node = node->parent;
                if (node && node->type == XML_DOCUMENT_NODE) node = nullptr;
            }
            if (node) node = node->next;
        }
        idIndexValid_ = true;
    }
    const auto found = idIndex_.find(std::string(id));
    if (found == idIndex_.end()) return std::nullopt;
    return XMLNode(shared_from_this(), found->second);
}

std::string XMLDocument::data() const {
    xmlChar* mem = nullptr;
    int size = 0;
    // The plain dump adds no indentation, so the blank texts in the tree are the whole layout.
    xmlDocDumpMemory(asDoc(doc_), &mem, &size);
    std::string out(reinterpret_cast<const char*>(mem), mem ? static_cast<std::size_t>(size) : 0);
    xmlFree(mem);
    return out;
}

void XMLDocument::writeAtomically(const std::string& path) const {
    // A document reached through a symbolic link is the link's target: renaming over the link
    // would leave the real file without the change and the link turned into a copy.
    if (!fs::saveUserFile(path, data(), 0644)) throw XMLError("cannot write " + path + ": " + std::strerror(errno));
}

// Just the root elements are compared: the declaration and any comments outside the root do not
// count.
bool XMLDocument::isEqual(const XMLDocument& other) const {
    return sameNode(xmlDocGetRootElement(asDoc(doc_)), xmlDocGetRootElement(asDoc(other.doc_)), 0);
}

std::string xpathLiteral(std::string_view text) {
    // XPath 1.0 has no escapes inside a literal, so the text needs a quote kind it does not
    // contain.
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
    // Both quote kinds: pieces without apostrophes between apostrophes, each apostrophe between
    // quotes.
    std::string out = "concat(";
    // The text a'b"c becomes concat('a',"'",'b"c').
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        const std::size_t quote = text.find('\'', start);
        const std::size_t end = quote == std::string_view::npos ? text.size() : quote;
        // Nothing lies between two apostrophes in a row, or before a leading one, so no empty
        // piece is written.
        if (end > start) {
            out += (first ? "'" : ",'") + std::string(text.substr(start, end - start)) + "'";
            first = false;
        }
        if (quote == std::string_view::npos) break;
        out += first ? "\"'\"" : ",\"'\"";
        first = false;
        // After a final apostrophe `start` equals the size; the next round finds no piece and no
        // quote, and leaves the loop.
        start = quote + 1;
    }
    // concat() needs at least two arguments, and has them: an apostrophe and a quote are both in
    // the text and land in separate pieces.
    return out + ")";
}

}  // namespace plat
