// A run's text style queued for one Interface Builder view: which commands, in which order, what
// reaches the callback, how design font names become system-font names, and which font measures
// the text (installed fonts, the application's "SF-UI-Text-" resources, none).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "ibarchive/ArchivedViews.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/FontCommands.h"
#include "ibautomation/commands/TextCommands.h"
#include "ibautomation/commands/TextLayoutCommands.h"
#include "inspector/ApplyTextStyle.h"

namespace apply_text_style_test {

using namespace mirelo;

// Stands in for the document at the end of a transaction: batches are stored and their commands
// are never run. The read-only flag is ignored. The lock covers the append only; the tests read
// `batches` after the transaction's scope has closed.
class KeptBatches final : public AXIBServiceDelegate {
public:
    void sendCommands(AXIBCommandList commands, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(std::move(commands));
    }
    std::vector<AXIBCommandList> batches;
    std::mutex mutex;
};

// A command as one line: its kind and the value it sets.
std::string commandLine(const AXIBCommandPtr& command) {
    // The casts are tried one after another, and a kind not listed falls through to its class
    // name, so an unexpected command shows up by name in a failed comparison.
    if (auto c = std::dynamic_pointer_cast<SetTextAXIBCommand>(command)) return "text " + c->text;
    if (auto c = std::dynamic_pointer_cast<SetAlignmentAXIBCommand>(command))
        return "alignment " + alignName(c->alignment);
    if (auto c = std::dynamic_pointer_cast<SetTextColorAXIBCommand>(command)) {
        char text[64];
        // %g drops trailing zeros, so red at alpha 0.5 reads "colour 1 0 0 0.5". snprintf cuts a
        // longer text at the buffer's end instead of writing past it.
        std::snprintf(text, sizeof text, "colour %g %g %g %g", c->color.redComponent(),
                      c->color.greenComponent(), c->color.blueComponent(), c->color.alphaComponent());
        return text;
    }
    if (auto c = std::dynamic_pointer_cast<SetLineBreakModeAXIBCommand>(command))
        return "line break " + std::to_string(static_cast<int>(c->lineBreakMode));
    if (auto c = std::dynamic_pointer_cast<SetNumberOfLinesAXIBCommand>(command))
        return "lines " + std::to_string(c->numberOfLines);
    if (auto c = std::dynamic_pointer_cast<SetFontAXIBCommand>(command)) {
        // A weight marks a system font command: "system font medium 17". Without one the line
        // takes the font description's name, or "?" if it has none. The size is cut to a whole
        // number, so 17.9 would also read 17.
        if (c->weight)
            return "system font " + *c->weight + " " + std::to_string(int(c->fontDescription->pointSize()));
        return "font " + c->fontDescription->name().stringValue().value_or("?") + " " +
               std::to_string(int(c->fontDescription->pointSize()));
    }
    return command->className();
}

// The defaults describe a run that can be applied completely, so each case names just the fields
// it changes. Designated initialisers must follow the declaration order, so moving a field here
// can stop the cases below from compiling.
struct RunSpec {
    std::string text = "Hello";
    std::optional<std::string> fontName = "DejaVu Sans";
    std::optional<std::string> fontStyleName;
    std::optional<double> size = 17;
    bool red = true;
    TextRange range{0, -1};  // -1: the whole text
};

TextStyleModelPtr makeRun(const RunSpec& r) {
    TextRange range = r.range;
    // Counts characters, not bytes, since ranges are measured in characters. Only a negative
    // length is replaced: {0, -1} on "Hello" becomes {0, 5}, while the deliberately bad {3, 9} and
    // {-1, 2} pass through untouched.
    if (range.length < 0) range.length = static_cast<std::int64_t>(plat::text::characterCount(r.text));
    auto run = std::make_shared<TextStyleModel>(r.text, range, nullptr);
    run->fontName = r.fontName;
    run->fontStyleName = r.fontStyleName;
    run->sizeInDp = r.size;
    // Without `red` the colour stays unset, and the cases then expect no colour command.
    if (r.red) run->color = RGBAColorModel::make(255, 0, 0, 0.5);
    return run;
}

ParagraphStyleModelPtr centred(const std::string& text) {
    // The range covers only the first character, yet the cases expect one alignment command for
    // the whole view.
    auto paragraph = std::make_shared<ParagraphStyleModel>(text, TextRange{0, 1}, nullptr);
    paragraph->alignment = ParagraphStyleAlign::center;
    return paragraph;
}

// Queues on a transaction of its own and hands back the commands it sent and the states the
// callback received while queuing.
struct Applied {
    std::vector<std::string> commands;
    std::vector<BubbleState> states;
};
// The inner scope is what sends the batch: the transaction lives in `transaction`, and its
// commands reach the delegate when it is let go. Since the commands are never run, `states` holds
// only what applyTextStyle itself reports while queuing.
Applied applyInTransaction(const TextStyleModelPtr& run, const ParagraphStyleModelPtr& paragraph,
                           const std::optional<std::string>& postScriptName = std::nullopt,
                           plat::Size container = {400, 40}) {
    auto delegate = std::make_shared<KeptBatches>();
    Applied applied;
    {
        auto transaction = AXIBService::service(std::nullopt, nullptr, delegate, false);
        applyTextStyle(
            std::make_shared<AXIBViewProxy>("lbl"), run, paragraph, postScriptName,
            [&applied](BubbleState state) { applied.states.push_back(state); }, container);
    }
    // Exactly one batch is expected even when nothing was queued: the case with a range before the
    // text still gets a batch, an empty one.
    EXPECT_EQ(delegate->batches.size(), 1u);
    // EXPECT_EQ does not stop the function, so at(0) is used: with no batch it throws, where [0]
    // would read outside the vector.
    for (const auto& command : delegate->batches.at(0)) applied.commands.push_back(commandLine(command));
    return applied;
}

using Lines = std::vector<std::string>;
using States = std::vector<BubbleState>;

// Checks the two naming steps as a chain: the design's font and style give a name, and that name
// with the style gives the resource file to measure with.
TEST(TextStyleFontName, SystemFontNamesBecomeSFNamesAndOthersKeepTheirStyleAtTheEnd) {
    struct Case {
        const char* font;
        std::optional<std::string> style;
        const char* name;
        const char* resource;
    };
    // The resource name takes only the weight words: nothing of a design's text reaches it.
    EXPECT_EQ(systemFontResourceName("SF-/../../etc/passwd", std::nullopt), "SF-UI-Text-Regular");
    // A weight word buried in a longer style does not count: "../Bold" gives Regular, not Bold.
    EXPECT_EQ(systemFontResourceName("SF-x", "../Bold"), "SF-UI-Text-Regular");
    // A style already in the font's name is not doubled: "SFProText-Semibold" with "Semibold"
    // gives "SF-Semibold". The style keeps its own letter case in the name ("SF-REGULAR"), while
    // the resource uses the fixed spelling "Regular". In "--Avenir-Heavy" the leading dashes go,
    // but the dash before the style stays, giving "Avenir- Heavy".
    for (const Case& c : std::vector<Case>{
             {"System Font", "Bold", "SF-Bold", "SF-UI-Text-Bold"},
             {"SFProText-Semibold", "Semibold", "SF-Semibold", "SF-UI-Text-Semibold"},
             {"Helvetica Neue", "Medium", "Helvetica Neue Medium", nullptr},
             {"System Font", "Medium", "SF-Medium", "SF-UI-Text-Medium"},
             {"System", "Italic", "SF-Italic", "SF-UI-Text-Regular"},
             {"system font regular", "REGULAR", "SF-REGULAR", "SF-UI-Text-Regular"},
             {"  Avenir\n", std::nullopt, "Avenir", nullptr},
             {"--Avenir-Heavy", "Heavy", "Avenir- Heavy", nullptr},
             {"SFUIDisplay-Ultralight", std::nullopt, "SF-Ultralight", "SF-UI-Text-Ultralight"},
             {"SF-../../x", std::nullopt, "SF-x", "SF-UI-Text-Regular"},
         }) {
        const std::string name = textStyleFontName(c.font, c.style);
        EXPECT_EQ(name, c.name) << c.font;
        // A null resource marks a font outside the system family, for which no resource name is
        // checked.
        if (c.resource) {
            EXPECT_EQ(systemFontResourceName(name, c.style), c.resource) << c.font;
        }
    }
}

// Commands are compared as an ordered list, so a change in the queuing order fails here as much as
// a missing command does.
TEST(ApplyTextStyle, QueuesTextAlignmentColourThenWrappingAndFontAsTheRunAllows) {
    const std::string longText = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        RunSpec run;
        bool withRun = true;
        bool paragraph = true;
        std::optional<std::string> postScriptName;
        double width = 400;
        Lines commands;
        States states;
    };
    // Two rules run through the table. Without a usable size or font name no font command is
    // queued and Missing is reported once, but text, alignment and colour still go out. The two
    // wrapping commands appear when the text needs several lines (the long text in a width of 120)
    // or cannot be measured (font not installed, size 1e6). For ranges, {6, 5} of "Hello world"
    // picks "world", while {3, 9} would end at 12 in a text of 5 characters, so the whole run is
    // dropped.
    const std::vector<Case> cases{
        {"no size", RunSpec{.size = std::nullopt}, true, true, std::nullopt, 400,
         Lines{"text Hello", "alignment center", "colour 1 0 0 0.5"}, States{BubbleState::Missing}},
        {"paragraph only", RunSpec{}, false, true, std::nullopt, 400, Lines{"alignment center"},
         States{BubbleState::Missing}},
        {"no font name", RunSpec{.fontName = std::nullopt}, true, false, std::nullopt, 400,
         Lines{"text Hello", "colour 1 0 0 0.5"}, States{BubbleState::Missing}},
        {"a given name is used as it is", RunSpec{.fontName = std::nullopt, .red = false}, true, false,
         "NoSuchFamily-Bold", 400,
         Lines{"text Hello", "line break 0", "lines 0", "font NoSuchFamily-Bold 17"}, States{}},
        {"one line in an installed font", RunSpec{}, true, true, std::nullopt, 400,
         Lines{"text Hello", "alignment center", "colour 1 0 0 0.5", "font DejaVu Sans 17"}, States{}},
        {"several lines in an installed font", RunSpec{.text = longText, .red = false}, true, false,
         std::nullopt, 120, Lines{"text " + longText, "line break 0", "lines 0", "font DejaVu Sans 17"},
         States{}},
        {"a font that is not installed", RunSpec{.fontName = "No Such Font", .red = false}, true, false,
         std::nullopt, 400, Lines{"text Hello", "line break 0", "lines 0", "font No Such Font 17"}, States{}},
        {"a size that is no number counts as none", RunSpec{.size = nan, .red = false}, true, false,
         std::nullopt, 400, Lines{"text Hello"}, States{BubbleState::Missing}},
        {"a size too large to measure", RunSpec{.size = 1e6, .red = false}, true, false, std::nullopt, 400,
         Lines{"text Hello", "line break 0", "lines 0", "font DejaVu Sans 1000000"}, States{}},
        {"a part of the text", RunSpec{.text = "Hello world", .red = false, .range = {6, 5}}, true, false,
         std::nullopt, 400, Lines{"text world", "font DejaVu Sans 17"}, States{}},
        {"a range beyond the text counts as no run", RunSpec{.range = {3, 9}}, true, true, std::nullopt, 400,
         Lines{"alignment center"}, States{BubbleState::Missing}},
        {"a range before the text counts as no run", RunSpec{.range = {-1, 2}}, true, false, std::nullopt,
         400, Lines{}, States{BubbleState::Missing}},
    };
    for (const auto& c : cases) {
        const auto applied =
            applyInTransaction(c.withRun ? makeRun(c.run) : nullptr,
                               c.paragraph ? centred(c.run.text) : nullptr, c.postScriptName, {c.width, 20});
        EXPECT_EQ(applied.commands, c.commands) << c.what;
        EXPECT_EQ(applied.states, c.states) << c.what;
    }
}

// Sizes and colours come from other people's designs: a size no view can hold (1e308, not above
// 0) is no size, and a colour is clamped to a XIB's ranges or, when none can hold it, not applied.
TEST(ApplyTextStyle, SizesAndColoursNoViewCanHoldAreNeverApplied) {
    struct Case {
        const char* what;
        double size;
        RGBAColorModelPtr colour;
        Lines commands;
        States states;
    };
    // The limit on sizes lies above the 1e6 that the previous test still applies. The colour 300,
    // -20, 0 with alpha 1.5 is clamped to 1 0 0 1. An alpha of 1e308 drops the colour command
    // alone: the font still follows and no Missing is reported.
    const std::vector<Case> cases{
        {"size 1e308", 1e308, nullptr, Lines{"text Hello"}, States{BubbleState::Missing}},
        {"size -5", -5, nullptr, Lines{"text Hello"}, States{BubbleState::Missing}},
        {"size 0", 0, nullptr, Lines{"text Hello"}, States{BubbleState::Missing}},
        {"red 300 clamped", 17, RGBAColorModel::make(300, -20, 0, 1.5), Lines{"text Hello", "colour 1 0 0 1", "font DejaVu Sans 17"},
         States{}},
        {"alpha 1e308", 17, RGBAColorModel::make(255, 0, 0, 1e308), Lines{"text Hello", "font DejaVu Sans 17"}, States{}},
    };
    for (const auto& c : cases) {
        // makeRun can only make its one red, so the colour is switched off there and set on the
        // run directly; a null colour leaves the run without one.
        auto run = makeRun(RunSpec{.size = c.size, .red = false});
        run->color = c.colour;
        const auto applied = applyInTransaction(run, nullptr);
        EXPECT_EQ(applied.commands, c.commands) << c.what;
        EXPECT_EQ(applied.states, c.states) << c.what;
    }
}

// One result per view is the rule: if a second command carried the callback, the user's button
// would get two reports for a single apply.
TEST(ApplyTextStyle, OnlyTheFontCommandCarriesTheCallback) {
    auto delegate = std::make_shared<KeptBatches>();
    States states;
    {
        auto transaction = AXIBService::service(std::nullopt, nullptr, delegate, false);
        // The font is deliberately one that is not installed: the wrapping commands are then
        // queued too, so with the red colour and the centred paragraph the batch holds all six
        // kinds checked below.
        applyTextStyle(std::make_shared<AXIBViewProxy>("lbl"), makeRun(RunSpec{.fontName = "No Such Font"}),
                       centred("Hello"), std::nullopt,
                       [&states](BubbleState state) { states.push_back(state); }, {400, 20});
    }
    ASSERT_EQ(delegate->batches.size(), 1u);
    int withCallback = 0;
    for (const auto& command : delegate->batches[0]) {
        // Stays empty unless one of the casts matches and copies that command's own callback into
        // it.
        std::function<void(BubbleState)> callback;
        if (auto c = std::dynamic_pointer_cast<SetTextAXIBCommand>(command)) callback = c->callback;
        if (auto c = std::dynamic_pointer_cast<SetAlignmentAXIBCommand>(command)) callback = c->callback;
        if (auto c = std::dynamic_pointer_cast<SetTextColorAXIBCommand>(command)) callback = c->callback;
        if (auto c = std::dynamic_pointer_cast<SetLineBreakModeAXIBCommand>(command)) callback = c->callback;
        if (auto c = std::dynamic_pointer_cast<SetNumberOfLinesAXIBCommand>(command)) callback = c->callback;
        if (auto c = std::dynamic_pointer_cast<SetFontAXIBCommand>(command)) {
            // Calling an empty std::function would throw, so the test stops here first. The direct
            // call then shows that this is the very callback passed in, because it lands in
            // `states`.
            ASSERT_TRUE(c->callback);
            c->callback(BubbleState::Applied);
            ++withCallback;
        } else {
            EXPECT_FALSE(callback) << command->className();
        }
    }
    EXPECT_EQ(withCallback, 1);
    // A single Applied also proves that nothing was reported while the commands were being queued.
    EXPECT_EQ(states, States{BubbleState::Applied});
}

// A bundle whose resources hold the named copies of an installed font file.
class SystemFontResources : public ::testing::Test {
protected:
    void SetUp() override {
        // The main bundle is shared by the whole process, so it is kept here to be put back in
        // TearDown. The Contents/Resources folder is made before the bundle is opened.
        saved_ = plat::Bundle::main();
        folder_ = plat::fs::makeTemporaryDirectory("sf-fonts");
        std::filesystem::create_directories(folder_ + "/Contents/Resources");
        plat::Bundle::setMain(plat::Bundle::open(folder_));
    }
    void TearDown() override {
        // Put back before the folder is deleted, so the main bundle never points at a directory
        // that is gone.
        plat::Bundle::setMain(saved_);
        std::filesystem::remove_all(folder_);
    }
    void addResource(const std::string& name, const std::string& type) {
        // A face no other text asks for, so a layout elsewhere never picks this copy.
        const auto installed = plat::Font::named("DejaVuSans-ExtraLight", 12);
        // In a helper, ASSERT_TRUE leaves only the helper: the null font is not dereferenced, but
        // the calling test carries on, marked as failed.
        ASSERT_TRUE(installed);
        // copy_file throws if the target exists, so each name and type can be added once per test.
        // The content is the same face whatever the name says; only the file's presence under that
        // name matters here.
        std::filesystem::copy_file(installed->filePath(),
                                   folder_ + "/Contents/Resources/" + name + "." + type);
    }

private:
    std::shared_ptr<plat::Bundle> saved_;
    std::string folder_;
};

// The steps build on each other: each added file stays for the checks that follow, so their order
// cannot be changed freely.
TEST_F(SystemFontResources, SystemFontRunsAreMeasuredWithTheirWeightsResourceOrWrapWithoutIt) {
    const RunSpec medium{.fontName = "System Font", .fontStyleName = "Medium", .red = false};
    const Lines wrapped{"text Hello", "line break 0", "lines 0", "system font medium 17"};
    const Lines oneLine{"text Hello", "system font medium 17"};
    // No file under the weight's name (the application ships none): the text is not measured.
    addResource("SF-UI-Text-Regular", "otf");
    // Only the Regular file exists at this point. A known weight does not fall back to it, so
    // "Medium" goes unmeasured and gets the wrapping commands.
    EXPECT_EQ(applyInTransaction(makeRun(medium), nullptr).commands, wrapped);
    addResource("SF-UI-Text-Medium", "ttf");
    // The same run now fits on one line, which also shows that the earlier failed lookup was not
    // remembered.
    EXPECT_EQ(applyInTransaction(makeRun(medium), nullptr).commands, oneLine);
    // A style that is no weight word is measured in the regular face.
    const RunSpec italic{.fontName = "System", .fontStyleName = "Italic", .red = false};
    // Measured with the Regular file added at the start, while the command still carries "italic"
    // as its weight.
    EXPECT_EQ(applyInTransaction(makeRun(italic), nullptr).commands,
              (Lines{"text Hello", "system font italic 17"}));
    // A given "SF" name is measured through the resources too.
    const RunSpec unnamed{.fontName = std::nullopt, .red = false};
    EXPECT_EQ(applyInTransaction(makeRun(unnamed), nullptr, "SF-Medium").commands, oneLine);
    // Heavy has no file here, so the text wraps, yet the font command is queued all the same.
    EXPECT_EQ(applyInTransaction(makeRun(unnamed), nullptr, "SF-Heavy").commands,
              (Lines{"text Hello", "line break 0", "lines 0", "system font heavy 17"}));
}

TEST(ApplyTextStyleDeathTest, WithoutATransactionTheProgramStops) {
    // The "threadsafe" style starts the test program afresh for the child instead of only forking,
    // which matters when other threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No AXIBService is opened here, unlike in applyInTransaction. The text is matched as a
    // regular expression against what the dying process writes to standard error, so rewording
    // that message breaks this test.
    EXPECT_DEATH(applyTextStyle(std::make_shared<AXIBViewProxy>("lbl"), makeRun(RunSpec{}), nullptr,
                                std::nullopt, nullptr, {400, 20}),
                 "Accessibility view proxy is modified without transaction being active");
}

}  // namespace apply_text_style_test
