#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibautomation/commands/FontDescriptions.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "ibautomation/commands/tests/XMLPeer.h"
#include "model/MireloTextModel.h"

namespace ibcommands_test {
namespace {

using mirelo::IBXMLValue;
using mirelo::xmlElement;

TEST(XMLValueCoding, ValuesBecomeTheElementsXmllintReadsBack) {
    plat::ParagraphStyle style;
    style.alignment = plat::TextAlignment::Center;
    style.lineBreakMode = plat::LineBreakMode::TruncatingMiddle;
    style.baseWritingDirection = plat::WritingDirection::RightToLeft;
    style.allowsDefaultTighteningForTruncation = true;
    const auto font = plat::Font::named("DejaVuSans", 12);
    ASSERT_TRUE(font);
    struct Case {
        IBXMLValue value;
        std::string xpath, expected;
    };
    const std::string all = "concat(name(/r/*),'|',/r/*/@colorSpace,'|',/r/*/@red,',',/r/*/@green,',',/r/*/@blue,'|',/r/*/@white,'|',/r/*/@alpha)";
    const std::vector<Case> cases{
        {plat::Color::calibratedRGB(1, 0.5, 0, 1), all, "color|calibratedRGB|1.0,0.5,0.0||1.0"},
        {plat::Color::calibratedWhite(0.25, 0.5), all, "color|calibratedWhite|,,|0.25|0.5"},
        {plat::Color::deviceWhite(1), all, "color|deviceWhite|,,|1.0|1.0"},
        {plat::Color::sRGB(0.2, 0.4, 0.6, 1), all, "color|deviceRGB|0.2,0.4,0.6||1.0"},
        {plat::Color::genericGamma22Gray(0.5, 1), all, "color|deviceRGB|0.5,0.5,0.5||1.0"},
        // CMYK by the naive conversion.
        {plat::Color::deviceCMYK(0, 1, 1, 0, 0.5), all, "color|deviceRGB|1.0,0.0,0.0||0.5"},
        {plat::Color::genericCMYK(0, 0, 0, 0.5, 1), all, "color|deviceRGB|0.5,0.5,0.5||1.0"},
        {std::int64_t(5), "concat(name(/r/*),'|',/r/*/@value,'|',/r/*/text())", "integer|5|5"},
        {5.0, "concat(name(/r/*),'|',/r/*/@value,'|',count(/r/*/node()))", "real|5.0|0"},
        {1e-05, "string(/r/*/@value)", "1e-05"},
        {17.0, "string(/r/*/@value)", "17.0"},
        {std::string("a<&'b"), "concat(name(/r/*),'|',/r/*/text())", "string|a<&'b"},
        {plat::Size{3, 4.5}, "concat(name(/r/*),'|',/r/*/@width,',',/r/*/@height)", "size|3.0,4.5"},
        {plat::Point{-1, 2}, "concat(name(/r/*),'|',/r/*/@x,',',/r/*/@y)", "point|-1.0,2.0"},
        // The origin as stored, the size without its sign.
        {plat::Rect(10, 20, -30, 40), "concat(name(/r/*),'|',/r/*/@x,',',/r/*/@y,',',/r/*/@width,',',/r/*/@height)",
         "rect|10.0,20.0,30.0,40.0"},
        {*font, "concat(name(/r/*),'|',/r/*/@name,'|',/r/*/@size)", "font|DejaVuSans|12.0"},
        {style,
         "concat(name(/r/*),'|',/r/*/@alignment,'|',/r/*/@lineBreakMode,'|',/r/*/@baseWritingDirection,'|',"
         "/r/*/@tighteningFactorForTruncation,'|',/r/*/@allowsDefaultTighteningForTruncation,'|',count(/r/*/@*))",
         "paragraphStyle|center|truncatingMiddle|rightToLeft|0.05|YES|6"},
        {plat::ParagraphStyle{}, "concat(/r/*/@alignment,'|',/r/*/@lineBreakMode,'|',/r/*/@baseWritingDirection,'|',"
                                 "/r/*/@allowsDefaultTighteningForTruncation)",
         "natural|wordWrapping|natural|NO"},
    };
    XMLPeer peer;
    for (const auto& c : cases) {
        auto element = xmlElement(c.value, "k'ey");
        EXPECT_EQ(element.attribute("key"), "k'ey");
        EXPECT_EQ(peer.xpath(*documentHolding(element), c.xpath), c.expected) << c.xpath;
    }
}

TEST(XMLValueCoding, AttributedTextsGiveOneFragmentPerRunCutAtUTF16Places) {
    XMLPeer peer;
    // Empty: no children at all.
    auto empty = documentHolding(xmlElement(plat::AttributedString(""), "attributedText"));
    EXPECT_EQ(peer.xpath(*empty, "concat(name(/r/*),'|',count(/r/*/node()))"), "attributedString|0");

    const auto font = plat::Font::named("DejaVuSans", 14);
    ASSERT_TRUE(font);
    auto two = documentHolding(
        xmlElement(plat::AttributedString("ab", plat::TextAttributes::withFont(*font, plat::Color::red())), "t"));
    EXPECT_EQ(peer.xpath(*two, "concat(count(/r/*/*),'|',name(/r/*/fragment/*[1]),'|',/r/*/fragment/*[1]/@key,'|',"
                               "/r/*/fragment/*[1],'|',name(/r/*/fragment/*[2]),'|',count(/r/*/fragment/*[2]/*))"),
              "1|string|content|ab|attributes|2");
    EXPECT_EQ(peer.xpath(*two, "concat(name(/r/*/fragment/attributes/*[@key='NSFont']),'|',"
                               "name(/r/*/fragment/attributes/*[@key='NSColor']))"),
              "font|color");

    // "a", the emoji (two UTF-16 units) and "b" in three runs; a link has no XML form and leaves
    // an empty "attributes".
    plat::AttributedString text("a\xF0\x9F\x98\x80" "b");
    text.addAttributes(plat::TextAttributes::withColor(plat::Color::blue()), {1, 2});
    plat::TextAttributes link;
    link.link = "https://example.com";
    text.addAttributes(link, {3, 1});
    auto three = documentHolding(xmlElement(text, "t"));
    EXPECT_EQ(peer.xpath(*three, "concat(count(/r/*/fragment),'|',/r/*/fragment[1]/string,'|',/r/*/fragment[2]/string,'|',"
                                 "/r/*/fragment[3]/string,'|',count(/r/*/fragment[2]/attributes/color),'|',"
                                 "count(/r/*/fragment[3]/attributes),'|',count(/r/*/fragment[3]/attributes/*))"),
              "3|a|\xF0\x9F\x98\x80|b|1|1|0");
}

TEST(XMLValueCoding, ColoursReadBackByTheirSpaceOrNothing) {
    struct Case {
        std::string xml;
        std::optional<plat::Color> expected;
    };
    const std::vector<Case> cases{
        {R"(<color colorSpace="custom" customColorSpace="sRGB" red="1" green="0.5" blue="0" alpha="1"/>)",
         plat::Color::sRGB(1, 0.5, 0, 1)},
        {R"(<color colorSpace="custom" red="1" green="0.5" blue="0" alpha="1"/>)", std::nullopt},
        {R"(<color key="x" systemColor="linkColor"/>)", std::nullopt},
        {R"(<color colorSpace="calibratedWhite" white="0.5" alpha="1"/>)", plat::Color::calibratedWhite(0.5, 1)},
        {R"(<color colorSpace="deviceWhite" white="0" alpha="0.25"/>)", plat::Color::deviceWhite(0, 0.25)},
        {R"(<color colorSpace="deviceRGB" red="0.1" green="0.2" blue="0.3" alpha="1"/>)",
         plat::Color::deviceRGB(0.1, 0.2, 0.3, 1)},
        {R"(<color colorSpace="calibratedRGB" red="1e-05" green="0" blue="1" alpha="1"/>)",
         plat::Color::calibratedRGB(1e-05, 0, 1, 1)},
        {R"(<color colorSpace="deviceCMYK" cyan="0.1" magenta="0.2" yellow="0.3" black="0.4" alpha="1"/>)",
         plat::Color::deviceCMYK(0.1, 0.2, 0.3, 0.4, 1)},
        {R"(<color colorSpace="custom" customColorSpace="genericCMYKColorSpace" cyan="0" magenta="0" yellow="0" black="1" alpha="1"/>)",
         plat::Color::genericCMYK(0, 0, 0, 1, 1)},
        {R"(<color colorSpace="custom" customColorSpace="adobeRGB1998" red="1" green="1" blue="1" alpha="1"/>)",
         plat::Color::adobeRGB1998(1, 1, 1, 1)},
        {R"(<color colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace" white="0.5" alpha="1"/>)",
         plat::Color::genericGamma22Gray(0.5, 1)},
        {R"(<color colorSpace="custom" customColorSpace="displayP3" red="1" green="1" blue="1" alpha="1"/>)", std::nullopt},
        {R"(<color colorSpace="deviceRGB" red="1" green="1" blue="1"/>)", std::nullopt},
        {R"(<color colorSpace="deviceRGB" red=" 1" green="1" blue="1" alpha="1"/>)", std::nullopt},
        {R"(<color colorSpace="deviceRGB" red="nan" green="1" blue="1" alpha="1"/>)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = plat::XMLDocument::parse(c.xml);
        EXPECT_EQ(mirelo::colorWithXMLElement(document->rootElement()), c.expected) << c.xml;
    }
    // A node that is no element.
    auto text = plat::XMLDocument::parse("<r>text</r>");
    EXPECT_EQ(mirelo::colorWithXMLElement(text->rootElement().children().front()), std::nullopt);
    // What is written reads back.
    const auto written = plat::Color::calibratedRGB(0.1, 0.7, 1.0 / 3, 0.9);
    EXPECT_EQ(mirelo::colorWithXMLElement(xmlElement(written, "c")), written);
}

TEST(XMLValueCoding, NumbersAreWholeDecimalTextsOnly) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"5", 5},      {"-0.5", -0.5}, {"+2", 2},          {"1e-05", 1e-05}, {"3.", 3},
        {" 5", {}},    {"5 ", {}},     {"\t5", {}},        {"", {}},         {"inf", {}},
        {"nan", {}},   {"0x10", {}},   {"5px", {}},        {"1e999", {}},    {"1,5", {}},
    };
    for (const auto& [text, expected] : cases) {
        auto document = plat::XMLDocument::create("n");
        document->rootElement().setAttribute("v", text);
        EXPECT_EQ(mirelo::xmlNumber(document->rootElement(), "v"), expected) << "'" << text << "'";
    }
}

TEST(XMLValueCoding, RectanglesReadByKeyWithFourNumbers) {
    auto document = plat::XMLDocument::parse(
        R"(<view><rect key="frame" x="1" y="2" width="30" height="40"/><rect key="bad" x="0" y="0" width="abc" height="1"/>)"
        R"(<rect key="short" x="0" y="0" width="1"/><rect key="a'b&quot;c" x="5" y="6" width="7" height="8"/></view>)");
    auto view = document->rootElement();
    EXPECT_EQ(mirelo::rectForKey(view, "frame"), plat::Rect(1, 2, 30, 40));
    EXPECT_EQ(mirelo::rectForKey(view, "bad"), std::nullopt);
    EXPECT_EQ(mirelo::rectForKey(view, "short"), std::nullopt);
    EXPECT_EQ(mirelo::rectForKey(view, "missing"), std::nullopt);
    // A key holding both quote kinds is only ever matched, never read as part of the query.
    EXPECT_EQ(mirelo::rectForKey(view, "a'b\"c"), plat::Rect(5, 6, 7, 8));
    EXPECT_EQ(mirelo::rectForKey(view, "x' or '1'='1"), std::nullopt);
}

TEST(XMLValueCoding, RuntimeAttributesApplyOnceAndThenCompareEqual) {
    XMLPeer peer;
    auto document = plat::XMLDocument::parse(R"(<document><view id="v1"><rect key="frame"/></view></document>)");
    auto view = *document->elementWithID("v1");
    using T = mirelo::IBUserDefinedAttributeType;
    const mirelo::IBRuntimeAttributes set{
        {"layer.cornerRadius", {T::number, 8.0}},
        {"layer.UIBorderColor", {T::color, plat::Color::calibratedRGB(1, 0, 0)}},
        {"layer.shadowOffset", {T::size, plat::Size{0, 2}}},
    };
    EXPECT_FALSE(mirelo::applyUserDefinedRuntimeAttributes(set, view));
    const std::string first = peer.canonical(*document, "first.xml");
    EXPECT_TRUE(mirelo::applyUserDefinedRuntimeAttributes(set, view));
    EXPECT_EQ(peer.canonical(*document, "second.xml"), first);
    EXPECT_EQ(peer.xpath(*document, "concat(count(//userDefinedRuntimeAttributes),'|',count(//userDefinedRuntimeAttribute),'|',"
                                    "//userDefinedRuntimeAttribute[@keyPath='layer.cornerRadius']/@type,'|',"
                                    "//userDefinedRuntimeAttribute[@keyPath='layer.cornerRadius']/real[@key='value']/@value,'|',"
                                    "name(/document/view/*[last()]))"),
              "1|3|number|8.0|userDefinedRuntimeAttributes");
}

TEST(XMLValueCoding, RuntimeAttributeEntriesAreRewrittenInTheirOwnShape) {
    XMLPeer peer;
    using T = mirelo::IBUserDefinedAttributeType;
    // A value held as a "value" attribute compares as a text: never equal to a number.
    auto document = plat::XMLDocument::parse(
        R"(<view id="v"><userDefinedRuntimeAttributes><userDefinedRuntimeAttribute type="number" keyPath="layer.cornerRadius" value="8"/>)"
        R"(<userDefinedRuntimeAttribute type="number" keyPath="layer.borderWidth"><real key="value" value="1"/></userDefinedRuntimeAttribute>)"
        R"(<userDefinedRuntimeAttribute type="string" keyPath="plain"/></userDefinedRuntimeAttributes></view>)");
    auto view = document->rootElement();
    EXPECT_FALSE(mirelo::applyUserDefinedRuntimeAttributes({{"layer.cornerRadius", {T::number, 8.0}}}, view));
    EXPECT_EQ(peer.xpath(*document, "concat(count(//*[@keyPath='layer.cornerRadius']/@value),'|',"
                                    "//*[@keyPath='layer.cornerRadius']/real/@value)"),
              "0|8.0");
    // An entry set without a value: applied only when it had none; its value children go.
    EXPECT_TRUE(mirelo::applyUserDefinedRuntimeAttributes({{"plain", {T::string, std::nullopt}}}, view));
    EXPECT_FALSE(mirelo::applyUserDefinedRuntimeAttributes({{"layer.borderWidth", {T::Nil, std::nullopt}}}, view));
    EXPECT_EQ(peer.xpath(*document, "concat(count(//*[@keyPath='layer.borderWidth']/node()),'|',"
                                    "//*[@keyPath='layer.borderWidth']/@type,'|',count(//userDefinedRuntimeAttribute))"),
              "0|nil|3");
}

TEST(XMLValueCoding, KeyedChildrenSkipTextsAndUnkeyedElements) {
    auto document = plat::XMLDocument::parse(
        "<view>\n  <rect/>\n  <color key=\"textColor\"/>\n  <color key=\"backgroundColor\"/>\n</view>");
    const auto children = document->rootElement().children();
    EXPECT_EQ(mirelo::indexOfChild(children, "backgroundColor"), 5u);
    EXPECT_EQ(mirelo::indexOfChild(children, "textColor"), 3u);
    EXPECT_EQ(mirelo::indexOfChild(children, "tintColor"), std::nullopt);
    // The colour commands' pattern: replace the keyed child in place.
    auto root = document->rootElement();
    root.replaceChildWithCopy(5, xmlElement(plat::Color::deviceWhite(1), "backgroundColor"));
    EXPECT_EQ(root.children()[5].attribute("colorSpace"), "deviceWhite");
    EXPECT_EQ(root.children().size(), children.size());
}

TEST(XMLValueCoding, FontDescriptionsOfSystemAndNamedFonts) {
    auto style = [](std::optional<std::string> styleName, std::optional<std::string> family,
                    std::optional<std::string> name) {
        auto s = std::make_shared<mirelo::TextStyleModel>("text", mirelo::TextRange{0, 1}, nullptr);
        s->fontStyleName = std::move(styleName);
        s->fontFamily = std::move(family);
        s->fontName = std::move(name);
        return s;
    };
    struct Case {
        std::string font;
        std::shared_ptr<mirelo::TextStyleModel> style;
        std::optional<std::string> weight;
        std::optional<double> type, category;
        std::string family, name;
    };
    const std::vector<Case> cases{
        {"SFProDisplay-Heavy", nullptr, "heavy", 1, 40, "", ""},
        {"SFUI", style("Bold", {}, {}), "bold", 1, 30, "", ""},
        {"SFProText-Semibold", nullptr, "semibold", 1, 20, "", ""},
        {"SFProText-Oblique", nullptr, "oblique", 1, 0, "", ""},
        {"Helvetica-Bold", style("Bold", "Helvetica", "Helvetica Neue"), std::nullopt, {}, {}, "Helvetica", "Helvetica-Bold"},
        {"Helvetica-Bold", style({}, {}, "Helvetica Neue"), std::nullopt, {}, {}, "Helvetica Neue", "Helvetica-Bold"},
        {"Helvetica-Bold", nullptr, std::nullopt, {}, {}, "Helvetica-Bold", "Helvetica-Bold"},
    };
    for (const auto& c : cases) {
        auto result = mirelo::ibFontDescription(c.font, c.style, 17);
        ASSERT_TRUE(result.fontDescription) << c.font;
        EXPECT_EQ(result.weight, c.weight) << c.font;
        EXPECT_EQ(result.fontDescription->type(), c.type) << c.font;
        EXPECT_EQ(result.fontDescription->weightCategory(), c.category) << c.font;
        EXPECT_EQ(result.fontDescription->family().stringValue().value_or(""), c.family) << c.font;
        EXPECT_EQ(result.fontDescription->name().stringValue().value_or(""), c.name) << c.font;
        EXPECT_EQ(result.fontDescription->pointSize(), 17) << c.font;
    }
}

}  // namespace
}  // namespace ibcommands_test
