// The service with templates that echo their keys: what each template is handed, and the order
// in which the pieces are put together.
#include <gtest/gtest.h>

#include "CodeForms.h"
#include "QuillaryTest.h"
#include "Templates.h"

using namespace quillary_test;
using Quillary::CodeGeneratorLang;
using Quillary::CodeGeneratorServiceImp;
using Quillary::CodeGeneratorSource;

namespace {

// gtest builds a new fixture for each test, so each starts with an untouched template folder and
// an empty style. A test fills in the style, calls generate() to compare parsed pieces, or
// generateText() when the output is not in the echo form that parsePieces() understands.
class EchoTemplates : public ::testing::Test {
protected:
    // The css templates are written too, so that an empty css result cannot be put down to missing
    // files.
    EchoTemplates() { writeEchoTemplates(folder, {"swift3", "swift2", "objc", "css"}); }

    std::string generateText(const std::shared_ptr<Style>& style, const Quillary::CodeGeneratorOptions& opts,
                             std::shared_ptr<const plat::Path> path = rectangle()) {
        // A new service is made for each call, and the raw output is kept in the fixture's text.
        // Tests that call generate() for the pieces can thus still compare the exact characters
        // afterwards.
        text = CodeGeneratorServiceImp(folder.path()).generate(CodeGeneratorSource(std::move(path), style), opts);
        return text;
    }
    std::vector<Piece> generate(const std::shared_ptr<Style>& style, const Quillary::CodeGeneratorOptions& opts,
                                std::shared_ptr<const plat::Path> path = rectangle()) {
        return parsePieces(generateText(style, opts, std::move(path)));
    }

    // Comment lines are listed with their text and line break, templates by bare name, so one list
    // checks the order of both.
    static std::vector<std::string> names(const std::vector<Piece>& pieces) {
        std::vector<std::string> out;
        for (const auto& p : pieces) out.push_back(p.name == "//" ? p.line : p.name);
        return out;
    }

    TempFolder folder;
    std::shared_ptr<Style> style = std::make_shared<Style>();
    std::string text;
};

using Keys = std::map<std::string, std::string>;

}  // namespace

TEST_F(EchoTemplates, PiecesFollowInOrderUnderTheirCommentLines) {
    // Groups with nothing in them get no comment line: an empty style yields just the context and
    // the path.
    EXPECT_EQ(names(generate(style, options())), (std::vector<std::string>{"context", "path"}));

    style->paints = {Fill::solid(plat::Color::red()), Fill::solid(plat::Color::blue())};
    style->drop = {std::make_shared<Shadow>(0, 2, 4, plat::Color::black()), std::make_shared<Shadow>(1, 1, 1, plat::Color::black())};
    EXPECT_EQ(names(generate(style, options())),
              (std::vector<std::string>{"context", "path", "// Fills\n", "fill", "fill", "// Shadows\n", "shadow", "shadow"}));

    // Filled in after the drop shadows, yet the borders must come out before them: the order
    // belongs to the generator, not to the order of assignment. Each comment line appears once per
    // group, however many entries follow.
    style->strokes = {std::make_shared<Border>(2, Fill::solid(plat::Color::red()))};
    style->inner = {std::make_shared<Shadow>(0, 2, 4, plat::Color::black())};
    EXPECT_EQ(names(generate(style, options())),
              (std::vector<std::string>{"context", "path", "// Fills\n", "fill", "fill", "// Borders\n", "border",
                                        "// Shadows\n", "shadow", "shadow", "// Inner Shadows\n", "innershadow"}));
}

TEST_F(EchoTemplates, AMissingTemplateLeavesItsCommentLine) {
    // Just the swift3 file goes; the objc templates stay, so the second half of the test shows the
    // effect of the null gradient alone.
    std::filesystem::remove(folder.path() / "fill.swift3");
    style->paints = {Fill::solid(plat::Color::red())};
    EXPECT_EQ(names(generate(style, options())), (std::vector<std::string>{"context", "path", "// Fills\n"}));
    // A gradient fill without a gradient writes nothing either, but keeps the line.
    style->paints = {Fill::gradient(nullptr)};
    EXPECT_EQ(names(generate(style, options(CodeGeneratorLang::objc))), (std::vector<std::string>{"context", "path", "// Fills\n"}));
}

TEST_F(EchoTemplates, ContextIsRotatedForAnyAngleButZero) {
    // Piece 0 is the context. The maps are compared whole, so an extra key would fail as well as a
    // missing one, and a zero angle must still be printed as 0.0.
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::swift3, std::make_shared<BorderOptions>(), 0))[0].values,
              (Keys{{"isRotated", "false"}, {"angle", "0.0"}}));
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::swift3, std::make_shared<BorderOptions>(), 0.5))[0].values,
              (Keys{{"isRotated", "true"}, {"angle", "0.5"}}));
    // NaN is unequal to zero, so it counts as rotated; a check for an angle above zero would give
    // false here.
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::swift3, std::make_shared<BorderOptions>(), std::nan("")))[0].values,
              (Keys{{"isRotated", "true"}, {"angle", "nan"}}));
}

TEST_F(EchoTemplates, PlayModeWrapsTheWholeText) {
    style->paints = {Fill::solid(plat::Color::red())};
    plat::Path curve;
    curve.moveTo({0, 0});
    // The curve itself rises only to y = 2.5, halfway along, but the box includes the control
    // point at y = 5. That is where the height of 5.0 expected below comes from.
    curve.quadCurveTo({1, 5}, {2, 0});  // the control point widens the box
    auto path = std::make_shared<plat::Path>(curve);
    // Called for its side effect on text; the pieces are not needed.
    generate(style, options(), path);
    std::string plain = text;
    generateText(style, options(CodeGeneratorLang::swift3, std::make_shared<BorderOptions>(), 0, true), path);
    // Compared as raw text because the wrapped pieces carry their own end marks, and parsePieces()
    // would stop at the first of them. The plain text contains < and >, so equality also shows
    // that the snippet is inserted without HTML escaping.
    EXPECT_EQ(text, "<play>\x1fwidth=2.0\x1fheight=5.0\x1fsnippet=" + plain + "\x1d\n");

    // A play template that fails to render gives an empty result; the unwrapped code is not
    // returned in its place.
    folder.write("play.swift3", "{{#unclosed}}");
    generateText(style, options(CodeGeneratorLang::swift3, std::make_shared<BorderOptions>(), 0, true), path);
    EXPECT_EQ(text, "");
}

TEST_F(EchoTemplates, PathStatementsAndStrokeForms) {
    auto pieces = generate(style, options());
    // The 4 by 3 rectangle becomes a move, three lines and a close. The close supplies the fourth
    // side, and statements are joined by line breaks with none after the last.
    EXPECT_EQ(pieces[1].values,
              (Keys{{"name", "shape"},
                    {"snippet", "shape.move(to: CGPoint(x: 0.0, y: 0.0))\nshape.addLine(to: CGPoint(x: 4.0, y: 0.0))\n"
                                "shape.addLine(to: CGPoint(x: 4.0, y: 3.0))\nshape.addLine(to: CGPoint(x: 0.0, y: 3.0))\nshape.close()"},
                    {"usesEvenOddFillRule", "false"},
                    {"lineCapStyle", ".butt"},
                    {"lineJoinStyle", ".miter"}}));

    auto stroke = std::make_shared<BorderOptions>();
    stroke->evenOdd = true;
    stroke->cap = plat::LineCap::Round;
    stroke->join = plat::LineJoin::Bevel;
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::objc, stroke))[1].values["usesEvenOddFillRule"], "TRUE");
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::swift3, stroke))[1].values["usesEvenOddFillRule"], "true");
    auto swift2 = generate(style, options(CodeGeneratorLang::swift2, stroke))[1].values;
    EXPECT_EQ(swift2["lineCapStyle"], ".Round");
    EXPECT_EQ(swift2["lineJoinStyle"], ".Bevel");
    EXPECT_EQ(generate(style, options(), std::make_shared<plat::Path>())[1].values["snippet"], "");
}

TEST_F(EchoTemplates, TheLanguagePicksTheTemplateFile) {
    // The replacement keeps the echo framing, start tag, key mark and end mark, so that
    // parsePieces() can still read it.
    folder.write("path.swift2", "<path>\x1fsnippet=from swift2\x1d\n");
    EXPECT_EQ(generate(style, options(CodeGeneratorLang::swift2))[1].values["snippet"], "from swift2");
    EXPECT_NE(generate(style, options(CodeGeneratorLang::objc))[1].values["snippet"], "from swift2");

    // Raw values match by exact case, so a capital letter is enough to get no language.
    EXPECT_EQ(Quillary::codeGeneratorLangFromRawValue("Swift3"), std::nullopt);
    EXPECT_EQ(Quillary::codeGeneratorLangFromRawValue("css"), CodeGeneratorLang::css);
    EXPECT_EQ(Quillary::codeGeneratorLangFromRawValue("objc"), CodeGeneratorLang::objc);
    EXPECT_EQ(Quillary::rawValue(CodeGeneratorLang::swift2), "swift2");
    // CSS templates are there, yet a css request gives nothing (and the process goes on).
    style->paints = {Fill::solid(plat::Color::red())};
    EXPECT_EQ(generateText(style, options(CodeGeneratorLang::css)), "");
    // With the whole folder absent even the "// Fills" line is gone, unlike the case of a single
    // missing fill template, where it stays.
    EXPECT_EQ(CodeGeneratorServiceImp(folder.path() / "absent").generate(CodeGeneratorSource(rectangle(), style), options()), "");
}

TEST_F(EchoTemplates, FillValues) {
    auto radial = std::make_shared<Gradient>();
    radial->type = Quillary::CodeGeneratorStyleGradientType::radial;
    radial->start = {10, 20};
    radial->end = {30, 40};
    radial->radius = 15;
    radial->stopColors = {plat::Color::red(), plat::Color::blue()};
    radial->stopLocations = {0, 1};
    // A copy of the radial gradient with just the type changed, so any difference between the two
    // outputs comes from the type.
    auto linear = std::make_shared<Gradient>(*radial);
    linear->type = Quillary::CodeGeneratorStyleGradientType::linear;
    style->paints = {Fill::solid(plat::Color::rgb(0.2, 0.4, 0.6, 0.5)), Fill::gradient(radial), Fill::gradient(linear)};
    auto pieces = generate(style, options(CodeGeneratorLang::objc));
    // Context, path, the comment line, then three fills: the fills are pieces 3 to 5.
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[3].values, (Keys{{"name", "shape"}, {"red", "0.2"}, {"green", "0.4"}, {"blue", "0.6"}, {"alpha", "0.5"}}));
    const std::string colors = "(__bridge CFArrayRef)@[(__bridge id)[UIColor colorWithRed:1.0 green:0.0 blue:0.0 alpha:1.0].CGColor, "
                               "(__bridge id)[UIColor colorWithRed:0.0 green:0.0 blue:1.0 alpha:1.0].CGColor]";
    EXPECT_EQ(pieces[4].name, "fill_radial_gradient");
    // The centre is the start point and the radius comes from angle(). The end point (30, 40) is
    // set but must not appear, just as the linear fill below must not print the radius of 15.
    EXPECT_EQ(pieces[4].values, (Keys{{"name", "shape"}, {"centerX", "10.0"}, {"centerY", "20.0"}, {"radius", "15.0"},
                                      {"colors", colors}, {"locations", "(CGFloat[]){0.0, 1.0}"}}));
    EXPECT_EQ(pieces[5].name, "fill_linear_gradient");
    EXPECT_EQ(pieces[5].values, (Keys{{"name", "shape"}, {"spx", "10.0"}, {"spy", "20.0"}, {"epx", "30.0"}, {"epy", "40.0"},
                                      {"colors", colors}, {"locations", "(CGFloat[]){0.0, 1.0}"}}));
}

TEST_F(EchoTemplates, BorderValues) {
    auto linear = std::make_shared<Gradient>();
    linear->start = {1, 2};
    linear->end = {3, 4};
    style->strokes = {std::make_shared<Border>(2, Fill::solid(plat::Color::red())), std::make_shared<Border>(3, Fill::gradient(linear)),
                      std::make_shared<Border>(3, Fill::gradient(nullptr))};
    auto pieces = generate(style, options());
    // Three borders go in but two come out: context, path, comment line, two borders. The one with
    // a null gradient writes nothing.
    ASSERT_EQ(pieces.size(), 5u);
    // Without dashes, dash still prints as false while dashPhase, dashPattern and dashCount are
    // left out altogether.
    EXPECT_EQ(pieces[3].values, (Keys{{"name", "shape"}, {"width", "2.0"}, {"dash", "false"}, {"red", "1.0"}, {"green", "0.0"},
                                      {"blue", "0.0"}, {"alpha", "1.0"}}));
    EXPECT_EQ(pieces[4].name, "border_linear_gradient");
    EXPECT_EQ(pieces[4].values["epy"], "4.0");

    // Passed in through the generation options; the style's own border options are not touched.
    // The dashCount of 2 is the number of entries in {4, 2}.
    auto dashed = std::make_shared<BorderOptions>();
    dashed->dashed = true;
    dashed->dashes = {4, 2};
    dashed->phase = 1;
    pieces = generate(style, options(CodeGeneratorLang::swift3, dashed));
    EXPECT_EQ(pieces[3].values["dash"], "true");
    EXPECT_EQ(pieces[3].values["dashCount"], "2");
    EXPECT_EQ(pieces[3].values["dashPattern"], "[4.0, 2.0]");
    EXPECT_EQ(pieces[3].values["dashPhase"], "1.0");
    // Where the border lies does not change the code.
    std::string centred = text;
    for (auto& border : style->strokes) border->setPosition(Quillary::CodeGeneratorStyleBorderPosition::inside);
    generate(style, options(CodeGeneratorLang::swift3, dashed));
    EXPECT_EQ(text, centred);
}

TEST_F(EchoTemplates, ShadowValues) {
    // The same object goes into both lists, so the two templates must print identical values, and
    // the spread set further down reaches both.
    auto shadow = std::make_shared<Shadow>(0, 2, 4, plat::Color::rgb(0, 0, 0, 0.5));
    style->drop = {shadow};
    style->inner = {shadow};
    auto pieces = generate(style, options());
    const Keys expected{{"name", "shape"}, {"offsetX", "0.0"}, {"offsetY", "2.0"}, {"blur", "4.0"}, {"red", "0.0"},
                        {"green", "0.0"}, {"blue", "0.0"}, {"alpha", "0.5"}};
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[3].values, expected);
    EXPECT_EQ(pieces[5].name, "innershadow");
    EXPECT_EQ(pieces[5].values, expected);
    std::string plain = text;
    // Spread is not handed to the templates: raising it from 0 to 3 must leave the text identical.
    shadow->spreadBy = 3;
    generate(style, options());
    EXPECT_EQ(text, plain);
}

TEST_F(EchoTemplates, LongPathsAndMarkedNamesComeThroughWhole) {
    plat::Path path;
    path.moveTo({0, 0});
    // One move and 1999 lines make 2000 statements, joined by 1999 line breaks; the last line ends
    // at x = 1999.
    for (int i = 1; i < 2000; ++i) path.lineTo({double(i), 0.5});
    auto longPath = std::make_shared<plat::Path>(path);
    // The second name holds control characters, which must come out unchanged both as the name and
    // inside the statements. Its literal is split because a hex escape takes in all hex digits
    // that follow, so "\x1e0" in one piece would be read as a single escape.
    for (std::string name : {"shape", "s\x1e" "0\x1e"}) {
        auto opts = options();
        opts.name = name;
        auto pieces = generate(style, opts, longPath);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[1].values["name"], name);
        const std::string& snippet = pieces[1].values["snippet"];
        EXPECT_EQ(std::count(snippet.begin(), snippet.end(), '\n'), 1999);
        EXPECT_TRUE(snippet.ends_with("\n" + name + ".addLine(to: CGPoint(x: 1999.0, y: 0.5))"));
    }
}

TEST_F(EchoTemplates, ALongPathIsWrittenWhereverItsTemplatePrintsItAndNowhereWhenItFails) {
    plat::Path path;
    path.moveTo({0, 0});
    for (int i = 1; i < 2000; ++i) path.lineTo({double(i), 0.25});
    auto longPath = std::make_shared<plat::Path>(path);
    folder.write("context.swift3", "c\n");
    // Prints the statements twice, with double and with triple braces, around a name whose tag has
    // spaces inside; both forms must give the same full text.
    folder.write("path.swift3", "<{{snippet}}|{{ name }}|{{{snippet}}}>\n");
    // The expected text is built one statement at a time through statementCode(): the first has no
    // line break before it and each later one does, which matches the joining the generator must
    // do.
    std::string statements = Quillary::statementCode({Quillary::PathElement::Kind::moveToPoint, {{0, 0}}}, "shape", CodeGeneratorLang::swift3);
    for (int i = 1; i < 2000; ++i)
        statements += "\n" + Quillary::statementCode({Quillary::PathElement::Kind::addLineToPoint, {{double(i), 0.25}}}, "shape",
                                                    CodeGeneratorLang::swift3);
    EXPECT_EQ(generateText(style, options(), longPath), "c\n<" + statements + "|shape|" + statements + ">\n");
    // An unclosed section: the path's template renders nothing, and none of its statements land.
    folder.write("path.swift3", "{{snippet}}{{#name}}\n");
    EXPECT_EQ(generateText(style, options(), longPath), "c\n");
}

TEST_F(EchoTemplates, EachTemplateIsReadOncePerCall) {
    // The second fill renders the template as it was read for the first, even when the file
    // changes in between; the next call reads the new file.
    style->paints = {Fill::solid(plat::Color::red()), Fill::solid(plat::Color::blue())};
    // The observer is set through a free function, so it outlasts a single service object and sees
    // the renders of both calls below. It rewrites the file while the first call still has a
    // second fill to render.
    Quillary::setRenderObserver([&](const std::string& name, const Quillary::TemplateValues&, const std::string&) {
        if (name == "fill") folder.write("fill.swift3", "changed\n");
    });
    auto first = names(generate(style, options()));
    auto second = generateText(style, options());
    // The observer captures the fixture by reference, so it has to be removed before this test
    // ends; otherwise a later render would call into a destroyed object.
    Quillary::setRenderObserver(nullptr);
    EXPECT_EQ(first, (std::vector<std::string>{"context", "path", "// Fills\n", "fill", "fill"}));
    EXPECT_NE(second.find("// Fills\nchanged\nchanged\n"), std::string::npos);
}
