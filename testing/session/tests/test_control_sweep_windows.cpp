// The controls' sweep over the windows beside the main window: those README's trial opens (the
// versions and fill popovers, the import windows, which hold the application while open, and the
// Simulator overlay's parameters), the badge's Export window with the colour panel its well opens
// and its drawing code window, the rule's file snippet window, "Add project by link", the
// conflicts popover, a spot's chat and About (ControlSweep.h says what each control must do).
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

namespace {

const Mode kWindowsMode = sweepMode();

// The design page, then README's clicks in the main window (x, y from its picture's top left):
// the window the last of them shows.
plat::WindowPtr fromDesignPage(std::unique_ptr<Sweep>& s, const std::vector<std::pair<int, int>>& clicks,
                               bool withProject = false) {
    auto window = reachPage(s, 3, withProject, kWindowsMode);
    if (!window) return nullptr;
    const std::string w = std::to_string(s->number(window));
    std::vector<std::string> lines;
    for (const auto& [x, y] : clicks) lines.push_back("click " + w + " " + std::to_string(x) + " " + std::to_string(y));
    auto shown = shownBy(*s, lines);
    if (!shown) ADD_FAILURE() << "no window shows; the run printed:\n" << s->printed();
    return shown;
}

// The newest shown window titled `title`, if any.
plat::WindowPtr titled(const std::string& title) {
    plat::WindowPtr found;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible() && window->title() == title) found = window;
    return found;
}

}  // namespace

// The toolbar's versions button: the popover of the design's versions, a list whose rows' check
// boxes and buttons are swept.
TEST(ControlSweep, TheVersionsPopover) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "versions popover", [&] { return fromDesignPage(s, {{665, 20}}); });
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
    auto findings = sweepModal(s, "Merge assets", [&] { return reachPage(s, 3, true, kWindowsMode); },
                               [&](Sweep& sweep, const plat::WindowPtr& main) {
                                   sweep.run("click " + std::to_string(sweep.number(main)) + " 470 392");
                               });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The Fonts tab's import button: "Merge fonts", on the demo project's group and target.
TEST(ControlSweep, TheFontImportWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweepModal(s, "Merge fonts", [&] { return reachPage(s, 3, true, kWindowsMode); },
                               [&](Sweep& sweep, const plat::WindowPtr& main) {
                                   const std::string w = std::to_string(sweep.number(main));
                                   sweep.run("click " + w + " 550 353");
                                   sweep.run("click " + w + " 470 392");
                               });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The Simulator overlay's button: its parameters window (the design chooser and its rows, the
// blending, scale and alignment pop-ups with every item, the sliders).
TEST(ControlSweep, TheSimulatorOverlaysParameters) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        if (!reachPage(s, 1, true, kWindowsMode)) return nullptr;
        // It shows once the Simulator's window is found.
        plat::WindowPtr button;
        s->waitUntil([&] {
            for (const auto& window : plat::Application::shared().orderedWindows())
                if (window->isVisible() && window->title().rfind("Orvelt Simulator Overlay", 0) == 0) button = window;
            return button != nullptr;
        }, 120);
        if (!button) {
            ADD_FAILURE() << "no overlay button\n" << s->printed();
            return nullptr;
        }
        s->run("click " + std::to_string(s->number(button)) + " 20 15");
        // Beside the design's overlay (a window of its own that takes no clicks), once the
        // Simulator's window has answered where it lies.
        // With the Simulator hung its window cannot be found where it lies: the click shows
        // nothing new, and says which application did not answer.
        const bool hung = kWindowsMode.simulator == Mode::Answering::hung;
        auto said = [&] { return s->printed().find("Alert \"The Simulator did not answer\"") != std::string::npos; };
        plat::WindowPtr parameters;
        s->waitUntil([&] { return (parameters = titled("Simulator Overlay")) != nullptr || (hung && said()); }, 120);
        if (hung) {
            EXPECT_TRUE(said()) << s->printed();
            // Nothing placed after the refusal either.
            s->settle();
            EXPECT_FALSE(parameters || titled("Simulator Overlay")) << "a window placed without the Simulator's answer";
            return nullptr;
        }
        if (!parameters) {
            ADD_FAILURE() << "no parameters window; the run printed:\n" << s->printed();
            return nullptr;
        }
        // The demo design laid over the Simulator's screen, as README's trial lays it, so that the
        // parameters have a design to act on: the project's row opened, the design's row chosen.
        const std::string p = std::to_string(s->number(parameters));
        auto rowOfText = [&](const std::string& text) -> std::optional<plat::Rect> {
            std::optional<plat::Rect> found;
            parameters->contentView()->forEachDescendant([&](plat::View& v) {
                auto table = dynamic_cast<plat::TableView*>(&v);
                if (!table || found) return;
                for (long row = 0; row < table->numberOfRows(); ++row)
                    if (rowText(*table, row) == text)
                        found = inPicture(*parameters, table->convertRectTo(table->rectOfRow(row), nullptr));
            });
            return found;
        };
        s->waitUntil([&] { return rowOfText("Demo project").has_value(); }, 60);
        if (auto project = rowOfText("Demo project")) s->run("click " + p + " " + std::to_string(project->minX() + 9) + " " + std::to_string(project->midY()));
        s->waitUntil([&] { return rowOfText("Fixture").has_value(); }, 60);
        if (auto design = rowOfText("Fixture")) s->run("click " + p + " " + std::to_string(design->midX()) + " " + std::to_string(design->midY()));
        s->waitUntil([] { return false; }, 2);
        return parameters;
    };
    if (kWindowsMode.simulator == Mode::Answering::hung) {
        reach();
        return;
    }
    auto findings = sweep(s, "overlay parameters", reach);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

namespace {

// A layer chosen on the canvas (x, y in the main window's picture), then the button of that title
// in the main window: the window it opens, swept inside its modal run (`inside`: the window swept
// there, reached from it).
std::vector<Finding> sweepLayerWindow(const std::string& name, int x, int y, const std::string& button, bool withProject,
                                      const std::function<plat::WindowPtr(Sweep&, const plat::WindowPtr&)>& inside = {}) {
    std::unique_ptr<Sweep> s;
    return sweepModal(s, name, [&] { return reachPage(s, 3, withProject, kWindowsMode); },
                      [&](Sweep& sweep, const plat::WindowPtr& main) {
                          sweep.run("click " + std::to_string(sweep.number(main)) + " " + std::to_string(x) + " " +
                                    std::to_string(y));
                          clickTitled(sweep, main, button);
                      },
                      inside);
}

}  // namespace

// "Export" opens the layer export window.
TEST(ControlSweep, TheExportWindow) {
    auto findings = sweepLayerWindow("Export", 300, 290, "Export", false);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// Export's background colour well opens the shared colour panel ("Colors"), which works while the
// export window's modal run holds the application: its swatches give the well their colour.
TEST(ControlSweep, TheColourPanelBesideExport) {
    auto findings = sweepLayerWindow("colour panel", 300, 290, "Export", false,
                                     [](Sweep& s, const plat::WindowPtr& exportWindow) -> plat::WindowPtr {
                                         if (auto panel = titled("Colors")) return panel;
                                         for (const auto& control : usableControls(exportWindow))
                                             if (std::dynamic_pointer_cast<plat::ColorWell>(control)) {
                                                 clickMiddle(s, exportWindow, control);
                                                 break;
                                             }
                                         return titled("Colors");
                                     });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The badge's size panel: "Code" opens the window of its drawing code (with its language pop-up).
TEST(ControlSweep, TheShapeCodeWindow) {
    auto findings = sweepLayerWindow("shape code", 300, 290, "Code", true);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The rule (the divider group's shape, with a border), chosen in the library's Layers tab: its
// Border section's "CALayer+Extensions" opens the file snippet window.
TEST(ControlSweep, TheFileSnippetWindow) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, true, kWindowsMode);
        if (!window || !clickTitled(*s, window, "tip: Layers")) return nullptr;
        // The rule lies in the group "Divider", collapsed as the tab opens: its triangle is clicked,
        // as a person opens it.
        std::optional<plat::Rect> triangle;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto outline = dynamic_cast<plat::OutlineView*>(&v);
            if (!outline || v.isHiddenOrHasHiddenAncestor() || triangle) return;
            for (long row = 0; row < outline->numberOfRows(); ++row)
                if (rowText(*outline, row).rfind("Divider", 0) == 0 && !outline->isItemExpanded(outline->itemAtRow(row)))
                    triangle = inPicture(*window, outline->convertRectTo(outline->frameOfOutlineCellAtRow(row), nullptr));
        });
        if (triangle)
            s->run("click " + std::to_string(s->number(window)) + " " + std::to_string(triangle->midX()) + " " +
                   std::to_string(triangle->midY()));
        std::optional<plat::Rect> rule;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto table = dynamic_cast<plat::TableView*>(&v);
            if (!table || v.isHiddenOrHasHiddenAncestor()) return;
            for (long row = 0; row < table->numberOfRows(); ++row)
                if (rowText(*table, row).find("Rule") != std::string::npos)
                    rule = inPicture(*window, table->convertRectTo(table->rectOfRow(row), nullptr));
        });
        if (!rule) {
            std::string rows;
            window->contentView()->forEachDescendant([&](plat::View& v) {
                if (auto table = dynamic_cast<plat::TableView*>(&v); table && !v.isHiddenOrHasHiddenAncestor())
                    for (long row = 0; row < table->numberOfRows(); ++row) rows += " \"" + rowText(*table, row) + "\"";
            });
            ADD_FAILURE() << "no row of the rule; the rows:" << rows << "\n" << s->printed();
            return nullptr;
        }
        s->run("click " + std::to_string(s->number(window)) + " " + std::to_string(rule->midX()) + " " + std::to_string(rule->midY()));
        return window;
    };
    auto findings = sweepModal(s, "file snippet", reach,
                               [](Sweep& sweep, const plat::WindowPtr& main) { clickTitled(sweep, main, "CALayer+Extensions"); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The account menu's "Add project by link": its link field (Return adds, Escape cancels), Add and
// Cancel.
TEST(ControlSweep, TheAddProjectByLinkWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweepModal(s, "Add project by link", [&] { return reachPage(s, 1, false, kWindowsMode); },
                               [&](Sweep& sweep, const plat::WindowPtr&) {
                                   sweep.run("menu account");
                                   sweep.run("choose Add project by link");
                               });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The canvas bar's Conflicts switch checks the design against the XIB in Interface Builder; its
// result opens the conflicts popover.
TEST(ControlSweep, TheConflictsPopover) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, true, kWindowsMode);
        if (!window) return nullptr;
        plat::ViewPtr conflicts;
        for (const auto& control : usableControls(window))
            if (control->toolTip() == "Conflicts") conflicts = control;
        if (!conflicts) {
            ADD_FAILURE() << "no Conflicts switch: " << texts(window);
            return nullptr;
        }
        clickMiddle(*s, window, conflicts);
        // The result shows once the check's batch has had Xcode's answers, as slowly as they come:
        // with Xcode at 2 s a request on a loaded 2-processor machine, over a minute.
        s->waitUntil([&] {
            if (s->shown("Xcode did not answer")) return true;
            for (const auto& control : usableControls(window))
                if (control->className() == "ORVConflictButton") return true;
            return false;
        }, 240);
        // Xcode did not answer (hung, or too slow for the click's time): nothing was checked, the
        // message names Xcode, and no count of conflicts shows.
        if (s->shown("Xcode did not answer")) {
            for (const auto& control : usableControls(window))
                EXPECT_NE(control->className(), "ORVConflictButton") << describe(control);
            return nullptr;
        }
        EXPECT_NE(kWindowsMode.xcode, Mode::Answering::hung) << "with Xcode hung the check says so";
        // The result beside the switch, once the check is over.
        const auto before = shownWindows();
        for (const auto& control : usableControls(window)) {
            const plat::Rect r = control->convertRectTo(control->bounds(), nullptr);
            const plat::Rect at = conflicts->convertRectTo(conflicts->bounds(), nullptr);
            if (control != conflicts && std::abs(r.midY() - at.midY()) < 12 && r.minX() >= at.maxX() - 1 && r.minX() < at.maxX() + 80) {
                clickMiddle(*s, window, control);
                break;
            }
        }
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible() && !before.count(shown.get())) return shown;
        ADD_FAILURE() << "no conflicts popover: " << texts(window) << s->printed();
        return nullptr;
    };
    // The popover lists the conflicts and holds no control of its own: its rows are clicked.
    auto popover = reach();
    if (!popover && s && s->shown("Xcode did not answer")) return;
    ASSERT_TRUE(popover);
    std::vector<Finding> findings;
    sweepRows(s, "conflicts popover", popover, {}, findings);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// A spot on the design (served for this sweep, between the squares): with the canvas bar's Spots
// on, a click on it opens its chat.
TEST(ControlSweep, ASpotsChat) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, false, kWindowsMode, [](Sweep& sweep) {
            sweep.session().bundleRoutes()->setReply(
                "spots", "d1",
                {200, R"({"status":200,"data":[{"id":"s1","bundle":"d1","hex":"#FF0000","position":{"left":100,"top":50}}]})"});
        });
        if (!window || !clickTitled(*s, window, "Spots")) return nullptr;
        s->waitUntil([] { return false; }, 2);
        // The spot's place on the canvas at the zoom the design opens with: between the squares.
        auto chat = shownBy(*s, {"click " + std::to_string(s->number(window)) + " 324 142"});
        if (!chat) ADD_FAILURE() << "no chat shows; the run printed:\n" << s->printed();
        return chat;
    };
    // The chat holds no control the sweep finds yet (its messages and field): it must show, and
    // its rows are clicked.
    auto chat = reach();
    ASSERT_TRUE(chat);
    std::vector<Finding> findings;
    sweepRows(s, "spot chat", chat, {}, findings);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The toolbar button's arrow menu: "About Orvelt Plugin".
TEST(ControlSweep, TheAboutWindow) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "About", [&]() -> plat::WindowPtr {
        if (!reachPage(s, 1, false, kWindowsMode)) return nullptr;
        auto shown = shownBy(*s, {"menu arrow", "choose About Orvelt Plugin"});
        if (!shown) ADD_FAILURE() << "no About window; the run printed:\n" << s->printed();
        return shown;
    });
    EXPECT_TRUE(findings.empty()) << report(findings);
}
