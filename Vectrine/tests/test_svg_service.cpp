// The shape reader: which path element and attributes it reads, the attribute getters, and the
// files it refuses.
#include <Vectrine/SVGPath.h>
#include <Vectrine/SVGService.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "foundation/Log.h"
#include "testing/TestSupport.h"

using Vectrine::SVGAttributes;
using Vectrine::SVGServiceImp;

namespace {

// The temporary stream is destroyed at the end of its statement, so the file is complete and
// closed before the path is returned. Binary mode keeps the bytes as given, which the UTF-16 tests
// need. Writing the same name again replaces the file; HOME must be set.
std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = std::string(std::getenv("HOME")) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Puts the body into a root element with the SVG default namespace, so that elements in it need no
// prefix.
std::string svg(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" +
           body + "</svg>";
}

}  // namespace

TEST(SVGService, TheLastPathElementWinsWhole) {
    SVGServiceImp service;
    auto item = service.processFile(
        writeFile("two.svg", svg(R"x(<path d="M0 0 L5 5" stroke-linecap="round"/>)x"
                                 R"x(<g transform="scale(3)"><path d="M1 1 L2 2"/></g>)x")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->attributes().dAttribute, "M1 1 L2 2");
    // The round cap belongs to the first path. It must not carry over to the second, which has no
    // cap attribute and so falls back to Butt.
    EXPECT_FALSE(item->attributes().strokeLinecapAttribute);
    EXPECT_EQ(item->attributes().lineCapStyle(), plat::LineCap::Butt);
    // The transform is not applied.
    EXPECT_EQ(item->path().boundingBox(), plat::Rect(1, 1, 1, 1));
}

TEST(SVGService, AbsentWithoutAReadablePathData) {
    SVGServiceImp service;
    // A good file first: it shows that the service reads what these helpers write, so the refusals
    // below come from the contents.
    ASSERT_TRUE(service.processFile(writeFile("one.svg", svg(R"x(<path d="M0 0 L5 5"/>)x"))));
    // The prefixed path is in the right namespace and has path data, yet it is refused, since a
    // path is recognised by its unprefixed name. One service handles all the rows, so a result
    // kept from the good file above would also show up here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no d", svg(R"x(<path fill-rule="evenodd"/>)x")},
        {"no path", svg(R"x(<rect width="4" height="4"/>)x")},
        {"a prefixed path",
         R"(<svg:svg xmlns:svg="http://www.w3.org/2000/svg"><svg:path d="M0 0 L1 1"/></svg:svg>)"},
        {"not XML", "M0 0 L1 1"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(service.processFile(writeFile("case.svg", text))) << name;
    EXPECT_FALSE(service.processFile(std::string(std::getenv("HOME")) + "/missing.svg"));
    EXPECT_FALSE(service.processFile(std::getenv("HOME")));  // a folder
}

TEST(SVGService, WhatWasReadBeforeAnErrorCounts) {
    SVGServiceImp service;
    // The second path's start tag is cut off by "</svg", so it never becomes an element. The first
    // one was complete by then and stands, although the document as a whole is not well formed.
    auto item =
        service.processFile(writeFile("broken.svg", R"x(<svg><path d="M0 0 L3 4"/><path d="M9 9" </svg)x"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->attributes().dAttribute, "M0 0 L3 4");
}

TEST(SVGService, EmptyPathDataGivesAnEmptyPath) {
    SVGServiceImp service;
    // An empty d is not a missing one: the attribute is present, so an item comes back, and its
    // path has no elements. Without d there would be no item.
    auto item = service.processFile(writeFile("empty-d.svg", svg(R"x(<path d=""/>)x")));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->path().isEmpty());
}

TEST(SVGService, AllSevenAttributesAreRead) {
    SVGServiceImp service;
    // The stroke colour is not one of the seven. It is there to show that an additional attribute
    // does not disturb the others.
    auto item = service.processFile(writeFile(
        "attributes.svg",
        svg(R"x(<path d="M0 0 L1 1" fill-rule="evenodd" stroke-linecap="square" stroke-linejoin="bevel" )x"
            R"x(stroke-miterlimit="7" stroke-dashoffset="1.5" stroke-dasharray="4,2" stroke="red"/>)x")));
    ASSERT_TRUE(item);
    const auto& a = item->attributes();
    EXPECT_TRUE(a.usesEvenOddFillRule());
    EXPECT_EQ(a.lineCapStyle(), plat::LineCap::Square);
    EXPECT_EQ(a.lineJoinStyle(), plat::LineJoin::Bevel);
    EXPECT_EQ(a.miterLimit(), 7);
    EXPECT_EQ(a.lineDashPhase(), 1.5);
    EXPECT_EQ(a.dashPattern(), (std::vector<double>{4, 2}));
}

TEST(SVGAttributes, Getters) {
    // Sets one attribute, chosen by member pointer, and leaves the rest absent, so a getter can be
    // tested without a file.
    auto with = [](auto field, std::optional<std::string> text) {
        SVGAttributes a;
        a.*field = std::move(text);
        return a;
    };
    using A = SVGAttributes;
    EXPECT_TRUE(with(&A::fillRuleAttribute, "evenodd").usesEvenOddFillRule());
    // Keywords are compared exactly: another letter case counts as unknown and gives the default.
    EXPECT_FALSE(with(&A::fillRuleAttribute, "EvenOdd").usesEvenOddFillRule());
    EXPECT_FALSE(with(&A::fillRuleAttribute, "nonzero").usesEvenOddFillRule());
    EXPECT_FALSE(with(&A::fillRuleAttribute, std::nullopt).usesEvenOddFillRule());
    EXPECT_EQ(with(&A::strokeLinecapAttribute, "round").lineCapStyle(), plat::LineCap::Round);
    EXPECT_EQ(with(&A::strokeLinecapAttribute, "Round").lineCapStyle(), plat::LineCap::Butt);
    EXPECT_EQ(with(&A::strokeLinejoinAttribute, "round").lineJoinStyle(), plat::LineJoin::Round);
    EXPECT_EQ(with(&A::strokeLinejoinAttribute, "MITER").lineJoinStyle(), plat::LineJoin::Miter);

    // Absent and unreadable differ: without the attribute the limit is 4, while "" and "abc" are
    // present but hold no number and give 0. Reading stops at the first character that does not
    // fit, so "4px" is 4.
    const std::vector<std::pair<std::optional<std::string>, double>> numbers = {
        {std::nullopt, 4.0}, {"", 0.0}, {"4px", 4}, {" 2.5", 2.5}, {"abc", 0}, {"1e1", 10}};
    for (const auto& [text, expected] : numbers)
        EXPECT_EQ(with(&A::strokeMiterlimitAttribute, text).miterLimit(), expected)
            << text.value_or("(absent)");
    EXPECT_EQ(with(&A::strokeDashoffsetAttribute, std::nullopt).lineDashPhase(), 0.0);
    EXPECT_EQ(with(&A::strokeDashoffsetAttribute, "-3").lineDashPhase(), -3.0);

    // Commas alone separate dashes. In "5 3" the number ends at the space and the rest of that
    // piece is ignored, which leaves {5}; in "5, 3" the leading space is skipped.
    const std::vector<std::pair<std::optional<std::string>, std::vector<double>>> dashes = {
        {std::nullopt, {}}, {"4,2", {4, 2}}, {"5, 3", {5, 3}}, {"5 3", {5}}, {"", {0}}, {"1,,2", {1, 0, 2}}};
    for (const auto& [text, expected] : dashes)
        EXPECT_EQ(with(&A::strokeDasharrayAttribute, text).dashPattern(), expected)
            << text.value_or("(absent)");
    // Ten thousand commas would make 10,001 pieces, so the loop has to end at the cap rather than
    // at the end of the text.
    EXPECT_EQ(with(&A::strokeDasharrayAttribute, std::string(10000, ',')).dashPattern().size(), A::maxDashes);
}

TEST(SVGService, NumbersIgnoreTheUserLocale) {
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call changes nothing and the test runs in the current
    // one. Where it is, a reader that follows the locale would stop at the point and return 2.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    SVGAttributes a;
    a.strokeMiterlimitAttribute = "2.5";
    double limit = a.miterLimit();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(limit, 2.5);
}

TEST(SVGService, EntitiesAreNeitherExpandedNorFetched) {
    SVGServiceImp service;
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY lol \"M0 0 L1 1 \">\n";
    // Each level names the one below ten times, so lol9 stands for a thousand million copies of
    // the ten characters in lol, about 10 GB of text if it were expanded.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<svg><path d=\"&lol9;\"/></svg>";
    // The digits mark the source: a 7 can come only from this file and an 8 only from defs.dtd, so
    // finding either in the path data proves that the file was fetched.
    std::string secret = writeFile("secret.txt", "M0 0 L7 7");
    // The second path is plain and readable, yet no item is expected: a reference to a declared
    // entity refuses the whole file, not just the element that holds it.
    std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret +
                           "\">]>\n<svg><path d=\"&x;\"/><path d=\"M0 0\"/></svg>";
    std::string externalDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg SYSTEM \"file://" +
                              writeFile("defs.dtd", "<!ENTITY y \"M0 0 L8 8\">") +
                              "\">\n<svg><path d=\"&y;\"/></svg>";
    for (const auto& text : {laughs, external, externalDtd}) {
        // The time limit catches an expansion that ends in a refusal but does the work first.
        auto started = std::chrono::steady_clock::now();
        auto item = service.processFile(writeFile("entity.svg", text));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_FALSE(item && item->attributes().dAttribute &&
                     item->attributes().dAttribute->find('7') != std::string::npos);
        EXPECT_FALSE(item && item->attributes().dAttribute &&
                     item->attributes().dAttribute->find('8') != std::string::npos);
        // In the third text the entity is declared only in the outside file. Whether an item comes
        // back is left open there; what counts is that no text from that file is in it.
        if (text != externalDtd) {
            EXPECT_FALSE(item);
        }
    }
    // A document type without entities (as drawing programs write) is read.
    auto item = service.processFile(writeFile(
        "doctype.svg",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg><path d=\"M0 0 L2 2\"/></svg>"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->attributes().dAttribute, "M0 0 L2 2");
}


// A stroke number beyond double ("1e400") would be written as "inf" into code and documents: the
// file is refused where it is read; finite numbers, however large, still read.
TEST(SVGService, StrokeNumbersThatAreNotFiniteRefuseTheFile) {
    SVGServiceImp service;
    // The largest double is about 1.8e308, so these texts read as infinity. The rows cover the
    // three numeric attributes and both signs, and "4,-1e400" shows that dashes after the first
    // are checked too.
    for (const char* attribute : {R"(stroke-dasharray="1e400")", R"(stroke-dasharray="4,-1e400")",
                                  R"(stroke-dashoffset="1e999")", R"(stroke-miterlimit="-1e400")"})
        EXPECT_FALSE(service.processFile(writeFile("inf.svg", svg(std::string(R"(<path d="M0 0 L5 5" )") + attribute + "/>"))))
            << attribute;
    auto large = service.processFile(writeFile("large.svg", svg(R"(<path d="M0 0 L5 5" stroke-dasharray="1e300,2"/>)")));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->attributes().dashPattern(), (std::vector<double>{1e300, 2}));
}

TEST(SVGService, RefusesFilesBeyondTheCaps) {
    SVGServiceImp service;
    // The path comes first and is valid, so the size alone is the reason to refuse. The padding
    // already equals the limit, and the markup around it goes beyond.
    std::string big = svg("<path d=\"M0 0\"/><!--" + std::string(SVGServiceImp::maxFileBytes, ' ') + "-->");
    EXPECT_FALSE(service.processFile(writeFile("big.svg", big)));
    // One move and maxCommands closes are one command too many. At about 2 MB the file stays well
    // under the size limit, so this reaches the command cap.
    std::string many = "M0 0" + std::string(Vectrine::SVGPath::maxCommands, 'z');
    EXPECT_FALSE(service.processFile(writeFile("many.svg", svg("<path d=\"" + many + "\"/>"))));
}

// One cap per kind, each named in the log: path data over 10 MB but under 2,000,000 commands reads
// whole (libxml2's attribute cap no longer refuses it silently); beyond the caps the line says which.
TEST(SVGService, PathDataUpToItsCommandLimitReadsAndEachRefusalSaysWhichCap) {
    SVGServiceImp service;
    std::string d = "M0 0";
    // Each piece is 8 characters, so the data is 12,000,004 bytes: above 10 MB, yet under the 16
    // MiB file limit. The move and the 1,500,000 lines stay below the command cap.
    for (int i = 0; i < 1'500'000; ++i) d += i % 2 ? " L12.5 7" : " L3.25 9";
    ASSERT_GT(d.size(), 10'000'000u);
    plat::LogCapture log;
    auto item = service.processFile(writeFile("long.svg", svg("<path d=\"" + d + "\"/>")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path().elements().size(), 1'500'001u);
    // Nothing may be logged for a file that is read; the list compared at the end therefore holds
    // the two refusals alone.
    EXPECT_TRUE(log.messages().empty());

    std::string many = "M0 0" + std::string(Vectrine::SVGPath::maxCommands, 'z');
    EXPECT_FALSE(service.processFile(writeFile("many.svg", svg("<path d=\"" + many + "\"/>"))));
    std::string big = svg("<path d=\"M0 0\"/><!--" + std::string(SVGServiceImp::maxFileBytes, ' ') + "-->");
    EXPECT_FALSE(service.processFile(writeFile("big.svg", big)));
    // The whole list is compared, so each refusal must log exactly one line, in the order of the
    // calls. 16 MiB is maxFileBytes shifted right by 20 bits.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"SVG shape refused: its path data has more than 2000000 commands",
                                                        "SVG shape refused: the file is larger than 16 MiB"}));
}

namespace {

// ASCII text in UTF-16, with or without a byte-order mark.
std::string utf16(std::string_view text, bool bigEndian, bool mark) {
    // The mark is U+FEFF in the chosen byte order: FE FF for big endian, FF FE for little endian.
    std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    out.reserve(out.size() + 2 * text.size());
    for (const char c : text) {
        // An ASCII character has a zero high byte, which goes first in big endian: '<' becomes 00
        // 3C, and 3C 00 in little endian.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

struct SVGForm {
    const char* name;
    bool bigEndian;
    bool mark;
};
// Both byte orders, each with and without the mark. Without it, the order has to be told from
// where the zero bytes fall in the first characters.
constexpr SVGForm kUTF16Forms[] = {{"UTF-16 LE with a mark", false, true},
                                   {"UTF-16 BE with a mark", true, true},
                                   {"UTF-16 LE without one", false, false},
                                   {"UTF-16 BE without one", true, false}};
// The name UTF-16 does not say which byte order is used, so one declaration serves all four forms.
const std::string kUTF16Declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";

}  // namespace

// A file in UTF-16 reads as in UTF-8: the same path and attributes.
TEST(SVGService, AFileInUTF16ReadsAsInUTF8) {
    SVGServiceImp service;
    const std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0 L4 4\" fill-rule=\"evenodd\"/></svg>";
    for (const auto& form : kUTF16Forms) {
        auto item = service.processFile(writeFile("wide.svg", utf16(kUTF16Declaration + body, form.bigEndian, form.mark)));
        ASSERT_TRUE(item) << form.name;
        EXPECT_EQ(item->attributes().dAttribute, "M0 0 L4 4") << form.name;
        EXPECT_TRUE(item->attributes().usesEvenOddFillRule()) << form.name;
    }
}

// The markup scan read bytes where the parser reads characters: a path element of 160,000
// attributes in UTF-16 held the reader 11.6 s, and 1,000,000 elements deep were read past the
// nesting cap. In each form both are refused from their file in under a second, with one line.
TEST(SVGService, ManyAttributesOrDeepElementsInUTF16AreRefusedAtOnce) {
    for (const auto& form : kUTF16Forms) {
        std::string many = kUTF16Declaration + "<svg><path d=\"M0 0 L1 1\"";
        // The numbered names are all different, so the refusal cannot be put down to a duplicate
        // attribute. In UTF-16 the text is under 4 MB, well below the file size limit.
        for (int i = 0; i < 160'000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
        many += "/></svg>";
        std::string deep = kUTF16Declaration;
        deep.reserve(deep.size() + 3'000'000);
        // The elements are never closed. Three characters each make 6 MB in UTF-16, so the depth
        // is what the reader meets, not the size limit.
        for (int i = 0; i < 1'000'000; ++i) deep += "<g>";
        // Both files are written before the child starts, so that building them does not count
        // towards its time and memory.
        const std::string manyFile = writeFile("many16.svg", utf16(many, form.bigEndian, form.mark));
        const std::string deepFile = writeFile("deep16.svg", utf16(deep, form.bigEndian, form.mark));
        for (const auto& [what, file] : {std::pair{"160,000 attributes", manyFile}, std::pair{"1,000,000 deep", deepFile}}) {
            // The reader runs in a child process, so a crash or runaway use of time or memory is
            // reported as a failed check and does not end the test program.
            const auto run = orvtest::runLimitedChild(
                [&] {
                    // The capture has to be made inside the child, because that is where the log
                    // line is written.
                    plat::LogCapture log;
                    SVGServiceImp service;
                    const bool refused = !service.processFile(file) && log.contains("An SVG file is not read:");
                    // Exit status 3 means that the file was read or was refused without the
                    // expected line, which keeps that case apart from an end by signal.
                    return refused ? 0 : 3;
                },
                orvtest::kCpuScale, 30);
            EXPECT_TRUE(run.exited) << what << " in " << form.name << ": ended by signal " << run.status;
            EXPECT_EQ(run.status, 0) << what << " in " << form.name;
            // The limits on time and memory are skipped when bounds are relaxed; the refusal and
            // its log line are required either way. The memory limit is 300 MiB, given in
            // kilobytes.
            if (!orvtest::boundsRelaxed()) {
                EXPECT_LT(run.cpuSeconds, 1.0) << what << " in " << form.name;
                EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << what << " in " << form.name;
            }
        }
    }
}
