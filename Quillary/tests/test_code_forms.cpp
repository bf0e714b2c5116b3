// Language forms of path statements, flags, caps, joins, colours and lists.
#include <gtest/gtest.h>

#include "CodeForms.h"
#include "graphics/Image.h"
#include "QuillaryTest.h"

using namespace quillary_test;
using Quillary::CodeGeneratorLang;
using Quillary::PathElement;

TEST(CodeForms, StatementsOfEveryElementInEveryLanguage) {
    // Points are stored with control points first and the end point last, while the generated call
    // names the end point first. Here (1, 1) is the control point and (2, 0) the destination, so
    // the expected code starts with 2.0, 0.0.
    const PathElement quad{PathElement::Kind::addQuadCurveToPoint, {{1, 1}, {2, 0}}};
    // Distinct numbers from 1 to 6 make any swap of the two control points or of x and y visible
    // in the expected strings.
    const PathElement cubic{PathElement::Kind::addCurveToPoint, {{1, 2}, {3, 4}, {5, 6}}};
    const PathElement line{PathElement::Kind::addLineToPoint, {{4, 0}}};
    const PathElement move{PathElement::Kind::moveToPoint, {{10, 0.5}}};
    const PathElement close{PathElement::Kind::closeSubpath, {}};
    struct Case {
        PathElement element;
        CodeGeneratorLang lang;
        const char* code;
    } cases[] = {
        {quad, CodeGeneratorLang::objc, "[shape addQuadCurveToPoint: CGPointMake(2.0, 0.0) controlPoint: CGPointMake(1.0, 1.0)];"},
        {quad, CodeGeneratorLang::swift2, "shape.addQuadCurveToPoint(CGPointMake(2.0, 0.0), controlPoint: CGPointMake(1.0, 1.0))"},
        {quad, CodeGeneratorLang::swift3, "shape.addQuadCurve(to: CGPoint(x: 2.0, y: 0.0), controlPoint: CGPoint(x: 1.0, y: 1.0))"},
        {cubic, CodeGeneratorLang::swift3,
         "shape.addCurve(to: CGPoint(x: 5.0, y: 6.0), controlPoint1: CGPoint(x: 1.0, y: 2.0), controlPoint2: CGPoint(x: 3.0, y: 4.0))"},
        {cubic, CodeGeneratorLang::swift2,
         "shape.addCurveToPoint(CGPointMake(5.0, 6.0), controlPoint1: CGPointMake(1.0, 2.0), controlPoint2: CGPointMake(3.0, 4.0))"},
        {cubic, CodeGeneratorLang::objc,
         "[shape addCurveToPoint: CGPointMake(5.0, 6.0) controlPoint1: CGPointMake(1.0, 2.0) controlPoint2: CGPointMake(3.0, 4.0)];"},
        {line, CodeGeneratorLang::swift3, "shape.addLine(to: CGPoint(x: 4.0, y: 0.0))"},
        {line, CodeGeneratorLang::swift2, "shape.addLineToPoint(CGPointMake(4.0, 0.0))"},
        {line, CodeGeneratorLang::objc, "[shape addLineToPoint: CGPointMake(4.0, 0.0)];"},
        {move, CodeGeneratorLang::swift3, "shape.move(to: CGPoint(x: 10.0, y: 0.5))"},
        {move, CodeGeneratorLang::swift2, "shape.moveToPoint(CGPointMake(10.0, 0.5))"},
        {move, CodeGeneratorLang::objc, "[shape moveToPoint: CGPointMake(10.0, 0.5)];"},
        {close, CodeGeneratorLang::swift3, "shape.close()"},
        {close, CodeGeneratorLang::swift2, "shape.closePath()"},
        {close, CodeGeneratorLang::objc, "[shape closePath];"},
    };
    // Strings are compared exactly, including spaces, the closing semicolon of the objc form and
    // the ".0" that whole numbers carry.
    for (const auto& c : cases) EXPECT_EQ(Quillary::statementCode(c.element, "shape", c.lang), c.code);
}

TEST(CodeForms, PathElementsKeepCoreGraphicsOrder) {
    plat::Path path;
    path.moveTo({0, 0});
    path.quadCurveTo({1, 1}, {2, 0});
    path.curveTo({1, 2}, {3, 4}, {5, 6});
    path.closeSubpath();
    auto elements = Quillary::pathElements(path);
    // One element per call, in call order: move, quad curve, cubic curve, close.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[1].kind, PathElement::Kind::addQuadCurveToPoint);
    EXPECT_EQ(elements[1].points[0].x, 1);  // control point first
    // A cubic curve keeps its two control points at 0 and 1, so its end point (5, 6) is at index
    // 2.
    EXPECT_EQ(elements[2].points[2].y, 6);
    EXPECT_EQ(elements[3].kind, PathElement::Kind::closeSubpath);
}

TEST(CodeForms, FlagsCapsAndJoins) {
    EXPECT_EQ(Quillary::boolCode(true, CodeGeneratorLang::objc), "TRUE");
    EXPECT_EQ(Quillary::boolCode(false, CodeGeneratorLang::objc), "FALSE");
    EXPECT_EQ(Quillary::boolCode(true, CodeGeneratorLang::swift3), "true");
    EXPECT_EQ(Quillary::boolCode(false, CodeGeneratorLang::swift2), "false");
    // Rows are languages in the order swift3, swift2, objc, and columns are the enum values 0 to
    // 2. Both tables depend on the numeric order of the enums: reordering CodeGeneratorLang,
    // LineCap or LineJoin means reordering the rows or columns here.
    const char* caps[3][3] = {{".butt", ".round", ".square"}, {".Butt", ".Round", ".Square"},
                              {"kCGLineCapButt", "kCGLineCapRound", "kCGLineCapSquare"}};
    const char* joins[3][3] = {{".miter", ".round", ".bevel"}, {".Miter", ".Round", ".Bevel"},
                               {"kCGLineJoinMiter", "kCGLineJoinRound", "kCGLineJoinBevel"}};
    // Stops at 3, so css, which has no row in the tables, is not tried.
    for (int lang = 0; lang < 3; ++lang) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Quillary::lineCapCode(plat::LineCap(i), CodeGeneratorLang(lang)), caps[lang][i]);
            EXPECT_EQ(Quillary::lineJoinCode(plat::LineJoin(i), CodeGeneratorLang(lang)), joins[lang][i]);
        }
    }
    // A cap value outside the enum gives an empty string rather than falling back to one of the
    // known caps.
    EXPECT_EQ(Quillary::lineCapCode(plat::LineCap(7), CodeGeneratorLang::swift3), "");
}

TEST(CodeForms, ColoursAndLists) {
    auto red = plat::Color::rgb(1, 0, 0);
    auto blue = plat::Color::rgb(0, 0, 1, 0.5);
    // The two Swift forms differ just in the last member, cgColor against CGColor, and both put a
    // space after "alpha:" that the objc form lacks.
    EXPECT_EQ(Quillary::colorCode(red, CodeGeneratorLang::swift3), "UIColor(red:1.0, green:0.0, blue:0.0, alpha: 1.0).cgColor");
    EXPECT_EQ(Quillary::colorCode(red, CodeGeneratorLang::swift2), "UIColor(red:1.0, green:0.0, blue:0.0, alpha: 1.0).CGColor");
    EXPECT_EQ(Quillary::colorCode(red, CodeGeneratorLang::objc), "[UIColor colorWithRed:1.0 green:0.0 blue:0.0 alpha:1.0].CGColor");
    // In Objective-C an NSArray literal holds objects, so each CGColor is bridged to id, and the
    // finished array is then bridged to CFArrayRef. The Swift list below needs neither cast.
    EXPECT_EQ(Quillary::colorsCode({red, blue}, CodeGeneratorLang::objc),
              "(__bridge CFArrayRef)@[(__bridge id)[UIColor colorWithRed:1.0 green:0.0 blue:0.0 alpha:1.0].CGColor, "
              "(__bridge id)[UIColor colorWithRed:0.0 green:0.0 blue:1.0 alpha:0.5].CGColor]");
    EXPECT_EQ(Quillary::colorsCode({red}, CodeGeneratorLang::swift3), "[UIColor(red:1.0, green:0.0, blue:0.0, alpha: 1.0).cgColor]");
    // An empty list must still give a complete expression, brackets and cast included, so that it
    // can stand in the template like any other value.
    EXPECT_EQ(Quillary::colorsCode({}, CodeGeneratorLang::objc), "(__bridge CFArrayRef)@[]");
    // Locations are plain numbers, so the objc form is a C array of CGFloat rather than the
    // bridged object array used for colours.
    EXPECT_EQ(Quillary::locationsCode({0, 1}, CodeGeneratorLang::objc), "(CGFloat[]){0.0, 1.0}");
    EXPECT_EQ(Quillary::locationsCode({0, 1}, CodeGeneratorLang::swift3), "[0.0, 1.0]");
    EXPECT_EQ(Quillary::dashPatternCode({4, 2}, CodeGeneratorLang::swift2), "[4.0, 2.0]");
    EXPECT_EQ(Quillary::dashPatternCode({}, CodeGeneratorLang::objc), "(CGFloat[]){}");
    // A grey hands its white level three times; a pattern 0, 0, 0 with its alpha.
    EXPECT_EQ(Quillary::colorCode(plat::Color::calibratedWhite(0.25, 0.5), CodeGeneratorLang::swift3),
              "UIColor(red:0.25, green:0.25, blue:0.25, alpha: 0.5).cgColor");
    // Read through colorComponents() rather than colorCode(), which gives the numbers before they
    // are formatted. The alpha of 0.75 is put on after the pattern colour is made and must survive
    // although the image adds nothing to the components.
    auto pattern = Quillary::colorComponents(plat::Color::pattern(plat::Image()).withAlpha(0.75));
    EXPECT_EQ(pattern.red + pattern.green + pattern.blue, 0);
    EXPECT_EQ(pattern.alpha, 0.75);
}
