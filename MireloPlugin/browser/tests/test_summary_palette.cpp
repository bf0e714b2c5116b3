// The colour import the browser adds to the project summary's class at run time.
#include <gtest/gtest.h>

#include "browser/ProjectSummaryPalette.h"
#include "foundation/Log.h"
#include "runtime/Runtime.h"

using namespace mirelo;
namespace rt = plat::runtime;

namespace {

// Takes the class name that the installer adds its methods to and answers "projectColors" with a
// single colour; other keys go to the base class.
struct Summary : plat::Object {
    std::string className() const override { return kProjectSummaryClass; }
    plat::Value valueForKey(const std::string& key) const override {
        return key == "projectColors" ? plat::Value(plat::Array{plat::Value("#ff0000")}) : plat::Object::valueForKey(key);
    }
};

// Keeps the colours it was made with and counts how often it is shown instead of opening a window.
struct Palette : BrowserColorPalette {
    plat::Value colors;
    int shown = 0;
    void showWindow() override { ++shown; }
};

TEST(SummaryPalette, EachPressOpensAPaletteAndTheSummaryKeepsTheLast) {
    std::vector<std::shared_ptr<Palette>> made;
    bool fails = false;
    // The factory keeps each palette it makes, and returns null once fails is set, to act out a
    // nib that does not load.
    installProjectSummaryPalette([&](const std::string& nib, const plat::Value& colors) -> std::shared_ptr<BrowserColorPalette> {
        EXPECT_EQ(nib, "ColorExtensionViewController");
        if (fails) return nullptr;
        auto palette = std::make_shared<Palette>();
        palette->colors = colors;
        made.push_back(palette);
        return palette;
    });
    auto summary = std::make_shared<Summary>();
    ASSERT_TRUE(rt::respondsToSelector(*summary, kActionImportColors));
    // Before the first press the getter gives nothing rather than an error.
    EXPECT_TRUE(rt::perform(*summary, kColorExtensionViewController).isNothing());

    rt::perform(*summary, kActionImportColors, plat::Value());
    rt::perform(*summary, kActionImportColors, plat::Value());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->shown, 1);
    EXPECT_EQ(made[1]->shown, 1);
    EXPECT_EQ(made[1]->colors, plat::Value(plat::Array{plat::Value("#ff0000")}));
    // Compared by identity: after two presses the summary holds the second palette, not the first.
    EXPECT_EQ(rt::perform(*summary, kColorExtensionViewController).object(), made[1]);

    plat::LogCapture log;
    fails = true;
    rt::perform(*summary, kActionImportColors, plat::Value());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("ProjectSummaryViewController ERROR: can't initialize ColorExtensionViewController"),
              std::string::npos);
    EXPECT_EQ(rt::perform(*summary, kColorExtensionViewController).object(), made[1]) << "a failure keeps the last";

    // The setter takes an object of another type, yet the getter then gives nothing.
    rt::perform(*summary, kSetColorExtensionViewController, plat::Value(plat::ObjectPtr(std::make_shared<plat::Object>())));
    EXPECT_TRUE(rt::perform(*summary, kColorExtensionViewController).isNothing()) << "only a palette is read back";
    // The factory refers to made and fails, which end with this test, so it is replaced by an
    // empty one.
    installProjectSummaryPalette({});
}

}  // namespace
