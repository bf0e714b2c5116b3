// The text layout, text, font and attributed-text commands on the XML route (read back by
// xmllint) and in process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "ibautomation/commands/ContainerCommands.h"
#include "ibautomation/commands/FontCommands.h"
#include "ibautomation/commands/TextCommands.h"
#include "ibautomation/commands/TextLayoutCommands.h"
#include "ibautomation/commands/tests/XMLPeer.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;

const char* const kTextViewsXIB = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0">
    <objects>
        <view id="root">
            <subviews>
                <label text="Old" id="lbl">
                    <fontDescription key="fontDescription" style="UICTFontTextStyleBody" type="system" pointSize="12"/>
                </label>
                <label usesAttributedText="YES" id="lblA">
                    <attributedString key="attributedText">
                        <fragment content="Rich"/>
                    </attributedString>
                </label>
                <button id="btn">
                    <state key="normal">
                        <string key="title">Go</string>
                    </state>
                </button>
                <button id="bare"/>
                <textField id="tf"/>
                <textView id="tv"/>
                <imageView id="img"/>
            </subviews>
        </view>
    </objects>
</document>
)";

std::shared_ptr<AXIBViewProxy> proxy(const std::string& id) { return std::make_shared<AXIBViewProxy>(id); }

class TextCommandsXML : public ::testing::Test {
protected:
    std::shared_ptr<plat::XMLDocument> doc = plat::XMLDocument::parse(kTextViewsXIB);
    XMLPeer peer;
    std::vector<BubbleState> states;
    BubbleCallback record = [this](BubbleState s) { states.push_back(s); };
    std::string xpath(const std::string& expression) { return peer.xpath(*doc, expression); }
};

TEST_F(TextCommandsXML, AlignmentAndLineBreakModesAreWrittenByTheirTables) {
    const std::vector<std::pair<ParagraphStyleAlign, std::string>> alignments{
        {ParagraphStyleAlign::left, "left"},
        {ParagraphStyleAlign::right, "right"},
        {ParagraphStyleAlign::center, "center"},
        {ParagraphStyleAlign::justify, "justified"}};
    for (const auto& [alignment, text] : alignments) {
        SetAlignmentAXIBCommand(proxy("lbl"), record, alignment).run(*doc);
        SetAlignmentAXIBCommand(proxy("lbl"), record, alignment).run(*doc);
        EXPECT_EQ(xpath("string(//*[@id='lbl']/@textAlignment)"), text);
        std::optional<ParagraphStyleAlign> read;
        GetAlignmentAXIBCommand(proxy("lbl"), [&](auto a) { read = a; }).run(*doc);
        EXPECT_EQ(read, alignment);
    }
    const std::vector<std::string> modes{"wordWrap",       "characterWrap",  "clip",
                                         "headTruncation", "tailTruncation", "middleTruncation"};
    for (std::size_t raw = 0; raw < modes.size(); ++raw) {
        // Written on any element, an image view's too.
        SetLineBreakModeAXIBCommand(proxy("img"), record, plat::LineBreakMode(raw)).run(*doc);
        EXPECT_EQ(xpath("string(//*[@id='img']/@lineBreakMode)"), modes[raw]);
    }
    std::vector<BubbleState> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {BubbleState::Applied, BubbleState::AlreadyApplied});
    expected.insert(expected.end(), 6, BubbleState::Applied);
    EXPECT_EQ(states, expected);
}

TEST_F(TextCommandsXML, NumberOfLinesOnlyOnLabelsAndNothingForUnknownIdentifiers) {
    SetNumberOfLinesAXIBCommand(proxy("lbl"), record, 0).run(*doc);
    SetNumberOfLinesAXIBCommand(proxy("tf"), record, 2).run(*doc);
    SetNumberOfLinesAXIBCommand(proxy("x' or '1'='1"), record, 2).run(*doc);
    SetAlignmentAXIBCommand(proxy("nope"), record, ParagraphStyleAlign::left).run(*doc);
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::Failed,
                                                BubbleState::Failed, BubbleState::Failed}));
    EXPECT_EQ(xpath("string(//*[@id='lbl']/@numberOfLines)"), "0");
    EXPECT_EQ(xpath("count(//*[@numberOfLines])"), "1");
}

TEST_F(TextCommandsXML, PlainTextReplacesAttributedTextAndIsAlwaysRewritten) {
    SetTextAXIBCommand(proxy("lblA"), record, "Plain").run(*doc);
    EXPECT_EQ(xpath("string(//*[@id='lblA']/@usesAttributedText)"), "NO");
    EXPECT_EQ(xpath("count(//*[@id='lblA']/attributedString)"), "0");
    EXPECT_EQ(xpath("string(//*[@id='lblA']/string[@key='text'])"), "Plain");
    SetTextAXIBCommand(proxy("lblA"), record, "Plain").run(*doc);
    EXPECT_EQ(xpath("count(//*[@id='lblA']/string)"), "1");

    // A label's "text" attribute goes; a bare button gets a normal state and keeps no flag.
    SetTextAXIBCommand(proxy("lbl"), record, "New").run(*doc);
    EXPECT_EQ(xpath("count(//*[@id='lbl']/@text)"), "0");
    SetTextAXIBCommand(proxy("bare"), record, "Tap").run(*doc);
    EXPECT_EQ(xpath("string(//*[@id='bare']/state[@key='normal']/string[@key='title'])"), "Tap");
    EXPECT_EQ(xpath("count(//*[@id='bare']/@hasAttributedTitle)"), "0");
    SetTextAXIBCommand(proxy("img"), record, "No").run(*doc);
    EXPECT_EQ(states,
              (std::vector<BubbleState>{BubbleState::Applied, BubbleState::Applied, BubbleState::Applied,
                                        BubbleState::Applied, BubbleState::ApplyImpossible}));

    std::vector<std::optional<std::string>> read;
    for (const char* id : {"lbl", "btn", "bare", "img"})
        GetTextAXIBCommand(proxy(id), [&](const auto& t) { read.push_back(t); }).run(*doc);
    // A button's title is its normal state's attribute only.
    EXPECT_EQ(read,
              (std::vector<std::optional<std::string>>{"New", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(TextCommandsXML, AttributedTextReplacesPlainTextAndOtherElementsFail) {
    plat::AttributedString text("Caf\u00e9", plat::TextAttributes::withColor(plat::Color::red()));
    SetAttributedTextAXIBCommand(proxy("btn"), record, text).run(*doc);
    EXPECT_EQ(xpath("string(//*[@id='btn']/@hasAttributedTitle)"), "YES");
    EXPECT_EQ(xpath("count(//*[@id='btn']/state[@key='normal']/attributedString[@key='attributedTitle'])"),
              "1");
    EXPECT_EQ(xpath("count(//*[@id='btn']//string[@key='title'])"), "0");
    SetAttributedTextAXIBCommand(proxy("lbl"), record, text).run(*doc);
    EXPECT_EQ(xpath("string(//*[@id='lbl']/@usesAttributedText)"), "YES");
    EXPECT_EQ(xpath("count(//*[@id='lbl']/@text)"), "0");
    EXPECT_EQ(xpath("count(//*[@id='lbl']/attributedString[@key='attributedText'])"), "1");
    SetAttributedTextAXIBCommand(proxy("img"), record, text).run(*doc);
    SetFontAXIBCommand(proxy("img"), record, IBUIFontDescription::fontDescriptionWithType(1, 17, 20),
                       "semibold")
        .run(*doc);
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::Applied,
                                                BubbleState::Failed, BubbleState::ApplyImpossible}));
    EXPECT_EQ(xpath("count(//*[@id='img']/*)"), "0");
}

TEST_F(TextCommandsXML, FontsReplaceEveryAttributeOfTheFontElement) {
    SetFontAXIBCommand(proxy("lbl"), record, IBUIFontDescription::fontDescriptionWithType(1, 17, 20),
                       "semibold")
        .run(*doc);
    EXPECT_EQ(xpath("count(//*[@id='lbl']/fontDescription)"), "1");
    EXPECT_EQ(xpath("count(//*[@id='lbl']/fontDescription/@*)"), "4");
    EXPECT_EQ(xpath("string(//*[@id='lbl']/fontDescription[@key='fontDescription'][@type='system']"
                    "[@weight='semibold']/@pointSize)"),
              "17.0");
    SetFontAXIBCommand(proxy("tf"), record,
                       IBUIFontDescription::fontDescriptionWithName("Avenir-Heavy", "Avenir", 13.5),
                       std::nullopt)
        .run(*doc);
    EXPECT_EQ(xpath("count(//*[@id='tf']/fontDescription[@name='Avenir-Heavy'][@family='Avenir']"
                    "[@pointSize='13.5'][not(@type)][not(@weight)])"),
              "1");
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::Applied}));

    struct Read {
        std::optional<double> size;
        std::optional<std::int64_t> weight;
        std::optional<std::string> name, family;
        bool operator==(const Read&) const = default;
    };
    std::vector<Read> reads;
    for (const char* id : {"lbl", "tf", "img"})
        GetFontAXIBCommand(proxy(id), [&](auto s, auto w, const auto& n, const auto& f) {
            reads.push_back({s, w, n, f});
        }).run(*doc);
    EXPECT_EQ(reads, (std::vector<Read>{{17.0, 20, "System", std::nullopt},
                                        {13.5, 0, "Avenir-Heavy", "Avenir"},
                                        {std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));
}

// --- in process --------------------------------------------------------------------------------

class TextCommandsInProcess : public ::testing::Test {
protected:
    TextCommandsInProcess() {
        for (auto type :
             {MarkerType::UILabel, MarkerType::UIButton, MarkerType::UITextField, MarkerType::UIImageView})
            CreateViewAXIBCommand(type, "iOS.CocoaTouch", [](const std::string&) {}).run(*container);
    }
    std::shared_ptr<IBUILabel> label() { return container->objectForObjectID("1").objectAs<IBUILabel>(); }
    std::shared_ptr<IBObjectContainer> container = IBObjectContainer::init();
    std::vector<BubbleState> states;
    BubbleCallback record = [this](BubbleState s) { states.push_back(s); };
    plat::LogCapture log;
};

TEST_F(TextCommandsInProcess, LabelsAndButtonsOnlyTextFieldsAndImageViewsCannot) {
    // "1" label, "2" button, "3" text field, "4" image view.
    SetLineBreakModeAXIBCommand(proxy("4"), record, plat::LineBreakMode::Clipping).run(*container);
    SetLineBreakModeAXIBCommand(proxy("2"), record, plat::LineBreakMode::Clipping).run(*container);
    SetTextAXIBCommand(proxy("1"), record, "Hi").run(*container);
    SetTextAXIBCommand(proxy("1"), record, "Hi").run(*container);
    SetTextAXIBCommand(proxy("3"), record, "Hi").run(*container);
    SetFontAXIBCommand(proxy("4"), record, IBUIFontDescription::fontDescriptionWithType(1, 17, 0), "regular")
        .run(*container);
    SetAlignmentAXIBCommand(proxy("9"), record, ParagraphStyleAlign::left).run(*container);
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::ApplyImpossible, BubbleState::Applied,
                                                BubbleState::Applied, BubbleState::AlreadyApplied,
                                                BubbleState::ApplyImpossible, BubbleState::ApplyImpossible,
                                                BubbleState::Failed}));
    EXPECT_FALSE(label()->usesAttributedText());
    EXPECT_EQ(label()->text().stringValue(), "Hi");
    EXPECT_TRUE(log.contains("who the hell you are?\?! IBUITextField"));
}

TEST_F(TextCommandsInProcess, AttributedTextOnALabelTakesOverItsTextAndLines) {
    SetTextAXIBCommand(proxy("1"), {}, "Plain").run(*container);
    plat::AttributedString text("Rich", plat::TextAttributes::withColor(plat::Color::blue()));
    SetAttributedTextAXIBCommand(proxy("1"), record, text).run(*container);
    SetAttributedTextAXIBCommand(proxy("1"), record, text).run(*container);
    plat::AttributedString other("Rich", plat::TextAttributes::withColor(plat::Color::red()));
    SetAttributedTextAXIBCommand(proxy("1"), record, other).run(*container);
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::AlreadyApplied,
                                                BubbleState::Applied}));
    EXPECT_TRUE(label()->usesAttributedText());
    EXPECT_FALSE(label()->text().stringValue());
    EXPECT_EQ(label()->numberOfLines(), 0);
    auto stored = label()->attributedText().objectAs<ArchivedAttributedString>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, other);
}

TEST_F(TextCommandsInProcess, AnAttributedTextTravelsInTheContainersArchive) {
    plat::AttributedString text("Caf\u00e9 ", plat::TextAttributes::withColor(plat::Color::red()));
    text.append(
        plat::AttributedString("au lait", plat::TextAttributes::withColor(plat::Color::deviceWhite(0.5))));
    text.append(plat::AttributedString(" noir", plat::TextAttributes::withColor(plat::Color::red())));
    SetAttributedTextAXIBCommand(proxy("1"), record, text).run(*container);
    SetAttributedTextAXIBCommand(proxy("2"), record, plat::AttributedString("plain")).run(*container);
    auto archive = MyKeyedArchiver::archivedDataWithRootObject(plat::Value(container));
    ASSERT_TRUE(archive);
    auto read = MyKeyedUnarchiver::unarchiveObjectWithData(*archive).objectAs<IBObjectContainer>();
    ASSERT_TRUE(read);
    auto label = read->objectForObjectID("1")
                     .objectAs<IBUILabel>()
                     ->attributedText()
                     .objectAs<ArchivedAttributedString>();
    auto title = read->objectForObjectID("2")
                     .objectAs<IBUIButton>()
                     ->normalAttributedTitle()
                     .objectAs<ArchivedAttributedString>();
    ASSERT_TRUE(label && title);
    EXPECT_EQ(label->text, text);
    EXPECT_EQ(title->text, plat::AttributedString("plain"));
}

}  // namespace
}  // namespace ibcommands_test
