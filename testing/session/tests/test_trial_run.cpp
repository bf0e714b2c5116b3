// The trial of README's "Trying it out" as a person makes it: scripts/run lays the demo project in
// its HOME and the simulated Xcode shows its XIB in Interface Builder beside the Simulator, both
// drawn into desktop.png (read back by tesseract); standard input shows and chooses the menus,
// chooses views in Interface Builder and brings the applications to the front; a second run in
// the same HOME keeps what the user changed.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "testing/session/tests/RunProgram.h"

using runtest::RunProgram;
using runtest::waitFor;

namespace {

// tesseract's reading of a region of a PNG: the black text alone (the grey outlines of the views
// thresholded away), enlarged for its sake.
std::string readText(const std::string& png, const std::string& region) {
    const std::string crop = png + ".crop.png";
    auto cut = plat::runProcess("/usr/bin/convert", {png, "-crop", region, "+repage", "-colorspace", "gray", "-threshold",
                                                     "50%", "-resize", "300%", crop});
    if (!cut || cut->exitStatus != 0) return "(convert failed)";
    auto read = plat::runProcess("/usr/bin/tesseract", {crop, "-", "--psm", "11"});
    return read && read->exitStatus == 0 ? read->output : "(tesseract failed)";
}

std::string xmlValue(const std::string& file, const std::string& xpath) {
    auto r = plat::runProcess("/usr/bin/xmllint", {"--xpath", "string(" + xpath + ")", file});
    std::string out = r && r->exitStatus == 0 ? r->output : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(TrialRun, TheDemoProjectInXcodeAndTheSimulatorTheMenusAndInterfaceBuildersViews) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string project = home + "/Demo";
    {
        RunProgram run({"--home", home}, scratch.path() + "/out.txt");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.printed("New window ", 120)) << run.output();
        EXPECT_TRUE(run.printed("Project: " + project + "/Demo.xcodeproj", 1)) << run.output();

        // The project on disk, as Xcode and the tests' own readers take it.
        for (const char* file : {"/Demo.xcodeproj/project.pbxproj", "/Demo/Assets.xcassets/Logo.imageset/Contents.json",
                                 "/Demo/Assets.xcassets/Logo.imageset/Logo.png", "/Demo/Info.plist", "/Demo/Main.xib",
                                 "/Demo/Main.storyboard"})
            EXPECT_TRUE(plat::fs::exists(project + file)) << file;
        EXPECT_EQ(xmlValue(project + "/Demo/Main.xib", "//*[@id='Crd-dm-003']/@userLabel"), "Card");
        auto plist = plat::runProcess("/usr/bin/python3", {"-c", "import plistlib,sys;print(plistlib.load(open(sys.argv[1],'rb'))['CFBundleName'])",
                                                           project + "/Demo/Info.plist"});
        ASSERT_TRUE(plist);
        EXPECT_EQ(plist->output, "Demo\n");

        // The screen: Xcode's title and Interface Builder's views, the Simulator's title, drawn.
        const std::string desktop = windows + "/desktop.png";
        std::string titles, canvas, simulator;
        EXPECT_TRUE(waitFor([&] {
            titles = readText(desktop, "1440x24+0+24");
            canvas = readText(desktop, "500x700+260+100");
            simulator = readText(desktop, "375x30+1020+88");
            return titles.find("Main.xib") != std::string::npos && canvas.find("Welcome") != std::string::npos &&
                   canvas.find("Card") != std::string::npos && simulator.find("iPhone 8") != std::string::npos;
        }, 30)) << titles << "\n" << canvas << "\n" << simulator;

        // Interface Builder's views by label or id; the chosen one is what the outline selects.
        std::size_t from = run.output().size();
        ASSERT_TRUE(run.send("select Card\n"));
        EXPECT_TRUE(run.printed("Selected \"Card\" (Crd-dm-003) in Interface Builder", 10, from)) << run.output();
        ASSERT_TRUE(run.send("select Btn-dm-005\n"));
        EXPECT_TRUE(run.printed("Selected \"Btn-dm-005\" (Btn-dm-005) in Interface Builder", 10, from));
        ASSERT_TRUE(run.send("select Nothing\n"));
        EXPECT_TRUE(run.printed("No view \"Nothing\" in Interface Builder", 10, from));
        ASSERT_TRUE(run.send("front simulator\n"));
        EXPECT_TRUE(run.printed("Simulator is in front", 10, from));
        ASSERT_TRUE(run.send("front xcode\n"));
        EXPECT_TRUE(run.printed("Xcode is in front", 10, from));

        // The toolbar arrow's menu, then the main window's account menu: shown, printed, chosen.
        ASSERT_TRUE(run.send("menu account\n"));
        EXPECT_TRUE(run.printed("No account button: open the main window first", 10, from));
        ASSERT_TRUE(run.send("menu arrow\n"));
        EXPECT_TRUE(run.printed("Menu arrow: [About Orvelt Plugin] | [Quit Orvelt Plugin]", 10, from)) << run.output();
        int button = 0;
        ASSERT_TRUE(waitFor([&] { return (button = run.pictureOfSize(windows, "45x38")) != 0; }, 10)) << run.output();
        ASSERT_TRUE(run.send("click " + std::to_string(button) + " 16 19\n"));
        int main = 0;
        ASSERT_TRUE(waitFor([&] { return (main = run.pictureOfSize(windows, "900x600")) != 0; }, 20)) << run.output();
        for (const char* line : {"type demo@orvelt.local\n", "key tab\n", "type orvelt\n", "key return\n"})
            ASSERT_TRUE(run.send(line));
        // Signed in, the account menu holds "Logout"; chosen, its confirmation takes "OK" (no
        // terminal) and the sign-in page comes back.
        EXPECT_TRUE(waitFor([&] {
            std::size_t at = run.output().size();
            run.send("menu account\n");
            return run.printed("[Logout]", 2, at);
        }, 30)) << run.output();
        from = run.output().size();
        ASSERT_TRUE(run.send("choose Logout\n"));
        EXPECT_TRUE(run.printed("Chose \"Logout\"", 10, from)) << run.output();
        EXPECT_TRUE(run.printed("Alert \"Orvelt Plugin logout\": Are you sure you want to logout? [OK] [Cancel]", 10, from))
            << run.output();
        EXPECT_TRUE(waitFor([&] {
            std::size_t at = run.output().size();
            run.send("menu account\n");
            return run.printed("Menu account:", 2, at) && run.output().find("[Logout]", at) == std::string::npos;
        }, 20)) << run.output();
        ASSERT_TRUE(run.send("choose Nothing\n"));
        EXPECT_TRUE(run.printed("No item \"Nothing\" in the menu shown", 10, from));
        EXPECT_TRUE(run.end()) << run.output();
    }

    // A second run in the same HOME reuses the project and never writes over the user's change.
    const std::string xib = project + "/Demo/Main.xib";
    std::string changed = plat::fs::readText(xib).value_or("");
    ASSERT_FALSE(changed.empty());
    changed.replace(changed.find("userLabel=\"Card\""), 16, "userLabel=\"Mine\"");
    ASSERT_TRUE(plat::fs::writeAtomically(xib, changed, 0644));
    plat::fs::removeItem(project + "/Demo/Main.storyboard");
    RunProgram again({"--home", home}, scratch.path() + "/again.txt");
    ASSERT_TRUE(again.printed("New window ", 120)) << again.output();
    EXPECT_EQ(plat::fs::readText(xib).value_or(""), changed);
    EXPECT_TRUE(plat::fs::exists(project + "/Demo/Main.storyboard")) << "a missing file is laid again";
    ASSERT_TRUE(again.send("select Mine\n"));
    EXPECT_TRUE(again.printed("Selected \"Mine\" (Crd-dm-003) in Interface Builder", 10)) << again.output();
    EXPECT_TRUE(again.end()) << again.output();
}
