// The drawing code of a styled star, generated from our style of the layer, read by the Swift
// grammar and by clang.
#include <gtest/gtest.h>

#include "Quillary/CodeGeneratorService.h"
#include "ShapeFixtures.h"
#include "SyntaxCheckers.h"
#include "snippets/LayerCodeStyle.h"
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

}  // namespace
}  // namespace mirelo
