// Outside bytes meet one linear check before a third-party parser sees them: hostile property
// lists, XML and HTML are refused as unreadable in well under a second and a few megabytes, each in
// a child process under a processor-time limit, and what the libraries read before still reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/HTMLText.h"
#include "foundation/InputLimits.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/XMLDocument.h"
#include "testing/TestSupport.h"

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

TEST(InputLimits, HostileInputsAreRefusedInASecondAndAFewMegabytesEach) {
    const struct {
        const char* what;
        std::function<bool()> handled;
    } cases[] = {
        {"an XML property list 1,000,000 arrays deep", [] { return !plat::plist::parse(xmlArrays(1'000'000)); }},
        {"a binary property list 100,000 arrays deep", [] { return !plat::plist::parse(chainedArrays(100'000, 1, 4)); }},
        {"a binary property list of 24 arrays each holding the next twice",
         [] {
             const std::string bomb = chainedArrays(24, 2, 1);
             return bomb.size() < 344 && !plat::plist::parse(bomb);
         }},
        {"a binary property list of 3 arrays each holding the next 2,000 times",
         [] { return !plat::plist::parse(chainedArrays(3, 2000, 1)); }},
        {"a binary property list that holds itself", [] { return !plat::plist::parse(binaryList({{0}}, 1)); }},
        {"an XML element of 160,000 attributes", [] { return xmlRefused(manyAttributes("view", 160'000)); }},
        {"XML elements 1,000,000 deep",
         [] {
             std::string text;
             for (int i = 0; i < 1'000'000; ++i) text += "<a>";
             return xmlRefused(text);
         }},
        {"1 MiB of release notes with its attributes on one element",
         [] {
             std::string html = "<p>Notes</p>" + manyAttributes("p", 80'000);
             html.resize(std::min<std::size_t>(html.size(), plat::kMaxHTMLTextBytes - 4));
             return !plat::htmlText(html + "</p>");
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
#ifndef ORV_SANITIZED
        EXPECT_LT(run.cpuSeconds, 1.0) << c.what;
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << c.what;
#endif
    }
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
        {"<a><b><c><d/></c></b></a>", false},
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
