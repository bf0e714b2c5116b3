/*
 * Checks how JSON is decoded into a text model with text and paragraph runs, how those runs become
 * attributed strings, and how font names are resolved. Most tests splice run JSON around a fixed
 * ten-character text, decode it and read the resulting runs, so expected ranges can be worked out
 * by hand. The two long-text tests do their measured work in a limited child process and judge it
 * by its exit status. The font tests take fontconfig's command line tools as an independent
 * witness, so they need those tools and the DejaVu fonts installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Process.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"
#include "model/TextCodeForms.h"
#include "runtime/KeyValue.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// The parse result is dereferenced unchecked, so the argument must be well-formed JSON. A null
// return then means that the model itself refused the object.
MireloTextModelPtr decodedTextModel(const std::string& json) {
    return MireloTextModel::fromJSON(plat::json::parse(json)->as_object());
}

// A ten-character text with the given character runs.
MireloTextModelPtr tenCharacters(const std::string& textRuns, const std::string& paragraphRuns = "[]") {
    // Both run arguments are pasted in as raw JSON, so they must be complete values. The digits
    // make position and character agree: character 3 is "3".
    return decodedTextModel(R"({"textKey": "0123456789", "textStyleRange": )" + textRuns + R"(, "paragraphStyleRange": )" +
                   paragraphRuns + "}");
}

TEST(MireloTextModel, NeedsANonEmptyText) {
    // A missing, an empty and a non-string text each give no model; the number 5 is not turned
    // into "5".
    for (const char* json : {R"({})", R"({"textKey": ""})", R"({"textKey": 5})"}) {
        EXPECT_FALSE(decodedTextModel(json)) << json;
    }
    // A run list that is not an array does not fail the decoding: both lists still exist and are
    // empty, so callers can read them without a null check.
    auto m = decodedTextModel(R"({"textKey": "Hi", "textStyleName": "H1", "textStyleRange": 3})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->textStyleName, "H1");
    ASSERT_TRUE(m->textStyleItems && m->paragraphStyleItems);
    EXPECT_TRUE(m->textStyleItems->empty());
    EXPECT_TRUE(m->paragraphStyleItems->empty());
    EXPECT_FALSE(m->shouldUseAttributedText());
}

TEST(MireloTextModel, RunRanges) {
    struct Case {
        const char* fromTo;
        std::optional<TextRange> range;
    };
    // Expected ranges are start and length. The length is "to" minus "from", cut to what is left
    // of the ten characters: from 3 with no "to" gives 10 - 3 = 7. A negative start becomes 0 but
    // still counts in the length, so -2 to 4 gives 4 + 2 = 6. From 12 to 20 is kept with the
    // length 10 - 12 = -2, which users of a range must expect. The extreme 64-bit values must not
    // overflow in the subtraction.
    const Case cases[] = {
        {R"("from": 3)", TextRange{3, 7}},
        {R"("from": -2, "to": 4)", TextRange{0, 6}},
        {R"("from": 4, "to": 4)", std::nullopt},
        {R"("from": 5, "to": 2)", std::nullopt},
        {R"("to": 100)", TextRange{0, 10}},
        {R"("from": 9223372036854775807)", std::nullopt},
        {R"("from": -9223372036854775808, "to": 9223372036854775807)", TextRange{0, 10}},
        {R"("from": 12, "to": 20)", TextRange{12, -2}},
        {R"("from": "3")", TextRange{0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromTo);
        // The same bounds go into a text run and a paragraph run, which holds both decoders to one
        // range rule.
        auto m = tenCharacters(std::string("[{") + c.fromTo + R"(, "textStyle": {}}])",
                               std::string("[{") + c.fromTo + R"(, "paragraphStyle": {}}])");
        ASSERT_TRUE(m);
        ASSERT_EQ(m->textStyleItems->size(), c.range ? 1u : 0u);
        ASSERT_EQ(m->paragraphStyleItems->size(), c.range ? 1u : 0u);
        // No expected range means the run was dropped altogether, so there is no front element to
        // look at.
        if (!c.range) continue;
        EXPECT_EQ(m->textStyleItems->front()->range, *c.range);
        EXPECT_EQ(m->paragraphStyleItems->front()->range, *c.range);
    }
}

TEST(MireloTextModel, RunsNeedTheirStyleObjectAndKeepTheirOrder) {
    // The number 7 and the object without "textStyle" are skipped without disturbing their
    // neighbours, so A and B end up at indexes 0 and 1. An empty "paragraphStyle" object is enough
    // for a run, while the value 1 is not.
    auto m = tenCharacters(R"([{"textStyle": {"fontName": "A"}}, 7, {"from": 1}, {"textStyle": {"fontName": "B"}}])",
                           R"([{"paragraphStyle": 1}, {"paragraphStyle": {}}])");
    ASSERT_EQ(m->textStyleItems->size(), 2u);
    EXPECT_EQ(m->textStyleItems->at(0)->fontName, "A");
    EXPECT_EQ(m->textStyleItems->at(1)->fontName, "B");
    // The link back to the model has to be locked before use, so whoever uses a run's parent must
    // keep the model alive.
    EXPECT_EQ(m->textStyleItems->at(1)->parent.lock(), m);
    EXPECT_EQ(m->paragraphStyleItems->size(), 1u);
    EXPECT_TRUE(m->shouldUseAttributedText());
}

TEST(MireloTextModel, TextStyleKeys) {
    auto m = tenCharacters(R"([
        {"textStyle": {"fontName": "Roboto", "fontFamily": "Roboto", "fontStyleName": "Bold", "fontWeight": "bold",
                       "letterSpacing": 1.5, "lineSpacing": {"innerValue": 24}, "size": {"innerValue": 16},
                       "color": {}}},
        {"textStyle": {"fontPostScriptName": "Roboto-Bold", "fontName": "Roboto", "lineSpacing": 24, "size": 16,
                       "color": "red"}}])");
    // This style has no "fontPostScriptName", so its "fontName" is taken as the PostScript name.
    // An empty colour object still makes a colour, opaque black.
    const auto& a = *m->textStyleItems->at(0);
    EXPECT_EQ(a.postScriptName, "Roboto");
    EXPECT_EQ(a.fontFamily, "Roboto");
    EXPECT_EQ(a.fontStyleName, "Bold");
    EXPECT_EQ(a.fontWeight, "bold");
    EXPECT_EQ(a.letterSpacing, 1.5);
    EXPECT_EQ(a.lineSpacing, 24);
    EXPECT_EQ(a.sizeInDp, 16);
    ASSERT_TRUE(a.color);
    EXPECT_EQ(a.color->rgbaString(), "rgba(0, 0, 0, 1.0)");
    // With both names present "fontPostScriptName" wins. A bare number is accepted for the line
    // spacing but not for the size, which needs its "innerValue" wrapper, and a colour given as
    // text is ignored.
    const auto& b = *m->textStyleItems->at(1);
    EXPECT_EQ(b.postScriptName, "Roboto-Bold");
    EXPECT_EQ(b.lineSpacing, 24);
    EXPECT_EQ(b.sizeInDp, std::nullopt);
    EXPECT_FALSE(b.color);
}

TEST(MireloTextModel, ParagraphStyleKeys) {
    // The indents and spacings sit in a second "paragraphStyle" object nested in the first, beside
    // "align". Note the mapping of names: "justifyCenter" is centred, whereas "middle" means
    // justified.
    auto m = tenCharacters("[]", R"([
        {"paragraphStyle": {"align": "justifyCenter",
                            "paragraphStyle": {"firstLineIndent": {"innerValue": 4}, "impliedSpaceAfter": {"innerValue": 2},
                                               "spaceBefore": 3}}},
        {"paragraphStyle": {"align": "middle"}},
        {"paragraphStyle": {"align": "right"}}])");
    const auto& items = *m->paragraphStyleItems;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->alignment, ParagraphStyleAlign::center);
    EXPECT_EQ(items[0]->firstLineIndent, 4);
    EXPECT_EQ(items[0]->impliedSpaceAfter, 2);
    // The bare 3 is not read, as this key needs the "innerValue" wrapper.
    EXPECT_EQ(items[0]->spaceBefore, std::nullopt);
    EXPECT_EQ(items[1]->alignment, ParagraphStyleAlign::justify);
    EXPECT_EQ(items[2]->alignment, ParagraphStyleAlign::right);
    // The copy constructor carries over the alignment and the range but leaves the first line
    // indent unset, so a copy cannot stand in for the decoded run.
    ParagraphStyleModel copy(*items[0]);
    EXPECT_EQ(copy.alignment, ParagraphStyleAlign::center);
    EXPECT_EQ(copy.range, items[0]->range);
    EXPECT_EQ(copy.firstLineIndent, std::nullopt);
}

TEST(MireloTextModel, ShouldUseAttributedText) {
    // A size alone can be shown without attributes. For the two spacings the presence of the key
    // decides, so even a value of 0 asks for attributed text.
    EXPECT_FALSE(tenCharacters(R"([{"textStyle": {"size": {"innerValue": 3}}}])")->shouldUseAttributedText());
    EXPECT_TRUE(tenCharacters(R"([{"textStyle": {"letterSpacing": 0}}])")->shouldUseAttributedText());
    EXPECT_TRUE(tenCharacters(R"([{"textStyle": {"lineSpacing": 0}}])")->shouldUseAttributedText());
}

TEST(MireloTextModel, AttributedString) {
    // The first run covers characters 0 to 4 and sets everything; the second covers 5 to 9 and has
    // only a line spacing of 0. The paragraph run has no bounds and so spans the whole text.
    auto m = tenCharacters(R"([
        {"to": 5, "textStyle": {"fontPostScriptName": "NoSuchFont-Regular", "size": {"innerValue": 17},
                                "letterSpacing": 5, "lineSpacing": 18, "color": {"red": 255, "alpha": 0.5}}},
        {"from": 5, "textStyle": {"lineSpacing": 0}}])",
                           R"([{"paragraphStyle": {"align": "right"}}])");
    auto text = m->generateAttributedString(nullptr);
    EXPECT_EQ(text.string(), "0123456789");
    plat::Range effective;
    auto first = text.attributesAt(0, &effective);
    EXPECT_EQ(effective, (plat::Range{0, 5}));
    ASSERT_TRUE(first.paragraphStyle);
    EXPECT_EQ(first.paragraphStyle->alignment, plat::TextAlignment::Right);
    // A line spacing of 18 becomes both the minimum and the maximum line height, which fixes the
    // height of the line.
    EXPECT_EQ(first.paragraphStyle->minimumLineHeight, 18);
    EXPECT_EQ(first.paragraphStyle->maximumLineHeight, 18);
    // An unknown font name falls back to the system font and keeps the requested size of 17.
    EXPECT_EQ(first.font, plat::Font::systemFont(17));
    // Letter spacing is a percentage of the font size: 5 percent of 17 points is a kern of 0.85.
    EXPECT_EQ(first.kern, 17 * 5 / 100.0);
    EXPECT_EQ(first.foregroundColor, plat::Color::calibratedRGB(1, 0, 0, 0.5));
    // The right-aligned paragraph run covers these characters too, yet they carry no paragraph
    // style here, where the line spacing is 0.
    auto second = text.attributesAt(5);
    EXPECT_FALSE(second.paragraphStyle);
    EXPECT_FALSE(second.font);

    // This variant ignores the run's size of 17 and uses the system font at 11 points. It can also
    // be read by key, where the string arrives boxed.
    auto plain = m->textAttributedString();
    EXPECT_EQ(plain.attributesAt(0).font, plat::Font::systemFont(11));
    EXPECT_TRUE(unboxed<plat::AttributedString>(plat::runtime::valueForKey(*m, "textAttributedString")));
}

TEST(MireloTextModel, ARunBeyondTheTextTouchesNothing) {
    auto m = tenCharacters(R"([{"from": 12, "to": 20, "textStyle": {"color": {}}}])",
                           R"([{"from": 12, "paragraphStyle": {}}])");
    // This run has the range start 12, length -2. Cutting text with it must give an empty string
    // or nothing, not an out-of-bounds read.
    const auto& run = *m->textStyleItems->front();
    EXPECT_EQ(run.text(), "");
    EXPECT_FALSE(run.textKeyAttributedString());
    EXPECT_TRUE(plat::runtime::valueForKey(run, "textKeyAttributedString").isNothing());
    auto text = m->generateAttributedString(nullptr);
    // The last character stays without attributes, so the negative length must not reach back from
    // 12 into the text.
    EXPECT_TRUE(text.attributesAt(9).empty());
}

// A design text of 20,000 styled ranges, as the Text inspector shows it: each range costs the
// logarithm of the runs, and each font is looked up once (it took 15 s, a call per range costing
// all the runs before and a font list of the system per range).
TEST(MireloTextModel, ADesignTextOfTwentyThousandRangesShowsInUnderASecond) {
    constexpr int kRanges = 20'000;
    std::string text;
    for (int i = 0; i < kRanges; ++i) text += "ab";
    auto m = std::make_shared<MireloTextModel>(text);
    std::vector<TextStyleModelPtr> runs;
    std::vector<ParagraphStyleModelPtr> paragraphs;
    // Range i covers the two characters from 2 * i on, so the runs lie end to end and fill the
    // text exactly. Names cycle through a regular, an unknown and a bold font, and sizes through
    // 10 to 16, so repeated and failing lookups are both part of the load.
    for (int i = 0; i < kRanges; ++i) {
        // The runs' own copies of the text are not read here.
        auto run = std::make_shared<TextStyleModel>("", TextRange{2 * i, 2}, m);
        run->postScriptName = i % 3 == 0 ? "DejaVuSans" : i % 3 == 1 ? "NoSuchFont-Regular" : "DejaVuSans-Bold";
        run->sizeInDp = 10 + i % 7;
        run->letterSpacing = 2;
        run->color = RGBAColorModel::make(i % 256, 0, 0, 1);
        runs.push_back(std::move(run));
        auto paragraph = std::make_shared<ParagraphStyleModel>("", TextRange{2 * i, 2}, m);
        paragraph->alignment = i % 2 ? ParagraphStyleAlign::left : ParagraphStyleAlign::center;
        paragraphs.push_back(std::move(paragraph));
    }
    m->textStyleItems = std::move(runs);
    m->paragraphStyleItems = std::move(paragraphs);
    // The child answers through its exit status: 0 for success, 3 for a wrong number of runs, 4
    // for a wrong font. The limit is scaled by kCpuScale.
    const auto run = orvtest::runLimitedChild(
        [&] {
            const auto shown = m->generateAttributedString(nullptr);
            // Neighbours differ in colour: one run a range.
            if (shown.runs().size() != std::size_t(kRanges)) return 3;
            // Character 4 belongs to range 2, whose font is number 2 % 3 = 2, the bold one, and
            // whose size is 10 + 2 = 12.
            const auto third = shown.attributesAt(4);
            return third.font && third.font->fontName() == "DejaVuSans-Bold" && third.font->pointSize() == 12 ? 0 : 4;
        },
        orvtest::kCpuScale);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
}

// A design text of 20,000 one-character runs over 40 KB of accented letters, decoded and turned
// into code forms: every run holds the whole text and cuts its own part out of it. Each run
// copied the text and counted its characters from the start (minutes and gigabytes).
TEST(MireloTextModel, RunsOfALongTextShareItAndCutTheirPartInTimeOfThePart) {
    constexpr int kRuns = 20'000;
    std::string text, runs;
    for (int i = 0; i < kRuns; ++i) {
        // The two forms take two and three bytes, so byte offsets and character positions drift
        // apart; a run from i to i + 1 must still cut out one whole character.
        text += i % 2 ? "\xC3\xA9" : "e\xCC\x81";  // é precomposed and é decomposed: one character each
        runs += (i ? "," : "") + std::string(R"({"from": )") + std::to_string(i) + R"(, "to": )" + std::to_string(i + 1) +
                R"(, "textStyle": {}})";
    }
    // Built before the child starts, so that the limited time goes to decoding and converting.
    const std::string json = R"({"textKey": ")" + text + R"(", "textStyleRange": [)" + runs + "]}";
    const auto run = orvtest::runLimitedChild(
        [&] {
            const auto m = decodedTextModel(json);
            if (!m || m->textStyleItems->size() != std::size_t(kRuns)) return 3;
            const TextModelConverter forms(*m, 1, true, MireloColorMode::hex, 1);
            if (forms.textStyleItems->size() != std::size_t(kRuns)) return 4;
            // The first two runs cover both spellings. The last one lies at the far end, where
            // counting from the start would cost the most. Codes 5 and 6 tell a wrong cut from a
            // wrong full text.
            for (int i : {0, 1, kRuns - 1}) {
                if (forms.textStyleItems->at(i)->text != (i % 2 ? "\xC3\xA9" : "e\xCC\x81")) return 5;
                if (m->textStyleItems->at(i)->textKey != text) return 6;
            }
            return 0;
        },
        2 * orvtest::kCpuScale);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
    // The runs' copies of the text alone were 800 MB; the sanitizers' shadow takes its own.
    EXPECT_LT(run.maxResidentKilobytes, (orvtest::kCpuScale == 1 ? 400 : 1600) * 1024);
}

// ---- Fonts against fontconfig's own tools ----

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// A failing tool is recorded as a test failure but does not stop the caller, which then goes on
// with whatever output there is, or with an empty string.
std::string fcList(const std::string& pattern, const std::string& format) {
    auto result = plat::runProcess("/usr/bin/fc-list", {"-f", format, pattern});
    EXPECT_TRUE(result && result->exitStatus == 0);
    return result ? result->output : "";
}

TEST(MireloTextModelFonts, InstalledNamesAgreeWithFcList) {
    const std::string dejaVu = firstLine(fcList(":family=DejaVu Sans", "%{postscriptname}\n"));
    ASSERT_FALSE(dejaVu.empty()) << "fonts-dejavu-core is needed";
    // The unknown name makes both sides answer no, so the comparison covers the two outcomes.
    for (const std::string& name : {dejaVu, std::string("NoSuchFont-Regular")}) {
        const bool listed = !fcList(":postscriptname=" + name, "%{file}\n").empty();
        EXPECT_EQ(isFontNameInstalledInSystem(name), listed) << name;
    }
    // These do not go through fc-list, so the loop above cannot pass merely because both sides are
    // wrong together.
    EXPECT_TRUE(isFontNameInstalledInSystem(dejaVu));
    EXPECT_FALSE(isFontNameInstalledInSystem(""));
}

TEST(MireloTextModelFonts, BrandFontFromTheBrandBookFolder) {
    orvtest::TempHome home;
    const std::string source = firstLine(fcList(":family=DejaVu Sans Mono", "%{file}\n"));
    ASSERT_FALSE(source.empty());
    // A brand font is looked up under the home folder, in a folder named by the book's id, by the
    // font's file name. The temporary home must exist before this path is formed.
    const std::string folder = home.path() + "/.orvelt/brandbooks";
    ASSERT_TRUE(plat::fs::createDirectory(folder + "/bb1", true));
    std::filesystem::copy_file(source, folder + "/bb1/Brand.ttf");
    // Where "../x" would lead if it were joined.
    std::filesystem::copy_file(source, folder + "/x");
    // The PostScript name is read from the copied file itself, as the test cannot know which face
    // fc-list put first.
    auto scanned = plat::runProcess("/usr/bin/fc-scan", {"--format", "%{postscriptname}", folder + "/bb1/Brand.ttf"});
    ASSERT_TRUE(scanned && scanned->exitStatus == 0);
    const std::string name = scanned->output;

    auto brandFont = [](std::string ps, std::optional<std::string> file) {
        auto f = std::make_shared<MireloProjectBrandFont>();
        f->postScriptName = std::move(ps);
        f->fileName = std::move(file);
        return f;
    };
    MireloProjectBrandbook book;
    book.id = "bb1";
    // The entry ahead of the wanted one has another name and no file on disk, so the search has to
    // match by PostScript name and not take the first font.
    book.fonts = {brandFont("Other", "Other.ttf"), brandFont(name, "Brand.ttf")};
    auto font = loadFontWithName(name, 21, &book);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), name);
    EXPECT_EQ(font->pointSize(), 21);

    EXPECT_FALSE(loadFontWithName("Other", 21, &book)) << "no such file";
    EXPECT_FALSE(loadFontWithName("Missing", 21, &book));
    // The same font is installed in the system, yet without a brand book it is not found by this
    // function.
    EXPECT_FALSE(loadFontWithName(name, 21, nullptr));
    // A real font lies where this path leads, so an empty result means that the name was refused
    // and not that the file was absent.
    book.fonts = {brandFont(name, "../x")};
    EXPECT_FALSE(loadFontWithName(name, 21, &book));
    book.fonts = {brandFont(name, "x")};
    // Now the file name is plain and the id is the odd part. Joined as they stand, "bb1/.." and
    // the empty id would both reach the font copied to the brand books folder itself.
    for (const char* id : {"..", "bb1/..", ""}) {
        book.id = id;
        EXPECT_FALSE(loadFontWithName(name, 21, &book)) << id;
    }
    book.id = std::nullopt;
    EXPECT_FALSE(loadFontWithName(name, 21, &book));
}

}  // namespace
