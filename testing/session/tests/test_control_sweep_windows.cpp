// The controls' sweep over the windows beside the main window: those README's trial opens (the
// versions and fill popovers, the import windows, which hold the application while open, and the
// Simulator overlay's parameters), and the badge's Export and drawing code windows and About
// (ControlSweep.h says what each control must do).
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

namespace {

std::set<const plat::Window*> shownWindows() {
    std::set<const plat::Window*> shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible()) shown.insert(window.get());
    return shown;
}

// The window the commands show (the newest shown that was not shown before), or none.
plat::WindowPtr shownBy(Sweep& s, const std::vector<std::string>& lines) {
    const auto before = shownWindows();
    for (const auto& line : lines) s.run(line);
    plat::WindowPtr shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible() && !before.count(window.get())) shown = window;
    return shown;
}

// The design page, then README's clicks in the main window (x, y from its picture's top left).
plat::WindowPtr fromDesignPage(std::unique_ptr<Sweep>& s, const std::vector<std::pair<int, int>>& clicks) {
    auto window = reachPage(s, 3);
    if (!window) return nullptr;
    const std::string w = std::to_string(s->number(window));
    std::vector<std::string> lines;
    for (const auto& [x, y] : clicks) lines.push_back("click " + w + " " + std::to_string(x) + " " + std::to_string(y));
    auto shown = shownBy(*s, lines);
    if (!shown) ADD_FAILURE() << "no window shows; the run printed:\n" << s->printed();
    return shown;
}

}  // namespace

// The toolbar's versions button: the popover of the design's versions, a list whose rows' check
// boxes and buttons are swept.
TEST(ControlSweep, TheVersionsPopover) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "versions popover", [&] {
        auto popover = fromDesignPage(s, {{665, 20}});
        if (s) s->intoLists = true;
        return popover;
    });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The badge chosen on the canvas, its View section folded: the Fills section's Apply shows the
// popover of what the colour can be applied as.
TEST(ControlSweep, TheFillPopover) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "fill popover", [&] { return fromDesignPage(s, {{300, 290}, {867, 111}, {863, 254}}); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The library's import button, in the Assets tab: "Merge assets", on the demo project's catalog.
TEST(ControlSweep, TheAssetImportWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweepModal(s, "Merge assets", [&] { return reachPage(s, 3, true); },
                               [&](Sweep& sweep, const plat::WindowPtr& main) {
                                   sweep.run("click " + std::to_string(sweep.number(main)) + " 470 392");
                               });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The Fonts tab's import button: "Merge fonts", on the demo project's group and target.
TEST(ControlSweep, TheFontImportWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweepModal(s, "Merge fonts", [&] { return reachPage(s, 3, true); },
                               [&](Sweep& sweep, const plat::WindowPtr& main) {
                                   const std::string w = std::to_string(sweep.number(main));
                                   sweep.run("click " + w + " 550 353");
                                   sweep.run("click " + w + " 470 392");
                               });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The Simulator overlay's button: its parameters window (the design chooser, the blending, scale
// and alignment pop-ups, the sliders).
TEST(ControlSweep, TheSimulatorOverlaysParameters) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        if (!reachPage(s, 1, true)) return nullptr;
        // It shows once the Simulator's window is found.
        plat::WindowPtr button;
        s->waitUntil([&] {
            for (const auto& window : plat::Application::shared().orderedWindows())
                if (window->isVisible() && window->title().rfind("Orvelt Simulator Overlay", 0) == 0) button = window;
            return button != nullptr;
        }, 20);
        if (!button) {
            std::string titles;
            for (const auto& window : plat::Application::shared().orderedWindows())
                titles += "\"" + window->title() + "\" " + (window->isVisible() ? "shown" : "hidden") + "; ";
            ADD_FAILURE() << "no overlay button among " << titles << "\n" << s->printed();
            return nullptr;
        }
        s->run("click " + std::to_string(s->number(button)) + " 20 15");
        // Beside the design's overlay (a window of its own that takes no clicks).
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible() && window->title() == "Simulator Overlay") return window;
        ADD_FAILURE() << "no parameters window; the run printed:\n" << s->printed();
        return nullptr;
    };
    auto findings = sweep(s, "overlay parameters", reach);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

namespace {

// The badge (a vector shape) chosen on the canvas, then the button of that title in the main
// window: the window it opens, swept inside its modal run.
std::vector<Finding> sweepBadgeWindow(const std::string& name, const std::string& button, bool withProject) {
    std::unique_ptr<Sweep> s;
    return sweepModal(s, name, [&] { return reachPage(s, 3, withProject); },
                      [&](Sweep& sweep, const plat::WindowPtr& main) {
                          sweep.run("click " + std::to_string(sweep.number(main)) + " 300 290");
                          clickTitled(sweep, main, button);
                      });
}

}  // namespace

// "Export" opens the layer export window.
TEST(ControlSweep, TheExportWindow) {
    auto findings = sweepBadgeWindow("Export", "Export", false);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The badge's size panel: "Code" opens the window of its drawing code (with its language pop-up).
TEST(ControlSweep, TheShapeCodeWindow) {
    auto findings = sweepBadgeWindow("shape code", "Code", true);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The toolbar button's arrow menu: "About Orvelt Plugin".
TEST(ControlSweep, TheAboutWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "About", [&]() -> plat::WindowPtr {
        if (!reachPage(s, 1)) return nullptr;
        auto before = shownWindows();
        s->run("menu arrow");
        s->run("choose About Orvelt Plugin");
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible() && !before.count(window.get())) return window;
        ADD_FAILURE() << "no About window; the run printed:\n" << s->printed();
        return nullptr;
    });
    EXPECT_TRUE(findings.empty()) << report(findings);
}
