// The controls of README's trial that the run reaches only as a person uses them: typing on the
// projects page opens its search with what was typed, the inspector's "HEX" turns its colour texts
// into hex, the language button's menu changes the code notation, and the toolbar button's arrow
// menu imports the open design's assets. Read back from the pictures by tesseract.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Process.h"
#include "testing/session/tests/RunProgram.h"

using runtest::RunProgram;
using runtest::waitFor;

namespace {

// tesseract's reading of a region (ImageMagick geometry) of a picture, its text darker than
// `threshold` alone, enlarged; `layout` is tesseract's page segmentation (11: scattered labels,
// 7: one line).
std::string readRegion(const std::string& png, const std::string& region, const std::string& threshold = "50%",
                       const std::string& layout = "11") {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const std::string crop = png + ".controls.png";
    auto cut = plat::runProcess("/usr/bin/convert", {png, "-crop", region, "+repage", "-colorspace", "gray",
                                                     "-threshold", threshold, "-resize", "300%", crop});
    if (!cut || cut->exitStatus != 0) return "(convert failed)";
    auto read = plat::runProcess("/usr/bin/tesseract", {crop, "-", "--psm", layout});
    return read && read->exitStatus == 0 ? read->output : "(tesseract failed)";
}

}  // namespace

TEST(TrialControls, TypingOpensTheSearchHexTurnsTheColoursTheLanguageMenuAndTheArrowMenusImport) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    RunProgram run({"--home", home}, scratch.path() + "/out.txt");
    ASSERT_TRUE(run.started());
    int button = 0, main = 0;
    // The toolbar button's picture comes once the application has started, which takes long on a
    // loaded machine.
    ASSERT_NE(button = run.toolbarButton(windows, 120), 0) << run.output();
    run.send("click " + std::to_string(button) + " 16 19\n");
    ASSERT_TRUE(waitFor([&] { return (main = run.pictureOfSize(windows, "900x600")) != 0; }, 20)) << run.output();
    for (const char* line : {"type demo@orvelt.local\n", "key tab\n", "type orvelt\n", "key return\n"}) run.send(line);
    const std::string picture = run.picturePath(windows, main), w = std::to_string(main);
    std::string seen;
    auto shows = [&](const std::string& region, const std::string& text) {
        return waitFor([&] { return (seen = readRegion(picture, region)).find(text) != std::string::npos; }, 30);
    };
    ASSERT_TRUE(shows("900x560+0+40", "Demo project")) << seen;

    // Typed on the projects page, "demo" opens the search with it, which finds the project.
    run.send("type demo\n");
    EXPECT_TRUE(shows("900x30+0+40", "demo")) << seen;
    EXPECT_TRUE(shows("900x560+0+70", "Demo project")) << seen;

    // The project (its card below the search bar), the design, the text layer.
    run.send("click " + w + " 120 150\n");
    ASSERT_TRUE(shows("900x560+0+40", "Fixture")) << seen;
    run.send("click " + w + " 90 115\n");
    ASSERT_TRUE(shows("450x250+450+90", "No Selection")) << seen;
    // Its View section folded ("Hide"), the text panel's colour shows under its size.
    run.send("click " + w + " 300 235\n");
    ASSERT_TRUE(shows("450x250+450+90", "Welcome")) << seen;
    run.send("click " + w + " 867 111\n");
    ASSERT_TRUE(shows("450x250+450+90", "rgba(34, 34, 34")) << seen;
    // "HEX", the right half of the notation switch above the inspector. The sections are shown
    // anew in the notation, the View section open again (its Type button names the text's type):
    // folded once more, the colour shows whole.
    run.send("click " + w + " 548 52\n");
    if (shows("450x250+450+90", "IBUILabel")) run.send("click " + w + " 867 111\n");
    EXPECT_TRUE(shows("450x250+450+90", "#222222")) << seen;
    EXPECT_EQ(seen.find("rgba("), std::string::npos) << seen;

    // The language button's menu, shown by a click, changes the notation of the code.
    std::size_t from = run.output().size();
    run.send("click " + w + " 493 81\n");
    EXPECT_TRUE(run.printed("Menu shown: [\u2713 Swift] [Obj-C]", 10, from)) << run.output();
    run.send("choose Obj-C\n");
    EXPECT_TRUE(run.printed("Chose \"Obj-C\"", 10, from)) << run.output();
    // The button's own title, in the inspector buttons' grey, inside its outline.
    EXPECT_TRUE(waitFor([&] { return (seen = readRegion(picture, "60x18+459+73", "70%", "7")).find("Obj") != std::string::npos; }, 30))
        << seen;

    // With the design open, the arrow menu's "Import Assets" opens the asset import window.
    from = run.output().size();
    run.send("menu arrow\n");
    EXPECT_TRUE(run.printed("Menu arrow: [Import Assets] [Import Fonts] | [About Orvelt Plugin] | [Quit Orvelt Plugin]",
                            10, from))
        << run.output();
    run.send("choose Import Assets\n");
    EXPECT_TRUE(run.printed("-Merge assets.png", 20, from)) << run.output();
    EXPECT_NE(run.pictureOfSize(windows, "640x582"), 0) << run.output();
    EXPECT_TRUE(run.end()) << run.output();
}
