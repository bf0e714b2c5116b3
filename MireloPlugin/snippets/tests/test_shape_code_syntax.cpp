// The drawing code of a styled star, generated from our style of the layer, read by the Swift
// grammar and by clang.
#include <gtest/gtest.h>

#include "Quillary/CodeGeneratorService.h"
#include "ShapeFixtures.h"
#include "SyntaxCheckers.h"
#include "snippets/LayerCodeStyle.h"
#include "snippets/CodeIdentifiers.h"
#include "snippets/ShapeViewController.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

TEST(ShapeCodeSyntax, DrawingAndPlaygroundCodeOfAStyledStarParses) {
    orvtest::TempHome home;
    const std::string file = fixtures::writeShapeSVG("star-1.svg", fixtures::starSVG());
    Vectrine::SVGServiceImp svg;
    auto item = svg.processFile(file);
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
        {"Default", "_default"}, {"return", "_return"}, {std::string(100'000, 'x'), nullptr}};
    for (const auto& [name, expected] : names) {
        auto layer = fixtures::starLayer(name);
        const std::string identifier = shapeCodeName(*layer);
        if (expected) {
            EXPECT_EQ(identifier, expected);
        }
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
