// Real generated code and palettes coloured by our highlighters and, independently, by the rule tables applied
// with Python's regular expressions (testing/highlight-peer): identical, character for character.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "HighlightFixtures.h"
#include "SnippetFixtures.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "snippets/CodeGenerator.h"
#include "snippets/ColorExtensionGenerator.h"
#include "snippets/FileSnippetProvider.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

// Colours the same code twice, by the highlighters and by a Python script, and compares the two as
// strings of letters. The test gathers its cases from drawing code, the helper files, palettes and
// layer CSS; peerLetters() sends them to the script together as JSON and returns one string per
// case. Results are matched to cases by position alone, so both lists have to keep the same order
// and length.
struct PeerCase {
    std::string title;
    SnippetLanguage language;
    std::vector<std::string> names;
    std::string code;
};

// The peer's letters for each case, in order.
std::vector<std::string> peerLetters(const std::vector<PeerCase>& cases, const std::string& folder) {
    // The cases travel in one file, so Python is started once and not once per case.
    boost::json::array input;
    for (const auto& c : cases) {
        boost::json::array names;
        for (const auto& name : c.names) names.emplace_back(name);
        input.push_back(
            boost::json::object{{"language", caseName(c.language)}, {"names", names}, {"code", c.code}});
    }
    const std::string file = folder + "/cases.json";
    std::ofstream(file, std::ios::binary) << boost::json::serialize(input);
    auto result = plat::runProcess("/usr/bin/python3",
                                   {orvtest::sourceDir() + "/testing/highlight-peer/highlight.py", file});
    std::vector<std::string> letters;
    // Each failure is recorded here and an empty list returned. The caller's comparison of sizes
    // then ends the test before it indexes the list.
    if (!result || result->exitStatus != 0) {
        ADD_FAILURE() << "the peer failed: " << (result ? result->errorOutput : std::string("not started"));
        return letters;
    }
    // With an error code passed in, the parser reports malformed output through it instead of
    // throwing, so the failure can show the beginning of what the script printed.
    boost::system::error_code error;
    auto parsed = boost::json::parse(result->output, error);
    if (error || !parsed.is_array()) {
        ADD_FAILURE() << "the peer's output is no JSON list: " << result->output.substr(0, 200);
        return letters;
    }
    // An element that is no string still gets an entry, which keeps the later ones beside their
    // own cases and makes this one fail with a readable text.
    for (const auto& text : parsed.as_array())
        letters.emplace_back(text.is_string() ? text.get_string().c_str() : "(not a text)");
    return letters;
}

TEST(HighlightPeer, GeneratedCodeHelperFilesAndCSSColourAsThePythonReadingOfTheRules) {
    using Quillary::CodeGeneratorLang;
    std::vector<PeerCase> cases;
    // The names a layer called "Star 1" passes to the highlighter: its variable name between the
    // two fixed ones.
    const std::vector<std::string> star = {"context", "star_1", "demoView"};
    const std::pair<CodeGeneratorLang, SnippetLanguage> drawing[] = {
        {CodeGeneratorLang::swift2, SnippetLanguage::swift},
        {CodeGeneratorLang::swift3, SnippetLanguage::swift3},
        {CodeGeneratorLang::objc, SnippetLanguage::objC}};
    for (const auto& [lang, language] : drawing) {
        for (bool play : {false, true}) {
            std::string code = highlight_fixtures::starCode(lang, play);
            ASSERT_NE(code.find("star_1"), std::string::npos) << code;
            // The order counts: each language adds its plain drawing and then its play version, so
            // the Swift 2 cases are 0 and 1 and the Swift 3 cases 2 and 3. The emoji case below
            // takes cases[2] as the Swift 3 drawing.
            cases.push_back({Quillary::rawValue(lang) + (play ? " play" : " drawing"), language, star, code});
        }
    }
    // Characters outside the Basic Multilingual Plane and accented letters keep their places.
    cases.push_back({"swift3 with emoji", SnippetLanguage::swift3, star,
                     "// Fills \xF0\x9F\x8E\xA8 \xC3\xBCn\xC3\xAF 2\n" + cases[2].code});
    // Has to come before the helper is used, since the helper finds its files through the main
    // bundle.
    plat::Bundle::setMain(plat::Bundle::open(orvtest::bundleDir()));
    CALayerExtensionSnippetProvider helper;
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto text = plat::fs::readText(helper.path(language));
        ASSERT_TRUE(text) << caseName(language);
        cases.push_back({"helper file " + caseName(language), language, {}, *text});
    }
    // Colour palettes, their variable names shown plainly; a design's name may hold "#" or "|".
    auto palette = ColorExtensionGenerator::make(plat::Bundle::open(orvtest::bundleDir()));
    ASSERT_TRUE(palette);
    std::vector<ColorItemPtr> colours;
    // "Brand" occurs twice to make two colours compete for one variable name, and "x|.*" would
    // match far more than itself if a name were taken as a pattern.
    for (const auto& [name, hex] : std::vector<std::pair<std::string, std::string>>{
             {"Brand", "#FF0000"}, {"Brand", "#00FF00"}, {"Sky Blue", "#87CEEB"}, {"Brand #2", "#102030"}, {"x|.*", "#0"}}) {
        colours.push_back(std::make_shared<ColorItem>());
        colours.back()->name = name;
        colours.back()->hex = hex;
    }
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto extension = palette->extensionCode(colours, language);
        ASSERT_TRUE(extension);
        // One name for each colour, the two called "Brand" included.
        ASSERT_EQ(extension->names.size(), 5u);
        cases.push_back({"palette " + caseName(language), language, extension->names, extension->code});
    }
    auto generator = CodeGenerator::make(plat::Bundle::open(orvtest::bundleDir()));
    ASSERT_TRUE(generator);
    auto css = generator->generate(fixtures::everyKind(CodeUnit::px()), "view1", std::string("UILabel"),
                                   std::string("px"), SnippetLanguage::css);
    ASSERT_TRUE(css && !css->empty());
    // The added text brings a comment running over two lines and a rule block with a property and
    // a keyword value, whatever the layer's own CSS holds.
    cases.push_back({"layer CSS", SnippetLanguage::css, {}, *css + "/* two\n lines */ a { float: left; }\n"});

    const std::string folder = plat::fs::makeTemporaryDirectory("highlight-peer");
    auto expected = peerLetters(cases, folder);
    // Removed before the assertions, because a failing ASSERT leaves the function at once and
    // would leave the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.title);
        // The names go to both sides, so a difference in the letters comes from how the rules are
        // applied and not from the input.
        auto ours = syntaxHighlighter(c.language)->highlight(c.code, c.names);
        std::string letters = highlight_fixtures::colourLettersPerCharacter(ours);
        EXPECT_EQ(letters, expected[i]) << c.code;
        // Every colour is used somewhere in the drawing code, so the comparison covers every rule.
        if (c.language != SnippetLanguage::css) {
            // Only drawing code is shown in the code font; CSS carries none, so it is left out
            // here.
            for (const auto& run : ours.runs()) ASSERT_EQ(run.attributes.font, syntaxFont());
            // Holds for seven cases: the six drawings and the one with the emoji. Helper files and
            // palettes have other names and need not use each colour. The letter S is not asked
            // for, as Objective-C has no rule that paints the error message.
            if (c.names == star) {
                for (char letter : std::string("TNKPC"))
                    EXPECT_NE(letters.find(letter), std::string::npos) << letter;
            }
        }
    }
}

}  // namespace
}  // namespace mirelo
