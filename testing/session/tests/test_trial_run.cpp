// The trial of README's "Trying it out" as a person makes it: scripts/run lays the demo project in
// its HOME and the simulated Xcode shows its XIB in Interface Builder beside the Simulator, both
// drawn into desktop.png (read back by tesseract); standard input shows and chooses the menus,
// chooses views in Interface Builder and brings the applications to the front; the project's
// script, run again in the same HOME, keeps what the user changed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "foundation/Files.h"
#include "testing/session/tests/RunProgram.h"

using runtest::RunProgram;
using runtest::waitFor;

namespace {

// tesseract's reading of a region of a PNG: the black text alone (the grey outlines of the views
// thresholded away), enlarged for its sake.
// With `onRed`, the white text of the red labels (the canvas's distances) alone: the text inside
// the red areas (their holes filled) kept, made dark on light.
std::string readText(const std::string& png, const std::string& region, bool onRed = false) {
    // tesseract's threads spin for long on a busy machine; one reads a small crop as fast.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const std::string crop = png + ".crop.png";
    std::vector<std::string> args{png, "-crop", region, "+repage"};
    if (onRed)
        args.insert(args.end(), {"(", "+clone", "-fx", "(r-g>0.3)?1:0", "-morphology", "Close", "Disk:4", ")", "-compose",
                                 "multiply", "-composite", "-colorspace", "gray", "-threshold", "80%", "-negate"});
    else
        args.insert(args.end(), {"-colorspace", "gray", "-threshold", "50%"});
    args.insert(args.end(), {"-resize", onRed ? "400%" : "300%", crop});
    auto cut = plat::runProcess("/usr/bin/convert", args);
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

// The share of a region's pixels (ImageMagick geometry) within 12% of a colour ("#rrggbb").
constexpr const char* kRed = "#ff0000";
constexpr const char* kSeaGreen = "#2e8b57";
double colourShare(const std::string& png, const std::string& region, const std::string& colour) {
    auto r = plat::runProcess("/usr/bin/convert", {png, "-crop", region, "+repage", "-fuzz", "12%", "-fill", "black",
                                                   "+opaque", colour, "-fill", "white", "-opaque", colour, "-format",
                                                   "%[fx:mean]", "info:"});
    double share = 0;
    return r && r->exitStatus == 0 && (std::istringstream(r->output) >> share) ? share : 0;
}

// Clicks the row named `name` of window `number`'s outline, where the run's "rows" shows it: `x`
// points from the row's left (its middle when negative); false when it shows none within 20 s.
bool clickRow(RunProgram& run, int number, const std::string& name, double x = -1) {
    const std::string quoted = "\"" + name + "\" ";
    std::string line;
    if (!waitFor([&] {
            const std::size_t from = run.output().size();
            run.send("rows " + std::to_string(number) + "\n");
            if (!run.printed("Rows in window", 2, from) && !run.printed("No rows", 0.1, from)) return false;
            const std::string out = run.output();
            const std::size_t at = out.find(quoted, from);
            if (at == std::string::npos) return false;
            line = out.substr(at + quoted.size(), out.find_first_of(";\n", at) - at - quoted.size());
            return true;
        }, 20))
        return false;
    double left = 0, top = 0, w = 0, h = 0;
    if (!(std::istringstream(line) >> left >> top >> w >> h)) return false;
    return run.send("click " + std::to_string(number) + " " + std::to_string(std::lround(left + (x < 0 ? w / 2 : x))) +
                    " " + std::to_string(std::lround(top + h / 2)) + "\n");
}

// Clicks the middle of the `index`-th control (top to bottom) titled `title` in window `number`,
// where the run's "find" reports it; false when it shows none.
bool clickOn(RunProgram& run, int number, const std::string& title, std::size_t index = 0) {
    const std::size_t from = run.output().size();
    const std::string found = "Found \"" + title + "\" in window " + std::to_string(number) + " at";
    run.send("find " + std::to_string(number) + " " + title + "\n");
    if (!waitFor([&] {
            auto out = run.output();
            auto at = out.find(found, from);
            return at != std::string::npos && out.find('\n', at) != std::string::npos;
        }, 10))
        return false;
    const std::string out = run.output();
    const std::size_t at = out.find(found, from) + found.size();
    std::istringstream spots(out.substr(at, out.find('\n', at) - at));
    std::string spot;
    for (std::size_t i = 0; std::getline(spots, spot, ';'); ++i) {
        double x = 0, y = 0, w = 0, h = 0;
        if (i != index || !(std::istringstream(spot) >> x >> y >> w >> h)) continue;
        return run.send("click " + std::to_string(number) + " " + std::to_string(std::lround(x + w / 2)) + " " +
                        std::to_string(std::lround(y + h / 2)) + "\n");
    }
    return false;
}

// The run started, signed in and on the demo design's page: the main window's picture number; 0
// when a step did not show.
int openDemoDesign(RunProgram& run, const std::string& windows, std::string& seen) {
    if (!run.started() || !run.printed("Accessibility permission granted", 120)) return 0;
    int button = 0, main = 0;
    if ((button = run.toolbarButton(windows, 90)) == 0) return 0;
    run.send("click " + std::to_string(button) + " 16 19\n");
    if (!waitFor([&] { return (main = run.pictureOfSize(windows, "900x600")) != 0; }, 90)) return 0;
    for (const char* line : {"type demo@orvelt.local\n", "key tab\n", "type orvelt\n", "key return\n"}) run.send(line);
    const std::string picture = run.picturePath(windows, main), w = std::to_string(main);
    auto shows = [&](const std::string& text) {
        return waitFor([&] { return (seen = readText(picture, "900x560+0+40")).find(text) != std::string::npos; }, 90);
    };
    if (!shows("Demo project")) return 0;
    run.send("click " + w + " 120 110\n");
    if (!shows("Fixture")) return 0;
    run.send("click " + w + " 90 115\n");
    return shows("No Selection") ? main : 0;
}

}  // namespace

TEST(TrialRun, TheDemoProjectInXcodeAndTheSimulatorTheMenusAndInterfaceBuildersViews) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string project = home + "/Demo";
    {
        RunProgram run({"--home", home}, scratch.path() + "/out.txt");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.printed("Accessibility permission granted", 120)) << run.output();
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
        // The arrow's menu still shows: a first click closes it (and presses nothing), a second
        // presses the button.
        ASSERT_TRUE(run.send("click " + std::to_string(button) + " 16 19\n"));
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
        // The Simulator overlay's button, made before the user signed in: its parameters window's
        // design chooser lists the user's projects.
        const int overlayButton = run.pictureOfSize(windows, "40x30");
        ASSERT_NE(overlayButton, 0) << run.output();
        from = run.output().size();
        // The account menu still shows: Escape closes it, so that the click presses the button.
        ASSERT_TRUE(run.send("key escape\n"));
        ASSERT_TRUE(run.send("click " + std::to_string(overlayButton) + " 20 15\n"));
        ASSERT_TRUE(run.printed("-Simulator Overlay.png", 20, from)) << run.output();
        const int parameters = run.pictureOfSize(windows, "300x500");
        ASSERT_NE(parameters, 0) << run.output();
        EXPECT_TRUE(waitFor([&] {
            std::size_t at = run.output().size();
            run.send("rows " + std::to_string(parameters) + "\n");
            return run.printed("\"Demo project\"", 1, at);
        }, 20)) << run.output();
        // Its triangle opens the project; a click on the design's row lays it over the Simulator's
        // screen: the design's red square and sea-green "Badge" are drawn there.
        const std::string screen = "375x667+1020+112";
        EXPECT_LT(colourShare(desktop, screen, kRed), 0.001);
        ASSERT_TRUE(clickRow(run, parameters, "Demo project", 9)) << run.output();
        ASSERT_TRUE(clickRow(run, parameters, "Fixture")) << run.output();
        double red = 0, green = 0;
        EXPECT_TRUE(waitFor([&] {
            red = colourShare(desktop, screen, kRed);
            green = colourShare(desktop, screen, kSeaGreen);
            return red > 0.005 && green > 0.001;
        }, 30)) << red << " " << green << "\n" << run.output();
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

    // A later run in the same HOME (scripts/run lays the project with the same script) reuses the
    // project: it never writes over the user's change and lays a missing file again.
    const std::string xib = project + "/Demo/Main.xib";
    std::string changed = plat::fs::readText(xib).value_or("");
    ASSERT_NE(changed.find("userLabel=\"Card\""), std::string::npos);
    changed.replace(changed.find("userLabel=\"Card\""), 16, "userLabel=\"Mine\"");
    ASSERT_TRUE(plat::fs::writeAtomically(xib, changed, 0644));
    const std::string storyboard = plat::fs::readText(project + "/Demo/Main.storyboard").value_or("");
    plat::fs::removeItem(project + "/Demo/Main.storyboard");
    auto again = plat::runProcess("/usr/bin/python3", {orvtest::sourceDir() + "/testing/session/make_demo_project.py", project});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exitStatus, 0) << again->errorOutput;
    EXPECT_EQ(plat::fs::readText(xib).value_or(""), changed);
    EXPECT_EQ(plat::fs::readText(project + "/Demo/Main.storyboard").value_or(""), storyboard);
}

// README's trial from the design on: the layers outline, a square chosen with the distances to its
// neighbours, the pointer over the other square for the distance between the two, the text layer
// with its text panel, and the design's two squares imported into the demo project's catalog (read
// back from disk by python3 and ImageMagick).
TEST(TrialRun, TheDesignItsLayersDistancesTextPanelAndItsAssetsInTheDemoCatalog) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string catalog = home + "/Demo/Demo/Assets.xcassets";
    RunProgram run({"--home", home}, scratch.path() + "/out.txt");
    std::string seen;
    // The projects page, then the project's designs, then the design.
    const int main = openDemoDesign(run, windows, seen);
    ASSERT_NE(main, 0) << seen << run.output();
    const std::string picture = run.picturePath(windows, main);
    const std::string w = std::to_string(main);
    auto shows = [&](const std::string& region, const std::string& text, double seconds, std::string& seen,
                     bool onRed = false) {
        return waitFor([&] { return (seen = readText(picture, region, onRed)).find(text) != std::string::npos; },
                       seconds);
    };

    // The layers outline lists the design's assets.
    EXPECT_TRUE(shows("200x100+0+40", "blue", 10, seen) && seen.find("red") != std::string::npos) << seen;
    // The red square chosen: its sections, and its distances to the design's edges (20pt above,
    // 120pt to the right).
    ASSERT_TRUE(run.send("click " + w + " 262 142\n"));
    EXPECT_TRUE(shows("450x240+450+90", "60pt", 10, seen) && seen.find("red") != std::string::npos) << seen;
    EXPECT_TRUE(shows("250x120+200+80", "120pt", 10, seen, true) && seen.find("20pt") != std::string::npos) << seen;
    // The pointer over the blue square: the 40 points between the two.
    ASSERT_TRUE(run.send("move " + w + " 387 142\n"));
    EXPECT_TRUE(shows("250x120+200+80", "40pt", 10, seen, true)) << seen;
    // The text layer: its text panel shows the run's size and colour.
    ASSERT_TRUE(run.send("click " + w + " 300 235\n"));
    EXPECT_TRUE(shows("450x250+450+90", "24pt", 10, seen) && seen.find("Welcome") != std::string::npos) << seen;

    // The library's import button opens "Merge assets" on the demo project's catalog, every row
    // ticked; Import writes both squares as image sets.
    std::size_t from = run.output().size();
    ASSERT_TRUE(run.send("click " + w + " 470 392\n"));
    ASSERT_TRUE(run.printed("-Merge assets.png", 20, from)) << run.output();
    const int assets = run.pictureOfSize(windows, "640x582");
    ASSERT_NE(assets, 0) << run.output();
    EXPECT_NE(readText(run.picturePath(windows, assets), "640x40+0+22").find("Demo - Assets.xcassets"), std::string::npos);
    ASSERT_TRUE(clickOn(run, assets, "Import"));
    EXPECT_TRUE(run.printed("Alert \"Import assets\": Done!", 20, from)) << run.output();
    for (const char* name : {"red", "blue"}) {
        SCOPED_TRACE(name);
        const std::string set = catalog + "/" + name + ".imageset";
        auto listed = plat::runProcess(
            "/usr/bin/python3",
            {"-c", "import json,sys;i=json.load(open(sys.argv[1]))['images'][0];print(i['filename'],i['scale'],i['idiom'])",
             set + "/Contents.json"});
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->output, std::string(name) + ".png 1x universal\n");
        EXPECT_EQ(runtest::identify(set + "/" + name + ".png"), "60x60");
    }
    EXPECT_TRUE(plat::fs::exists(catalog + "/Logo.imageset/Logo.png")) << "the project's own set stays";

    // The Fonts tab's import button: "Merge fonts" with the brand book's DejaVu Sans, downloaded
    // from the service, the project's group "Demo" and its target ticked; Import copies the file
    // into the group's folder, makes it a resource of the target (read by the npm xcode package)
    // and lists it in the Info.plist's fonts (python3's plistlib).
    from = run.output().size();
    ASSERT_TRUE(run.send("click " + w + " 550 353\n"));
    ASSERT_TRUE(run.send("click " + w + " 470 392\n"));
    ASSERT_TRUE(run.printed("-Merge fonts.png", 20, from)) << run.output();
    const int fonts = run.pictureOfSize(windows, "640x442");
    ASSERT_NE(fonts, 0) << run.output();
    // The list shows once the brand book's fonts are downloaded; until then a panel covers it.
    const std::string fontsPicture = run.picturePath(windows, fonts);
    EXPECT_TRUE(waitFor([&] { return (seen = readText(fontsPicture, "360x60+20+40")).find("DejaVu Sans") != std::string::npos; },
                        20))
        << seen;
    ASSERT_TRUE(clickOn(run, fonts, "Import"));
    EXPECT_TRUE(run.printed("Alert \"Import fonts\": Done!", 20, from)) << run.output();
    const std::string project = home + "/Demo";
    EXPECT_EQ(plat::fs::readText(project + "/Demo/DejaVuSans.ttf"),
              plat::fs::readText("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    auto listed = plat::runProcess(
        "/usr/bin/python3",
        {"-c",
         "import json,plistlib,subprocess,sys;"
         "print(plistlib.load(open(sys.argv[1]+'/Demo/Info.plist','rb'))['UIAppFonts']);"
         "d=json.loads(subprocess.run(['node',sys.argv[2],'dump',sys.argv[1]+'/Demo.xcodeproj/project.pbxproj'],"
         "capture_output=True,check=True).stdout);"
         "print([d['objects'][r]['path'] for p,r in d['targets']['Demo'] if p=='PBXResourcesBuildPhase'])",
         project, orvtest::sourceDir() + "/testing/xcode-peer/peer.js"});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->output,
              "['DejaVuSans.ttf']\n['\"Assets.xcassets\"', '\"Main.xib\"', '\"Main.storyboard\"', 'DejaVuSans.ttf']\n")
        << listed->errorOutput;
    EXPECT_TRUE(run.end()) << run.output();
}

// README's trial in Interface Builder: a panel's Apply without a view chosen there says "Please
// select views"; with "Card" chosen (`select`), the red square's position and size and the shape's
// fill, applied as background colour through the popover, reach the XIB once Xcode saves it (read
// back by xmllint).
TEST(TrialRun, InspectorValuesAppliedToTheViewChosenInInterfaceBuilderReachTheXib) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string xib = home + "/Demo/Demo/Main.xib";
    RunProgram run({"--home", home}, scratch.path() + "/out.txt");
    std::string seen;
    const int main = openDemoDesign(run, windows, seen);
    ASSERT_NE(main, 0) << seen << run.output();
    const std::string picture = run.picturePath(windows, main), w = std::to_string(main);
    const std::string card = "//*[@id='Crd-dm-003']";

    // The red square; its size's Apply with no view chosen in Interface Builder.
    ASSERT_TRUE(run.send("click " + w + " 262 142\n"));
    ASSERT_TRUE(waitFor([&] { return (seen = readText(picture, "450x240+450+90")).find("60pt") != std::string::npos; }, 10))
        << seen;
    const std::size_t pressed = run.output().size();
    ASSERT_TRUE(clickOn(run, main, "Apply", 2));
    // Shown for a second on the button's row, and said by the run.
    EXPECT_TRUE(run.printed("Window " + w + " shows \"Please select views\" for a moment", 30, pressed)) << run.output();
    EXPECT_EQ(xmlValue(xib, card + "/rect/@width"), "327");

    // Applied while a batch runs, a press does nothing: pressed again until Xcode's saved XIB
    // holds the value (an extra press finds it applied).
    auto applyUntil = [&](int window, const std::string& title, std::size_t index, const std::string& xpath,
                          const std::string& value) {
        for (int attempt = 0; attempt < 15; ++attempt) {
            clickOn(run, window, title, index);
            if (waitFor([&] {
                    run.send("save\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return xmlValue(xib, xpath) == value;
                }, 3))
                return true;
        }
        return false;
    };
    std::size_t from = run.output().size();
    ASSERT_TRUE(run.send("select Card\n"));
    ASSERT_TRUE(run.printed("Selected \"Card\" (Crd-dm-003) in Interface Builder", 10, from)) << run.output();
    // The View section's buttons, top to bottom: the type's Apply, the position's, the size's.
    EXPECT_TRUE(applyUntil(main, "Apply", 1, card + "/rect/@x", "20.0")) << run.output();
    EXPECT_EQ(xmlValue(xib, card + "/rect/@y"), "20.0");
    EXPECT_TRUE(applyUntil(main, "Apply", 2, card + "/rect/@height", "60.0")) << run.output();
    EXPECT_EQ(xmlValue(xib, card + "/rect/@width"), "60.0");
    EXPECT_TRUE(run.printed("Saved Main.xib in Xcode", 1, from));

    // The shape "Badge": with the View section hidden its Fills section shows its sea green; the
    // fill's Apply opens the popover, whose background colour goes to "Card".
    ASSERT_TRUE(run.send("click " + w + " 300 290\n"));
    ASSERT_TRUE(waitFor([&] { return (seen = readText(picture, "450x240+450+90")).find("Badge") != std::string::npos; }, 10))
        << seen;
    ASSERT_TRUE(clickOn(run, main, "Hide"));
    EXPECT_TRUE(waitFor([&] { return (seen = readText(picture, "450x240+450+90")).find("Sea green") != std::string::npos; }, 10))
        << seen;
    // Below the Corners section's Apply, the fill's.
    ASSERT_TRUE(clickOn(run, main, "Apply", 1));
    int popover = 0;
    ASSERT_TRUE(waitFor([&] { return (popover = run.pictureOfSize(windows, "200x76")) > main; }, 10)) << run.output();
    EXPECT_TRUE(applyUntil(popover, "Apply as background color", 0,
                           card + "/color[@key='backgroundColor']/@customColorSpace", "sRGB"))
        << run.output();
    auto colour = plat::runProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys,xml.etree.ElementTree as E;c=E.parse(sys.argv[1]).find(\".//*[@id='Crd-dm-003']/color\");"
         "print(round(float(c.get('red'))*255),round(float(c.get('green'))*255),round(float(c.get('blue'))*255))",
         xib});
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->output, "46 139 87\n");
    EXPECT_TRUE(run.end()) << run.output();
}

// On Xcode 8.2.1 an Apply edits the XIB's file: Interface Builder saves and closes it, the file is
// written, reopened and the view chosen before is chosen again. A second Apply, with no `select`
// in between, finds that view and writes the XIB too.
TEST(TrialRun, OnXcode821TheSecondApplyFindsTheViewTheFirstLeftChosen) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string xib = home + "/Demo/Demo/Main.xib";
    RunProgram run({"--home", home, "--xcode", "8.2.1"}, scratch.path() + "/out.txt");
    std::string seen;
    const int main = openDemoDesign(run, windows, seen);
    ASSERT_NE(main, 0) << seen << run.output();
    const std::string picture = run.picturePath(windows, main), w = std::to_string(main);
    const std::string card = "//*[@id='Crd-dm-003']";
    ASSERT_TRUE(run.send("click " + w + " 262 142\n"));
    ASSERT_TRUE(waitFor([&] { return (seen = readText(picture, "450x240+450+90")).find("60pt") != std::string::npos; }, 10))
        << seen;
    const std::size_t from = run.output().size();
    ASSERT_TRUE(run.send("select Card\n"));
    ASSERT_TRUE(run.printed("Selected \"Card\" (Crd-dm-003) in Interface Builder", 10, from)) << run.output();
    // Pressed again while the batch before still runs (a press then does nothing); no `save`:
    // the route writes the file itself.
    auto applyUntil = [&](std::size_t index, const std::string& xpath, const std::string& value) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            clickOn(run, main, "Apply", index);
            if (waitFor([&] { return xmlValue(xib, xpath) == value; }, 3)) return true;
        }
        return false;
    };
    // The View section's position Apply, then its size Apply.
    ASSERT_TRUE(applyUntil(1, card + "/rect/@x", "20.0")) << run.output();
    EXPECT_TRUE(applyUntil(2, card + "/rect/@height", "60.0")) << run.output();
    EXPECT_EQ(xmlValue(xib, card + "/rect/@width"), "60.0");
    EXPECT_EQ(xmlValue(xib, card + "/rect/@y"), "20.0");
    EXPECT_TRUE(run.end()) << run.output();
}

// README's trial with Xcode made slow by the run's command (each accessibility request answered
// after 2 s): the size's Apply on "Card" keeps the run answering the next command within 8 s, and
// ends either as with a quick Xcode (the XIB holds the size once Xcode saves it) or with the
// apply's failure shown and the XIB as it was. The run names the click that held its main thread.
TEST(TrialRun, WithXcodeSlowTheApplyKeepsTheRunAnswering) {
    orvtest::TempHome scratch;
    const std::string home = scratch.path() + "/home", windows = home + "/windows";
    const std::string xib = home + "/Demo/Demo/Main.xib";
    RunProgram run({"--home", home}, scratch.path() + "/out.txt");
    std::string seen;
    const int main = openDemoDesign(run, windows, seen);
    ASSERT_NE(main, 0) << seen << run.output();
    const std::string picture = run.picturePath(windows, main), w = std::to_string(main);
    const std::string card = "//*[@id='Crd-dm-003']";
    ASSERT_TRUE(run.send("click " + w + " 262 142\n"));
    ASSERT_TRUE(waitFor([&] { return (seen = readText(picture, "450x240+450+90")).find("60pt") != std::string::npos; }, 10))
        << seen;
    std::size_t from = run.output().size();
    ASSERT_TRUE(run.send("select Card\n"));
    ASSERT_TRUE(run.printed("Selected \"Card\" (Crd-dm-003) in Interface Builder", 10, from)) << run.output();
    ASSERT_TRUE(run.send("slow xcode 2\n"));
    ASSERT_TRUE(run.printed("Xcode answers each request after 2 s", 10, from)) << run.output();

    from = run.output().size();
    ASSERT_TRUE(clickOn(run, main, "Apply", 2));
    const auto clicked = std::chrono::steady_clock::now();
    const std::size_t afterClick = run.output().size();
    run.send("find " + w + " Apply\n");
    const bool answered = run.printed("Found \"Apply\" in window " + w, 8, afterClick);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    ASSERT_TRUE(answered) << run.output();
    EXPECT_LE(took, 8.0);
    run.send("wake xcode\n");
    ASSERT_TRUE(run.printed("Xcode answers at once", 10, from)) << run.output();
    // The apply ends either way: its refusal said by the run (its bubble shows for a second and
    // names Xcode, which did not answer in time, not an empty selection), or the size in the XIB
    // once Xcode saves it.
    const std::string failure = "Window " + w + " shows \"Xcode did not answer: nothing applied\" for a moment";
    bool failed = false;
    EXPECT_TRUE(waitFor([&] {
        if ((failed = run.output().find(failure, from) != std::string::npos)) return true;
        run.send("save\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return xmlValue(xib, card + "/rect/@height") == "60.0";
    }, 60)) << run.output();
    EXPECT_EQ(xmlValue(xib, card + "/rect/@width"), failed ? "327" : "60.0") << (failed ? "untouched" : "applied");
    EXPECT_EQ(run.output().find("shows \"Please select views\"", from), std::string::npos) << run.output().substr(from);
    // The apply held the run's main thread more than 2 s (it asked Xcode, each request 2 s): the
    // run said so, naming the click.
    const std::string out = run.output();
    bool named = false;
    for (auto at = out.find("The main thread was blocked", from); at != std::string::npos && !named;
         at = out.find("The main thread was blocked", at + 1))
        named = out.substr(at, out.find('\n', at) - at).find(" during \"click " + w + " ") != std::string::npos;
    EXPECT_TRUE(named) << out.substr(from);
    EXPECT_TRUE(run.end()) << run.output();
}
