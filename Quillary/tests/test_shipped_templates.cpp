// The templates that ship with the library: every piece renders in every language, and the
// reference Mustache engine (npm mustache) renders the same templates with the same values alike.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <set>

#include "QuillaryTest.h"
#include "Templates.h"
#include "testing/TestSupport.h"

using namespace quillary_test;
using Quillary::CodeGeneratorLang;

namespace {

// One call of the render observer, held as copies so that it can be replayed through the other
// engine once generation is over.
struct Rendering {
    std::string name;
    Quillary::TemplateValues values;
    std::string text;
};

// Builds one style with a solid, a linear and a radial paint, the same three as borders, and both
// an outer and an inner shadow, so a single generate call has to use the template of each piece.
std::shared_ptr<Style> everyPiece() {
    auto style = std::make_shared<Style>();
    auto linear = std::make_shared<Gradient>();
    linear->start = {0, 0};
    linear->end = {4, 3};
    linear->stopColors = {plat::Color::red(), plat::Color::rgb(0, 0, 1, 0.5)};
    linear->stopLocations = {0, 1};
    // Copies the linear gradient, so points and stops are the same and only the type and radius
    // differ.
    auto radial = std::make_shared<Gradient>(*linear);
    radial->type = Quillary::CodeGeneratorStyleGradientType::radial;
    radial->radius = 5;
    style->paints = {Fill::solid(plat::Color::rgb(0.2, 0.4, 0.6, 0.5)), Fill::gradient(linear), Fill::gradient(radial)};
    style->strokes = {std::make_shared<Border>(2, Fill::solid(plat::Color::calibratedWhite(0.25))),
                      std::make_shared<Border>(1.5, Fill::gradient(linear)), std::make_shared<Border>(1, Fill::gradient(radial))};
    style->drop = {std::make_shared<Shadow>(0, 2, 4, plat::Color::rgb(0, 0, 0, 0.5))};
    style->inner = {std::make_shared<Shadow>(-1, 1, 2, plat::Color::rgb(0.1, 0.2, 0.3, 0.25))};
    return style;
}

// Uses each kind of path element once: move, line, quadratic curve, cubic curve and close.
std::shared_ptr<const plat::Path> everyElement() {
    plat::Path path;
    path.moveTo({0, 0});
    path.lineTo({40, 0});
    path.quadCurveTo({50, 10}, {40, 20});
    // The sum 0.1 + 0.2 is 0.30000000000000004 as a double. The test searches the generated code
    // for those digits, which shows that coordinates are not shortened on the way.
    path.curveTo({30, 30}, {10, 30}, {0.1 + 0.2, 20});
    path.closeSubpath();
    return std::make_shared<plat::Path>(path);
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Integers and booleans keep their JSON type, so a false still closes a section in the other
// engine. Everything else goes over as the text our own renderer prints, which keeps JavaScript's
// number formatting out of the comparison.
boost::json::object peerValues(const Quillary::TemplateValues& values) {
    boost::json::object out;
    for (const auto& [key, value] : values.entries()) {
        if (auto n = std::get_if<long long>(&value)) out[key] = *n;
        else if (auto b = std::get_if<bool>(&value)) out[key] = *b;
        else out[key] = Quillary::templateValueText(value);
    }
    return out;
}

}  // namespace

TEST(ShippedTemplates, EveryPieceRendersInEveryLanguageAsTheReferenceEngineDoes) {
    const std::filesystem::path shipped = orvtest::bundleDir() + "/Contents/Frameworks/Quillary.resources";
    std::vector<Rendering> renderings;
    // The observer holds a reference to the local renderings, so it has to be removed before this
    // test returns.
    Quillary::setRenderObserver([&](const std::string& name, const Quillary::TemplateValues& values, const std::string& text) {
        renderings.push_back({name, values, text});
    });
    boost::json::array jobs;
    std::vector<std::string> ours;
    for (auto lang : {CodeGeneratorLang::swift3, CodeGeneratorLang::swift2, CodeGeneratorLang::objc}) {
        for (bool play : {false, true}) {
            SCOPED_TRACE(Quillary::rawValue(lang) + (play ? " play" : ""));
            // Cleared for each language and play setting, because the name count and
            // renderings.back() below concern one generate call. The lists jobs and ours keep
            // growing over all six rounds.
            renderings.clear();
            std::string code = Quillary::CodeGeneratorServiceImp(shipped).generate(
                Quillary::CodeGeneratorSource(everyElement(), everyPiece()), options(lang, std::make_shared<BorderOptions>(), 30, play));
            std::set<std::string> names;
            for (const auto& r : renderings) {
                EXPECT_FALSE(r.text.empty()) << r.name;
                names.insert(r.name);
                // A template's file name is the piece's name with the language's raw value as
                // extension. The job and our text are added together, so index i means the same
                // rendering in both lists.
                jobs.push_back({{"template", fileText(shipped / (r.name + "." + Quillary::rawValue(lang)))}, {"values", peerValues(r.values)}});
                ours.push_back(r.text);
            }
            // The set counts distinct templates, however often a piece was rendered. Play mode
            // adds exactly one, "play".
            EXPECT_EQ(names.size(), play ? 11u : 10u);
            if (play) {
                // The play template wraps the rest, so it is rendered last and its text is the
                // entire result.
                EXPECT_EQ(renderings.back().name, "play");
                EXPECT_EQ(code, renderings.back().text);
            }
            EXPECT_NE(code.find(lang == CodeGeneratorLang::objc ? "UIBezierPath *shape = [UIBezierPath bezierPath];\n[shape moveToPoint:"
                                                                : "let shape = UIBezierPath()\nshape.move"),
                      std::string::npos)
                << code;
            EXPECT_NE(code.find("0.30000000000000004"), std::string::npos);
        }
    }
    Quillary::setRenderObserver(nullptr);

    TempFolder folder;
    folder.write("jobs.json", boost::json::serialize(jobs));
    std::string peer = orvtest::sourceDir() + "/testing/mustache-peer/render.js";
    auto rendered = boost::json::parse(runCommand("node " + peer + " < " + (folder.path() / "jobs.json").string())).as_array();
    // Must hold before the loop, which pairs the two lists by index.
    ASSERT_EQ(rendered.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], std::string(rendered[i].as_string())) << "rendering " << i << " of " << jobs[i].as_object().at("template");
}

TEST(ShippedTemplates, BooleansPrintAndOpenSectionsLikeTheReferenceEngine) {
    // Booleans print "true"/"false" in variable tags of every kind and still decide sections,
    // also after a change of delimiters.
    TempFolder folder;
    // The tags cover escaped, triple and ampersand variables, normal and inverted sections, tags
    // alone on a line with and without spaces around them, a comment, and new delimiters.
    const std::string text = "{{flag}} {{{flag}}} {{& flag}} {{off}}\n{{#flag}}\n\nshown {{ flag }}\n  \n{{/flag}}\n\n{{^off}}\n"
                             "inverted\n  {{/off}}  \n  {{#off}}\nhidden\n{{/off}}\n\n{{! note }}\n"
                             "{{=<% %>=}}\n<%flag%> <%#off%>hidden<%/off%>\n<%#flag%>\n\n<%/flag%>\nend";
    folder.write("t.swift3", text);
    auto repository = Quillary::TemplateRepository::open(folder.path(), "swift3");
    ASSERT_TRUE(repository);
    Quillary::TemplateValues values;
    values.set("flag", true);
    values.set("off", false);
    std::string ours = Quillary::renderTemplate("t", values, *repository);
    boost::json::array jobs{{{"template", text}, {"values", peerValues(values)}}};
    folder.write("jobs.json", boost::json::serialize(jobs));
    std::string peer = orvtest::sourceDir() + "/testing/mustache-peer/render.js";
    auto rendered = boost::json::parse(runCommand("node " + peer + " < " + (folder.path() / "jobs.json").string())).as_array();
    EXPECT_EQ(ours, std::string(rendered.at(0).as_string()));
    // The literal catches the case where both engines agree on a wrong text. A section tag alone
    // on its line takes the whole line with it, so "  {{/off}}  " leaves nothing, while the line
    // of two spaces inside the section stays. The line with <%flag%> also holds a variable, so it
    // remains as "true " with its trailing space.
    EXPECT_EQ(ours, "true true true false\n\nshown true\n  \n\ninverted\n\ntrue \n\nend");
}
