// The drawing code of a styled star, generated from our style of the layer, read by the Swift
// grammar and by clang.
#include <gtest/gtest.h>

#include <limits>

#include "Quillary/CodeGeneratorService.h"
#include "ShapeFixtures.h"
#include "SyntaxCheckers.h"
#include "snippets/LayerCodeStyle.h"
#include "snippets/CodeIdentifiers.h"
#include "snippets/ShapeViewController.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

// The star's shape as the window reads it, from a file in the temporary home.
std::optional<Vectrine::SVGItem> starItem() {
    Vectrine::SVGServiceImp svg;
    return svg.processFile(fixtures::writeShapeSVG("star-1.svg", fixtures::starSVG()));
}

TEST(ShapeCodeSyntax, DrawingAndPlaygroundCodeOfAStyledStarParses) {
    orvtest::TempHome home;
    auto item = starItem();
    ASSERT_TRUE(item);
    auto layer = fixtures::starLayer();
    const double baseline = layer->multiplier();
    ASSERT_EQ(baseline, 2);
    auto style = std::make_shared<LayerCodeStyle>(*layer, item->attributes(), baseline);
    ASSERT_EQ(style->fills().size(), 2u);
    ASSERT_EQ(style->borders().size(), 2u);
    Quillary::CodeGeneratorSource source(std::make_shared<const plat::Path>(item->path()), style);
    auto context = std::make_shared<LayerContextOptions>(layerCodeRotation(*layer, baseline));
    Quillary::CodeGeneratorServiceImp generator;
    for (auto lang : {Quillary::CodeGeneratorLang::swift2, Quillary::CodeGeneratorLang::swift3,
                      Quillary::CodeGeneratorLang::objc}) {
        for (bool play : {false, true}) {
            Quillary::CodeGeneratorOptions options(*layer->variableName(), lang, play, style->borderOptions(), context);
            const std::string code = generator.generate(source, options);
            // Half the design's four-pixel border and its dashes, turned by half its 30 degrees.
            EXPECT_NE(code.find("star_1.lineWidth = 2.0"), std::string::npos) << code;
            EXPECT_NE(code.find("3.0, 1.0"), std::string::npos) << code;
            EXPECT_NE(code.find("15.0 * "), std::string::npos) << code;
            std::string complaint;
            if (lang != Quillary::CodeGeneratorLang::objc)
                complaint = syntaxcheck::swiftComplaint(code);
            else  // statements of drawing code go in a function; a playground is a whole file
                complaint = syntaxcheck::objectiveCComplaint(play ? code : "void drawShape(void) {\n" + code + "}\n",
                                                             "DrawingStub.h");
            EXPECT_EQ(complaint, "") << Quillary::rawValue(lang) << (play ? " play" : "") << "\n" << code;
        }
    }
}

// A layer's name becomes the path's variable: names that are no identifier, keywords of either
// language and the drawing code's own names are written as identifiers of their own, in every
// language and mode, as the window shows them.
TEST(ShapeCodeSyntax, EveryLayerNameDrawsUnderAnIdentifierOfItsOwn) {
    orvtest::TempHome home;
    fixtures::writeShapeSVG("star-1.svg", fixtures::starSVG());
    const std::pair<std::optional<std::string>, const char*> names[] = {
        {"1 Star", "_1_star"}, {"", "path"},         {"class", "_class"},     {"id", "_id"},
        {"context", "_context"}, {"in", "_in"},     {"outside", "_outside"}, {"rect", "_rect"},
        {"Default", "_default"}, {"return", "_return"}, {std::string(100'000, 'x'), nullptr},
        // Keywords of one language that passed before: C's and GNU's, Objective-C's, Swift's.
        {"asm", nullptr},          {"typeof", nullptr}, {"__strong", nullptr},   {"await", nullptr},
        {"precedencegroup", nullptr}, {"-Bool", nullptr}};
    for (const auto& [name, expected] : names) {
        auto layer = fixtures::starLayer(name);
        const std::string identifier = shapeCodeName(*layer);
        if (expected) {
            EXPECT_EQ(identifier, expected);
        }
        for (const char* keyword : {"asm", "typeof", "__strong", "await", "precedencegroup", "_Bool", "bool"})
            EXPECT_NE(identifier, keyword);
        EXPECT_LE(identifier.size(), kMaxIdentifierBytes);
        auto controller = ShapeViewController::make(layer, fixtures::kStarBundleId, 3.1, layer->multiplier());
        controller->prepare();
        for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
            for (bool play : {false, true}) {
                if (play && language == SnippetLanguage::objC) continue;  // no Obj-C playground is offered
                const std::string code = controller->snippet(language, play).string();
                ASSERT_NE(code.find(identifier + "."), std::string::npos) << code.substr(0, 400);
                const std::string complaint =
                    language != SnippetLanguage::objC
                        ? syntaxcheck::swiftComplaint(code)
                        : syntaxcheck::objectiveCComplaint("void drawShape(void) {\n" + code + "}\n", "DrawingStub.h");
                EXPECT_EQ(complaint, "") << identifier.substr(0, 20) << " " << caseName(language) << (play ? " play" : "")
                                         << "\n" << code.substr(0, 600);
            }
        }
    }
}

// A layer's style values come from other people's designs: a value no view can hold (1e400 reads
// as infinity) leaves its border, shadow or fill out of the code, so that nothing but finite
// numbers is written (it was "lineWidth = inf", "blur: inf", "UIColor(red: inf...").
TEST(ShapeCodeSyntax, StyleValuesNoViewCanHoldAreLeftOutOfTheCode) {
    orvtest::TempHome home;
    auto item = starItem();
    ASSERT_TRUE(item);
    const double inf = std::numeric_limits<double>::infinity();
    auto layer = fixtures::starLayer();
    layer->effects().borders.at(0)->thickness = inf;
    layer->effects().shadows.at(0)->blurRadius = 1e300;
    layer->fills().at(0)->color = RGBAColorModel::make(inf, 0, 0, 1);
    auto style = std::make_shared<LayerCodeStyle>(*layer, item->attributes(), layer->multiplier());
    EXPECT_EQ(style->borders().size(), 1u);
    EXPECT_EQ(style->borderOptions()->lineWidth(), 1.0) << "the other border's 2 at 2x";
    EXPECT_EQ(style->shadows().size() + style->innerShadows().size(), 1u);
    EXPECT_EQ(style->fills().size(), 1u);
    Quillary::CodeGeneratorSource source(std::make_shared<const plat::Path>(item->path()), style);
    auto context = std::make_shared<LayerContextOptions>(layerCodeRotation(*layer, layer->multiplier()));
    Quillary::CodeGeneratorServiceImp generator;
    for (auto lang : {Quillary::CodeGeneratorLang::swift2, Quillary::CodeGeneratorLang::swift3,
                      Quillary::CodeGeneratorLang::objc}) {
        Quillary::CodeGeneratorOptions options("star_1", lang, false, style->borderOptions(), context);
        const std::string code = generator.generate(source, options);
        for (const char* word : {"inf", "nan", "e+"}) EXPECT_EQ(code.find(word), std::string::npos) << word << "\n" << code;
        const std::string complaint = lang != Quillary::CodeGeneratorLang::objc
                                          ? syntaxcheck::swiftComplaint(code)
                                          : syntaxcheck::objectiveCComplaint("void drawShape(void) {\n" + code + "}\n",
                                                                             "DrawingStub.h");
        EXPECT_EQ(complaint, "") << code;
    }
}

// The stricter reading of the checker: a reserved word or nothing where a declaration's name stands.
TEST(ShapeCodeSyntax, TheSwiftCheckRefusesAKeywordOrNothingAsAName) {
    EXPECT_EQ(syntaxcheck::swiftComplaint("let star = UIBezierPath()\nlet `in` = 1\n"), "");
    for (const char* code : {"let in = UIBezierPath()\n", "let  = UIBezierPath()\n", "let class = 1\n",
                             "extension UIColor {\n    static var default: UIColor { return .red }\n}\n",
                             "extension UIColor {\n    class func return() -> UIColor { return .red }\n}\n"})
        EXPECT_NE(syntaxcheck::swiftComplaint(code), "") << code;
}

}  // namespace
}  // namespace mirelo
