// Outside bytes meet one linear check before a third-party parser sees them: hostile property
// lists, XML and HTML are refused as unreadable in well under a second and a few megabytes, each in
// a child process under a processor-time limit, and what the libraries read before still reads.
#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/HTMLText.h"
#include "foundation/InputLimits.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/XMLDocument.h"
#include "testing/TestSupport.h"
#include "xcodeproj/XMLParser.h"

using namespace std::string_literals;

namespace {

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A binary property list whose objects are arrays of the given references, or the integer 7 for
// an object without any; object 0 is the top one.
std::string binaryList(const std::vector<std::vector<std::size_t>>& arrays, std::size_t refSize) {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& refs : arrays) {
        offsets.push_back(out.size());
        if (refs.empty()) {
            out += std::string("\x10\x07", 2);
            continue;
        }
        if (refs.size() < 15) {
            out.push_back(char(0xA0 | refs.size()));
        } else {
            out.push_back(char(0xAF));
            out.push_back(char(0x13));
            appendBigEndian(out, refs.size(), 8);
        }
        for (std::size_t r : refs) appendBigEndian(out, r, refSize);
    }
    const std::size_t table = out.size();
    for (std::size_t o : offsets) appendBigEndian(out, o, 4);
    out += std::string(6, '\0');
    out.push_back(4);
    out.push_back(char(refSize));
    appendBigEndian(out, arrays.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// Arrays each holding the next `width` times, `depth` of them, the last holding an integer.
std::string chainedArrays(std::size_t depth, std::size_t width, std::size_t refSize) {
    std::vector<std::vector<std::size_t>> arrays(depth + 1);
    for (std::size_t i = 0; i < depth; ++i) arrays[i].assign(width, i + 1);
    return binaryList(arrays, refSize);
}

std::string xmlArrays(std::size_t depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    text.reserve(depth * 15 + 100);
    for (std::size_t i = 0; i < depth; ++i) text += "<array>";
    text += "<integer>7</integer>";
    for (std::size_t i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>\n";
}

std::string manyAttributes(const std::string& element, std::size_t count) {
    std::string text = "<" + element;
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/>";
}

bool xmlRefused(const std::string& text) {
    try {
        plat::XMLDocument::parse(text);
        return false;
    } catch (const plat::XMLError&) {
        return true;
    }
}

// Depth of nested arrays below the top value.
std::size_t depthOf(const plat::Value& value) {
    std::size_t depth = 0;
    for (const plat::Value* v = &value; v->array() && !v->array()->empty(); v = &v->array()->front()) ++depth;
    return depth;
}

// ASCII text in UTF-16 or UTF-32, with or without a byte-order mark.
std::string wide(std::string_view text, std::size_t unit, bool bigEndian, bool mark) {
    std::string out;
    out.reserve((text.size() + 1) * unit);
    const auto put = [&](unsigned value) {
        for (std::size_t k = 0; k < unit; ++k) {
            const std::size_t shift = 8 * (bigEndian ? unit - 1 - k : k);
            out.push_back(char((value >> shift) & 0xFF));
        }
    };
    if (mark) put(0xFEFF);
    for (const char c : text) put(static_cast<unsigned char>(c));
    return out;
}

struct Encoded {
    const char* name;
    std::size_t unit;
    bool bigEndian;
    bool mark;
};
constexpr Encoded kWideForms[] = {
    {"UTF-16 LE with a mark", 2, false, true},
    {"UTF-16 BE with a mark", 2, true, true},
    {"UTF-16 LE without one", 2, false, false},
    {"UTF-16 BE without one", 2, true, false},
};

// A document of one element of 160,000 attributes, or one 1,000,000 elements deep, as a XIB, a
// workspace and an SVG start.
std::string xmlDeclared(const Encoded& form) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + (form.unit == 2 ? "UTF-16" : "UTF-32") + "\"?>\n";
}
std::string manyAttributesDocument(const Encoded& form, const std::string& element) {
    return wide(xmlDeclared(form) + manyAttributes(element, 160'000), form.unit, form.bigEndian, form.mark);
}
std::string deepDocument(const Encoded& form, const std::string& element) {
    std::string text = xmlDeclared(form);
    text.reserve(text.size() + 1'000'000 * (element.size() + 2));
    for (int i = 0; i < 1'000'000; ++i) text += "<" + element + ">";
    return wide(text, form.unit, form.bigEndian, form.mark);
}

// Release notes whose element of many attributes stands behind a construct an XML reader would
// skip to its end and the HTML parser reads as text or closes at the first ">": 1 MiB.
std::string notesBehind(std::string_view construct) {
    std::string html = std::string(construct) + manyAttributes("p", 80'000);
    html.resize(std::min<std::size_t>(html.size(), plat::kMaxHTMLTextBytes - 4));
    return html + "</p>";
}

// A binary property list of `depth` arrays each holding the next twice, the last holding false,
// offsets of one byte: 20 objects in 118 bytes that the library builds into 2^20 - 1, just under
// the absolute cap.
std::string smallBomb(std::size_t depth) {
    std::string out = "bplist00", table;
    for (std::size_t i = 0; i <= depth; ++i) {
        table += char(out.size());
        out += i == depth ? std::string("\x08", 1) : std::string{char(0xA2), char(i + 1), char(i + 1)};
    }
    const std::size_t tableAt = out.size();
    out += table;
    std::string trailer(32, '\0');
    trailer[6] = 1, trailer[7] = 1, trailer[15] = char(depth + 1), trailer[31] = char(tableAt);
    return out + trailer;
}

// Read from a file, as Interface Builder documents are.
bool xibRefused(const std::string& file) {
    try {
        plat::XMLDocument::read(file);
        return false;
    } catch (const plat::XMLError&) {
        return true;
    }
}

bool workspaceRefused(const std::string& bytes) {
    plat::XMLParser parser(bytes);
    return !parser.parse();
}

TEST(InputLimits, HostileInputsAreRefusedInASecondAndAFewMegabytesEach) {
    // The large inputs are made before the limited children start, so that a child's processor
    // time is the reading alone.
    const std::string deepXMLList = xmlArrays(1'000'000), deepBinaryList = chainedArrays(100'000, 1, 4);
    const std::string manyAttributesElement = manyAttributes("view", 160'000);
    std::string deepElements;
    for (int i = 0; i < 1'000'000; ++i) deepElements += "<a>";
    std::string notesOnOneElement = "<p>Notes</p>" + manyAttributes("p", 80'000);
    notesOnOneElement.resize(std::min<std::size_t>(notesOnOneElement.size(), plat::kMaxHTMLTextBytes - 4));
    notesOnOneElement += "</p>";
    const struct {
        const char* what;
        std::function<bool()> handled;
    } cases[] = {
        {"an XML property list 1,000,000 arrays deep", [&] { return !plat::plist::parse(deepXMLList); }},
        {"a binary property list 100,000 arrays deep", [&] { return !plat::plist::parse(deepBinaryList); }},
        {"a binary property list of 24 arrays each holding the next twice",
         [] {
             const std::string bomb = chainedArrays(24, 2, 1);
             return bomb.size() < 344 && !plat::plist::parse(bomb);
         }},
        {"a binary property list of 3 arrays each holding the next 2,000 times",
         [] { return !plat::plist::parse(chainedArrays(3, 2000, 1)); }},
        {"a binary property list that holds itself", [] { return !plat::plist::parse(binaryList({{0}}, 1)); }},
        {"an XML element of 160,000 attributes", [&] { return xmlRefused(manyAttributesElement); }},
        {"XML elements 1,000,000 deep", [&] { return xmlRefused(deepElements); }},
        {"1 MiB of release notes with its attributes on one element", [&] { return !plat::htmlText(notesOnOneElement); }},
        {"1 MiB of release notes behind \"<?x>\"", [] { return !plat::htmlText(notesBehind("<?x>")); }},
        {"1 MiB of release notes behind \"<![CDATA[>\"", [] { return !plat::htmlText(notesBehind("<![CDATA[>")); }},
        {"1 MiB of release notes behind \"<! \"", [] { return !plat::htmlText(notesBehind("<! ")); }},
        {"1 MiB of release notes behind \"</ \"", [] { return !plat::htmlText(notesBehind("</ ")); }},
        {"1 MiB of release notes behind a comment closed by \"--!>\"", [] { return !plat::htmlText(notesBehind("<!-- --!>")); }},
        {"1 MiB of release notes in one attribute name the parser cuts every 100 letters",
         [] {
             std::string name;
             for (int i = 0; name.size() < plat::kMaxHTMLStartTagBytes - 100; ++i) {
                 std::string piece = "n" + std::to_string(i);
                 name += piece + std::string(100 - piece.size(), 'x');
             }
             return !plat::htmlText("<p " + name + ">notes</p>");
         }},
        {"a binary property list of 118 bytes that expands to a million objects",
         [] {
             const std::string bomb = smallBomb(19);
             return bomb.size() == 118 && !plat::plist::parse(bomb);
         }},
        {"a 4,096-deep JSON reply, converted, written and freed on a 512 KiB stack",
         [] {
             return orvtest::onStackOf(512 << 10, [] {
                 // Two levels a step: an object holding an array.
                 const std::size_t steps = plat::json::kMaxDepth / 2;
                 std::string text;
                 for (std::size_t i = 0; i < steps; ++i) text += "{\"a\":[";
                 text += "1";
                 for (std::size_t i = 0; i < steps; ++i) text += "]}";
                 const auto parsed = plat::json::parse(text);
                 if (!parsed) return false;
                 const plat::Value value = plat::json::toValue(*parsed);
                 const auto back = plat::json::fromValue(value);
                 return value.dictionary() && back && plat::json::write(*back) == text &&
                        plat::json::writePretty(*back).size() < 4u << 20;
             });
         }},
        {"1 MiB of ordinary release notes",
         [] {
             std::string html;
             while (html.size() < plat::kMaxHTMLTextBytes - 200)
                 html += "<ul><li class=\"fix\">Fixes <b>a crash</b> &amp; <a href=\"https://x.example/\">more</a></li></ul>";
             const auto text = plat::htmlText(html);
             return text && text->rfind("Fixes a crash & more\n", 0) == 0;
         }},
    };
    for (const auto& c : cases) {
        const auto run = orvtest::runLimitedChild([&] { return c.handled() ? 0 : 3; }, orvtest::kCpuScale, 30);
        EXPECT_TRUE(run.exited) << c.what << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
        EXPECT_EQ(run.status, 0) << c.what << ": not refused";
        if (!orvtest::boundsRelaxed()) {
            EXPECT_LT(run.cpuSeconds, 1.0) << c.what;
            EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << c.what;
        }
    }
}

// The markup scan read bytes where libxml2 reads characters: the same element of 160,000
// attributes, or 1,000,000 elements deep, in UTF-16 passed it whole and held the XML document
// reader (a XIB) over a minute and the workspace reader 9 s. Each form is refused from its file in
// under a second. The documents are made and the XIBs written before the limited child starts, so
// that its processor time is the reading alone.
TEST(InputLimits, MarkupInUTF16IsRefusedAsInUTF8) {
    orvtest::TempHome home;
    for (const auto& form : kWideForms) {
        const std::string manyXib = home.path() + "/many.xib", deepXib = home.path() + "/deep.xib";
        ASSERT_TRUE(plat::fs::writeAtomically(manyXib, manyAttributesDocument(form, "view")));
        ASSERT_TRUE(plat::fs::writeAtomically(deepXib, deepDocument(form, "view")));
        const std::string manyWorkspace = manyAttributesDocument(form, "FileRef"), deepWorkspace = deepDocument(form, "Group");
        const struct {
            std::string what;
            std::function<bool()> handled;
        } cases[] = {
            {"a XIB element of 160,000 attributes", [&] { return xibRefused(manyXib); }},
            {"a XIB 1,000,000 elements deep", [&] { return xibRefused(deepXib); }},
            {"a workspace element of 160,000 attributes", [&] { return workspaceRefused(manyWorkspace); }},
            {"a workspace 1,000,000 elements deep", [&] { return workspaceRefused(deepWorkspace); }},
        };
        for (const auto& c : cases) {
            const auto run = orvtest::runLimitedChild([&] { return c.handled() ? 0 : 3; }, orvtest::kCpuScale, 30);
            const std::string what = c.what + " in " + form.name;
            EXPECT_TRUE(run.exited) << what << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
            EXPECT_EQ(run.status, 0) << what << ": not refused";
            if (!orvtest::boundsRelaxed()) {
                EXPECT_LT(run.cpuSeconds, 1.0) << what;
                EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << what;
            }
        }
    }
}

// The encodings libxml2 would find are read alike: the same tree from UTF-8, UTF-16 and UTF-32
// (marked or found by the first characters), ISO-8859-1 by its declaration; a document that came
// in another encoding is written back as UTF-8 and says so. Encodings no reader of ours is sent,
// bytes that are not whole characters and characters XML never allows are refused, with a reason.
TEST(InputLimits, MarkupIsReadInTheEncodingLibxml2FindsOrRefused) {
    const std::string body = "<document><view id=\"a\" title=\"Caf\xc3\xa9 \xf0\x9f\x99\x82\"/></document>";
    const auto declared = [&](const std::string& encoding) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + body;
    };
    const auto utf16 = [](std::string_view utf8, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
        std::u16string units;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            std::uint32_t c = b;
            std::size_t n = 1;
            if (b >= 0xF0) c = b & 7, n = 4;
            else if (b >= 0xE0) c = b & 15, n = 3;
            else if (b >= 0xC0) c = b & 31, n = 2;
            for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 63);
            i += n;
            if (c >= 0x10000) {
                units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                units.push_back(char16_t(c));
            }
        }
        for (const char16_t u : units) {
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    std::string utf32;
    for (const char c : "<?xml version=\"1.0\" encoding=\"UCS-4\"?><document><view id=\"a\" title=\"Caf\"/></document>"s)
        utf32 += std::string(3, '\0') + c;
    const struct {
        const char* what;
        std::string bytes;
        std::string title;
    } read[] = {
        {"UTF-8", declared("UTF-8"), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + declared("UTF-8"), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-8 without a declaration", body, "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-16 LE with a mark", utf16(declared("UTF-16"), false, true), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-16 BE with a mark", utf16(declared("UTF-16"), true, true), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-16 LE without one", utf16(declared("UTF-16"), false, false), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-16 BE without one", utf16(declared("UTF-16"), true, false), "Caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {"UTF-32 BE without a mark", utf32, "Caf"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document><view id=\"a\" title=\"Caf\xe9\"/></document>",
         "Caf\xc3\xa9"},
    };
    for (const auto& c : read) {
        std::shared_ptr<plat::XMLDocument> document;
        try {
            document = plat::XMLDocument::parse(c.bytes);
        } catch (const plat::XMLError& error) {
            ADD_FAILURE() << c.what << ": " << error.what();
            continue;
        }
        const auto view = document->elementWithID("a");
        ASSERT_TRUE(view) << c.what;
        EXPECT_EQ(view->attribute("title"), c.title) << c.what;
        const std::string written = document->data();
        if (std::string_view(c.what).starts_with("UTF-8"))
            EXPECT_EQ(written.find("UTF-16"), std::string::npos) << c.what;
        else
            EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << c.what << ": " << written.substr(0, 60);
        plat::XMLParser parser(c.bytes);
        EXPECT_TRUE(parser.parse()) << c.what;
    }

    plat::LogCapture log;
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } refused[] = {
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><a>+ADw-b/+AD4-</a>", "the encoding \"UTF-7\""},
        {"Shift-JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", "the encoding \"Shift_JIS\""},
        {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40", "EBCDIC"},
        {"UTF-16 declared in UTF-8", declared("UTF-16"), "the encoding \"UTF-16\""},
        {"UTF-16 cut in half a character", utf16(declared("UTF-16"), false, true) + "<", "not whole"},
        {"a lone surrogate", utf16("<a>", false, true) + std::string("\x00\xD8", 2) + utf16("</a>", false, false), "not whole"},
        {"bytes that are not UTF-8", "<a title=\"\xC3\x28\"/>", "not whole"},
        {"a control character in a comment", "<a><!-- \x01 <b c='d'/> --></a>", "control character"},
        {"NUL", std::string("<a>\0</a>", 8), "control character"},
    };
    for (const auto& c : refused) {
        log.clear();
        EXPECT_TRUE(xmlRefused(c.bytes)) << c.what;
        EXPECT_NE(log.text().find(c.reason), std::string::npos) << c.what << ": " << log.text();
    }
}

// HTML read as libxml2's HTML parser reads it, with caps of 3 attributes and 2 levels: what the
// parser takes for an element (behind "<?x>", "<![CDATA[>", "</ ", a comment it closes early, a
// name it cuts at 100 letters, after a quote that opens no value) is counted; what it passes over
// (comments, instructions, scripts, quoted values) is not; elements that close one of their own
// name or hold nothing do not nest.
TEST(InputLimits, HTMLIsCountedAsTheHTMLParserReadsIt) {
    plat::input::XMLCaps caps;
    caps.html = true;
    caps.maxAttributes = 3;
    caps.maxNesting = 2;
    caps.doctypeAllowed = true;
    const struct {
        std::string html;
        bool refused;
    } cases[] = {
        {"<?x><p a b c d>", true},
        {"<![CDATA[><p a b c d>", true},
        {"<! <p a b c d>", true},
        {"</ <p a b c d>", true},
        {"<!-- --!><p a b c d> -->", true},
        {"<!-- \xe2\x80\x94 <p a b c d> -- > -->", false},
        {"<!DOCTYPE html \"><p a b c d>\">", true},
        {"<p><!DOCTYPE x><!DOCTYPE <p a b c d>", true},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p a b c>", false},
        {"<p \"x\" a b c d>", true},
        {"<p a=\"1\"b=\"2\"c=\"3\"d=\"4\">", true},
        {"<p title=\"a b c d e\" a b>", false},
        {"<p " + std::string(350, 'a') + ">", true},
        {"<" + std::string(250, 'q') + " a b>", true},
        {"<_x \" <p a b c d>\">", true},
        {"<?\xc3\xa9 <p>", true},
        {"<?pi <p a b c d>?>", false},
        {"<script>if (a < b) { x = \"<p a b c d>\"; }</script>", false},
        {"<script>x = \"</p>\"; <p a b c d></script>", true},
        {"<style>p > b { color: red }</style><p>x</p>", false},
        {"<div><div><div><div></div></div></div></div>", true},
        {"<div><div><div></div></div></div><div><div><div></div></div></div>", false},
        {"<div><div><div><br></div></div></div>", true},
        {"<div></b><div></b><div></b><div>", true},
        {"<dd><dd><dd><dd>", true},
        {"<ul><li><li><li><li><li></ul><p><p><p><p><br><br><br><img><img><hr>", false},
        {"<table><tr><td><table><tr><td>x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!plat::input::checkXML(c.html, caps).empty(), c.refused) << c.html;
}

// The caps sit where the reader's own did: 512 levels below the top value read, 513 do not, in
// both forms; shared objects read as before as long as their expansion stays under the cap.
TEST(InputLimits, PropertyListsUpToTheCapsStillRead) {
    auto deepest = plat::plist::parse(chainedArrays(plat::input::kMaxNesting, 1, 2));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(depthOf(*deepest), plat::input::kMaxNesting);
    EXPECT_FALSE(plat::plist::parse(chainedArrays(plat::input::kMaxNesting + 1, 1, 2)));
    auto xmlDeepest = plat::plist::parse(xmlArrays(plat::input::kMaxNesting));
    ASSERT_TRUE(xmlDeepest);
    EXPECT_EQ(depthOf(*xmlDeepest), plat::input::kMaxNesting);
    EXPECT_FALSE(plat::plist::parse(xmlArrays(plat::input::kMaxNesting + 1)));

    // 2^10 copies of the integer: expanded, as the library builds them.
    auto shared = plat::plist::parse(chainedArrays(10, 2, 1));
    ASSERT_TRUE(shared);
    std::size_t leaves = 0;
    std::vector<const plat::Value*> open{&*shared};
    while (!open.empty()) {
        const plat::Value* v = open.back();
        open.pop_back();
        if (const auto* list = v->array())
            for (const auto& e : *list) open.push_back(&e);
        else
            leaves += v->integer() && *v->integer() == 7;
    }
    EXPECT_EQ(leaves, 1024u);

    // The usual documents: a doctype, comments, entities, a dictionary of keys.
    const std::string info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><!-- a <comment> --><dict><key>CFBundleName</key><string>A &amp; B</string>"
        "<key>List</key><array><true/><real>1.5</real></array></dict></plist>\n";
    auto read = plat::plist::parse(info);
    ASSERT_TRUE(read && read->dictionary());
    EXPECT_EQ(read->dictionary()->at("CFBundleName"), plat::Value("A & B"));
}

// A refusal is the reader's "not read", logged once with its reason.
TEST(InputLimits, ARefusalIsOneLogLineWithItsReason) {
    plat::LogCapture log;
    EXPECT_FALSE(plat::plist::parse(chainedArrays(30, 2, 1)));
    ASSERT_EQ(log.messages().size(), 1u) << log.text();
    EXPECT_EQ(log.messages()[0],
              "A property list is not read: a property list of more than 1048576 objects once its shared objects "
              "are expanded");
    log.clear();
    EXPECT_TRUE(xmlRefused("<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>"));
    EXPECT_EQ(log.text(), "An XML document is not read: a document type declaration");
}

// The scan reads a file in the pieces a streaming parser gets and finds what the whole text shows:
// a tag, a comment or a quoted value cut anywhere.
TEST(InputLimits, APieceByPieceScanFindsWhatTheWholeTextShows) {
    plat::input::XMLCaps caps;
    caps.maxAttributes = 3;
    caps.maxNesting = 2;
    caps.doctypeAllowed = true;
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"<a x='1' y=\"2\" z='>'><!-- <b c d e f g> --><![CDATA[<c d e f g h>]]><?pi <e a b c d?></a>", false},
        {"<a x='1' y='2' z='3' w='4'/>", true},
        {"<a><b><c/></b></a>", false},
        {"<a><b><c><d/></c></b></a>", true},
        {"<a><b><c><d></d></c></b></a>", true},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x[y]\"><a/>", false},
        {"<!DOCTYPE svg [<!ENTITY e 'x'>]><a/>", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!plat::input::checkXML(c.text, caps).empty(), c.refused) << c.text;
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            plat::input::XMLScan scan(caps);
            const bool fed = scan.feed(std::string_view(c.text).substr(0, cut)) && scan.feed(std::string_view(c.text).substr(cut));
            EXPECT_EQ(!fed, c.refused) << c.text << " cut at " << cut;
        }
    }
}

}  // namespace
