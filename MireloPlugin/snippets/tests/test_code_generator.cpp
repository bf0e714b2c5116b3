/*
 * Tests the generator that turns a list of layer properties into lines of code through templates
 * read from a property list. A property is resolved in steps: the class dictionary maps a name
 * such as "Fill" to a template key, the key selects an entry under "Code", and the language
 * selects the text to render. Most tests share one small fixture with css templates only, and the
 * last ones feed in broken dictionaries and resource files. They keep three outcomes apart: an
 * absent result for an unusable dictionary, an empty string when nothing was rendered, and skipped
 * lines when single properties fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "graphics/Geometry.h"
#include "model/ModelRuntime.h"
#include "model/RGBAColorModel.h"
#include "snippets/CodeGenerator.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

using K = LayerPropertyType;

// A bundle folder whose Resources hold the given codegen.plist bytes.
class ResourceBundle {
public:
    // The file must lie in place under Contents/Resources before a generator is made from the
    // bundle. The bundle is opened here and not in an initialiser, because home_, whose path it
    // needs, is declared after it and so constructed later.
    explicit ResourceBundle(const std::string& bytes) {
        std::filesystem::create_directories(home_.path() + "/B.app/Contents/Resources");
        std::ofstream(home_.path() + "/B.app/Contents/Resources/codegen.plist", std::ios::binary) << bytes;
        bundle = plat::Bundle::open(home_.path() + "/B.app");
    }
    std::shared_ptr<plat::Bundle> bundle;

private:
    orvtest::TempHome home_;
};

std::string xml(const plat::Dictionary& plist) { return *plat::plist::xml(plat::Value(plist)); }

// Each text is filed under "css" alone, so asking for any other language finds the key but no
// template.
plat::Dictionary templates(std::initializer_list<std::pair<std::string, std::string>> cssTemplates) {
    plat::Dictionary code;
    for (const auto& [key, text] : cssTemplates) code[key] = plat::Dictionary{{"css", plat::Value(text)}};
    return code;
}

// UILabel's fill, frame and opacity have css templates; its dictionary lacks "NumberOfLines".
CodeGenerator fixtureGenerator() {
    plat::Dictionary label{{"Fill", plat::Value("fill")}, {"Opacity", plat::Value("opacity")},
                           {"Frame", plat::Value("frame")}, {"Text", plat::Value("text")},
                           {"TextColor", plat::Value("textColor")}};
    // The last two templates are malformed on purpose. Building the generator still succeeds; the
    // error appears only when one of them is rendered.
    return CodeGenerator(plat::Dictionary{
        {"Classes", plat::Dictionary{{"UILabel", label}, {"UIView", plat::Dictionary{{"Fill", plat::Value("fill")}}}}},
        {"Code", templates({{"fill", "background: {{colorCode}}; /* {{type}}{{var}} */"},
                            {"opacity", "opacity: {{value}}{{units}};"},
                            {"frame", "left: {{value.x}}{{units}}; width: {{value.width}}{{units}};"},
                            {"text", "{{#value}}unclosed"},
                            {"textColor", "color: {{value"}})}});
}

// The template prints colorCode from the user info, so the colour 1, 2, 3 never shows in the
// expected texts.
CodeGenerationProperty fill(const char* code) {
    return {plat::Value(RGBAColorModel::make(1, 2, 3, 1)), K::fill, plat::Dictionary{{"colorCode", plat::Value(code)}}};
}

TEST(CodeGenerator, RendersEachPropertyOnItsLine) {
    auto generator = fixtureGenerator();
    testing::internal::CaptureStdout();
    // The middle property has no entry in the class dictionary. It is reported on standard output
    // and leaves no blank line between its neighbours.
    auto text = generator.generate({fill("red"), {plat::Value(0), K::numberOfLines, std::nullopt}, fill("blue")},
                                   std::nullopt, std::nullopt, "px", SnippetLanguage::css);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CodeGen: No numberOfLines for UILabel in css notation\n");
    // No class name: "UILabel" is looked up, but the templates see no "type".
    EXPECT_EQ(text, "background: red; /*  */\nbackground: blue; /*  */\n");

    EXPECT_EQ(generator.generate({fill("red")}, "view1", "UIView", std::nullopt, SnippetLanguage::css),
              "background: red; /* UIViewview1 */\n");
    EXPECT_EQ(generator.generate({}, std::nullopt, std::nullopt, "px", SnippetLanguage::css), "");
    testing::internal::CaptureStdout();
    // Every property was skipped, yet the result is an empty string and not an absent one, since
    // the dictionary itself is usable.
    EXPECT_EQ(generator.generate({fill("red")}, std::nullopt, std::nullopt, "px", SnippetLanguage::swift), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CodeGen: No fill for UILabel in swift notation\n");
}

TEST(CodeGenerator, ContextValuesAndNumbers) {
    auto generator = fixtureGenerator();
    // The property's own value wins over a "value" of its user info; "units" over one given there.
    CodeGenerationProperty opacity{plat::Value(17), K::opacity,
                                   plat::Dictionary{{"value", plat::Value(1)}, {"units", plat::Value("no")}}};
    // The boxed rectangle is read by member: x gives 6.25 and width gives 0.1, while y and height
    // are not asked for.
    CodeGenerationProperty frame{plat::Value(boxed(plat::Rect(6.25, 0, 0.1, 2))), K::frame, std::nullopt};
    EXPECT_EQ(generator.generate({opacity, frame}, std::nullopt, std::nullopt, "em", SnippetLanguage::css),
              "opacity: 17em;\nleft: 6.25em; width: 0.1em;\n");
    EXPECT_EQ(templateNumberText(17.0), "17");
    // The float nearest 0.063 differs from the double 0.063, and the extra digits of that
    // difference must not reach the text.
    EXPECT_EQ(templateNumberText(static_cast<float>(0.063)), "0.063");
    EXPECT_EQ(templateNumberText(-2.5), "-2.5");
    EXPECT_EQ(templateNumberText(INFINITY), "0");
}

TEST(CodeGenerator, AFailedTemplateIsLoggedAndSkipped) {
    auto generator = fixtureGenerator();
    // Template errors go to the log, unlike missing templates, which are printed to standard
    // output.
    plat::LogCapture log;
    // An unclosed section, then an unclosed tag.
    auto text = generator.generate({{plat::Value("Hi"), K::text, std::nullopt}, fill("red"),
                                    {plat::Value("blue"), K::textColor, std::nullopt}, fill("green")},
                                   std::nullopt, std::nullopt, "px", SnippetLanguage::css);
    EXPECT_EQ(text, "background: red; /*  */\nbackground: green; /*  */\n");
    // Checked first, since the loop below would pass on an empty list.
    ASSERT_EQ(log.messages().size(), 2u);
    for (const auto& message : log.messages()) EXPECT_EQ(message.rfind("CodeGen error: ", 0), 0u) << message;
}

// No HTML escaping: only what ends a CSS string or declaration is escaped, for CSS.
TEST(CodeGenerator, NoEscaping) {
    auto generator = fixtureGenerator();
    // The quotation marks gain a backslash, while the angle brackets and the ampersand pass
    // unchanged.
    EXPECT_EQ(generator.generate({fill("<a & \"b\">")}, std::nullopt, std::nullopt, "px", SnippetLanguage::css),
              "background: <a & \\\"b\\\">; /*  */\n");
}

// Each case breaks one link of the lookup for the default class UILabel, and the result must be
// absent, not empty.
TEST(CodeGenerator, StructuralGapsGiveNoText) {
    struct Case {
        const char* name;
        plat::Dictionary plist;
    };
    plat::Dictionary label{{"UILabel", plat::Dictionary{{"Fill", plat::Value("fill")}}}};
    const Case cases[] = {
        {"empty", {}},
        {"no Code", {{"Classes", label}}},
        {"Code no dictionary", {{"Classes", label}, {"Code", plat::Value("x")}}},
        {"no class", {{"Classes", plat::Dictionary{{"UIView", plat::Dictionary{}}}}, {"Code", plat::Dictionary{}}}},
        {"class of numbers",
         {{"Classes", plat::Dictionary{{"UILabel", plat::Dictionary{{"Fill", plat::Value(1)}}}}}, {"Code", plat::Dictionary{}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeGenerator(c.plist).generate({fill("red")}, std::nullopt, std::nullopt, "px", SnippetLanguage::css),
                  std::nullopt)
            << c.name;
}

TEST(CodeGenerator, ReadsTheResourceOnce) {
    // The fixture's dictionary makes a round trip through XML, so this also shows that nested
    // dictionaries survive it.
    ResourceBundle good(xml(fixtureGenerator().plist()));
    auto made = CodeGenerator::make(good.bundle);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->generate({fill("red")}, std::nullopt, std::nullopt, "px", SnippetLanguage::css),
              "background: red; /*  */\n");
    // A changed file is read again.
    plat::Dictionary changed = fixtureGenerator().plist();
    (*changed["Code"].dictionary())["fill"] = plat::Dictionary{{"css", plat::Value("fill: {{colorCode}};")}};
    std::ofstream(good.bundle->resourcePath() + "/codegen.plist", std::ios::binary | std::ios::trunc) << xml(changed);
    // Made from the same bundle object, so the new text can only come from the rewritten file.
    EXPECT_EQ(CodeGenerator::make(good.bundle)->generate({fill("red")}, std::nullopt, std::nullopt, "px", SnippetLanguage::css),
              "fill: red;\n");
    // An empty file, a well-formed list whose root is an array, and plain text: none yields a
    // dictionary, so no generator is made.
    for (const char* bytes : {"", "<plist><array/></plist>", "not a plist"}) {
        ResourceBundle bad(bytes);
        EXPECT_FALSE(CodeGenerator::make(bad.bundle)) << bytes;
    }
    ResourceBundle none("");
    // The constructor always writes the file, so the case of a missing one needs it removed
    // afterwards.
    std::filesystem::remove(none.bundle->resourcePath() + "/codegen.plist");
    EXPECT_FALSE(CodeGenerator::make(none.bundle));
}

}  // namespace
}  // namespace mirelo
