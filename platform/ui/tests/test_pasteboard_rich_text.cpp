// Attributed texts on the pasteboard as rich text, read back by unrtf.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "graphics/RTFWriter.h"
#include "ui/Pasteboard.h"

namespace {

// unrtf's plain text of the data: the lines after its header, Latin-1 as it writes them turned
// into UTF-8.
std::string unrtfText(const plat::Data& rtf) {
    // A new folder for each call keeps one text's file from being read for another's.
    const std::string folder = plat::fs::makeTemporaryDirectory("rtf");
    const std::string path = folder + "/text.rtf";
    EXPECT_TRUE(plat::fs::writeAtomically(path, rtf));
    auto result = plat::runProcess("/usr/bin/unrtf", {"--text", path});
    // Removed before the result is checked, so the early return leaves no folder behind either.
    plat::fs::removeItem(folder);
    // No text under test equals this word, so a failed run shows up as a mismatch in the caller.
    if (!result || result->exitStatus != 0) return "unreadable";
    const std::string& out = result->output;
    const auto rule = out.find("-----------------\n");
    // 18 steps over the dashes and the newline searched for with them. Without such a line the
    // whole output is kept.
    std::string body = rule == std::string::npos ? out : out.substr(rule + 18);
    std::string utf8;
    // Unsigned, since a signed byte above 0x7f would be negative and pass for ASCII below.
    for (unsigned char c : body) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            // Two bytes cover all of Latin-1: 0xe9 becomes 0xc3 0xa9.
            utf8 += char(0xc0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3f));
        }
    }
    while (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
    return utf8;
}

TEST(PasteboardRichText, UnrtfReadsTheSameCharactersBack) {
    // Accented letters, the characters RTF uses for its own syntax, and a line break. Only Latin-1
    // characters fit here, because unrtfText decodes byte by byte.
    for (const std::string text :
         {"Caf\u00e9 na\u00efve \u00c5ngstr\u00f6m", "{braces} and \\ back", "two\nlines"}) {
        plat::AttributedString rich(text, plat::TextAttributes::withFont(plat::Font::boldSystemFont(17),
                                                                         plat::Color::rgb(0.2, 0.4, 0.6)));
        rich.append(plat::AttributedString(" plain"));
        EXPECT_EQ(unrtfText(plat::rtfData(rich)), text + " plain");
    }
}

TEST(PasteboardRichText, WriteObjectsAddsRichTextAndThePlainString) {
    auto pasteboard = plat::Pasteboard::withName("io.orvelt.test.rich-text");
    pasteboard->clearContents();
    EXPECT_FALSE(pasteboard->writeObjects({}));
    EXPECT_TRUE(pasteboard->types().empty());
    const plat::AttributedString first("\u00e9t\u00e9", plat::TextAttributes::withColor(plat::Color::red()));
    // Two objects become one text, joined by a newline in both types.
    ASSERT_TRUE(pasteboard->writeObjects({first, plat::AttributedString("hiver")}));
    EXPECT_EQ(pasteboard->types(),
              (std::vector<std::string>{plat::PasteboardType::RTF, plat::PasteboardType::String}));
    EXPECT_EQ(pasteboard->stringForType(), "\u00e9t\u00e9\nhiver");
    auto rtf = pasteboard->dataForType(plat::PasteboardType::RTF);
    // Stops the test here, as the next line dereferences the data.
    ASSERT_TRUE(rtf);
    EXPECT_EQ(unrtfText(*rtf), "\u00e9t\u00e9\nhiver");
}

}  // namespace
