/*
 * Turns HTML into plain text in three stages: the input is checked against size and markup caps,
 * libxml2 parses what was admitted, and a depth-first walk of the tree appends to one output
 * string. Text nodes add characters, while block elements end lines. Both helpers decide by the
 * last character already written, so spacing stays right across node boundaries. The checks must
 * come first, since they bound what the parser is given.
 */
#include "foundation/HTMLText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/InputLimits.h"

namespace plat {

namespace {

bool isHTMLBlockElement(const char* name) {
    // Matched exactly in lower case, the form in which libxml2's HTML parser stores the names of
    // known elements.
    static constexpr std::array<const char*, 22> kBlocks{"p",  "div", "br", "li", "ul", "ol", "h1", "h2",
                                                         "h3", "h4",  "h5", "h6", "tr", "table", "pre", "blockquote",
                                                         "dl", "dt",  "dd", "section", "article", "hr"};
    return std::any_of(kBlocks.begin(), kBlocks.end(), [&](const char* block) { return std::strcmp(block, name) == 0; });
}

bool isHTMLHiddenElement(const char* name) {
    return std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0 || std::strcmp(name, "head") == 0 ||
           std::strcmp(name, "title") == 0;
}

// Runs of white space become one space, as a browser lays out ordinary text.
void appendHTMLCollapsed(std::string& out, const char* text) {
    for (const char* c = text; *c; ++c) {
        bool space = *c == ' ' || *c == '\n' || *c == '\t' || *c == '\r' || *c == '\f';
        // Looking at the output rather than the previous input character also collapses across
        // nodes: "a " followed by " b" gives "a b". White space at the start of the text or of a
        // line is dropped.
        if (!space) {
            out.push_back(*c);
        } else if (!out.empty() && out.back() != ' ' && out.back() != '\n') {
            out.push_back(' ');
        }
    }
}

void endHTMLLine(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Nested blocks that close together yield one line break, and empty ones none, so the result
    // never holds a blank line.
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

}  // namespace

std::optional<std::string> htmlText(std::string_view html) {
    if (html.size() > kMaxHTMLTextBytes) return std::nullopt;
    if (html.empty()) return std::string();
    // The HTML parser compares each attribute with all earlier ones: a megabyte of them on one
    // element held it for most of a minute.
    input::XMLCaps caps;
    caps.maxBytes = kMaxHTMLTextBytes;
    caps.maxStartTagBytes = kMaxHTMLStartTagBytes;
    caps.html = true;
    caps.doctypeAllowed = true;
    input::MarkupText markup;
    if (auto refusal = input::admitMarkup(html, caps, markup); !refusal.empty())
        return input::logRefusal("An HTML text", refusal), std::nullopt;
    const std::string_view text = markup.text();
    // The size fits an int because admission capped it at 1 MiB.
    htmlDocPtr doc = htmlReadMemory(text.data(), int(text.size()), nullptr, input::kMarkupEncoding,
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        input::kMarkupIgnoresDeclaredEncoding);
    if (!doc) return std::nullopt;
    std::string out;
    // An explicit stack: the parser bounds the depth, and the walk needs no recursion either way.
    struct Step {
        xmlNodePtr node;
        bool leaving;
    };
    std::vector<Step> stack;
    for (xmlNodePtr child = doc->children; child; child = child->next)
        stack.push_back({child, false});
    // The last entry is popped first, so reversing makes the walk follow document order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        auto [node, leaving] = stack.back();
        stack.pop_back();
        const char* name = node->name ? reinterpret_cast<const char*>(node->name) : "";
        if (leaving) {
            if (isHTMLBlockElement(name)) endHTMLLine(out);
            continue;
        }
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) appendHTMLCollapsed(out, reinterpret_cast<const char*>(node->content));
            continue;
        }
        // Skipping a node here drops its whole subtree, as its children are never pushed.
        if (node->type != XML_ELEMENT_NODE || isHTMLHiddenElement(name)) continue;
        if (std::strcmp(name, "br") == 0 || std::strcmp(name, "li") == 0) endHTMLLine(out);
        // Pushed beneath the children, so it is popped once all their text is written.
        stack.push_back({node, true});
        std::vector<xmlNodePtr> children;
        for (xmlNodePtr child = node->children; child; child = child->next) children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
    }
    // Names and contents belong to the document, so it is freed only after the walk.
    xmlFreeDoc(doc);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace plat
