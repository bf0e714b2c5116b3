// What a user meets on the controls of the windows README's trial opens, done as the user does it:
// the run's own commands (click, type, key, choose, menu) on the run's demo project in one process,
// and what changed read from the windows' pictures and the lines the run printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "testing/TestSupport.h"
#include "testing/screens/ScreenPicture.h"
#include "testing/session/tests/ControlSweep.h"
#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Controls.h"
#include "ui/Menu.h"
#include "ui/TableView.h"

using sweeptest::reachPage;
using sweeptest::Sweep;

namespace {

struct Shown {
    plat::ViewPtr view;
    // In the picture's points, from its top left.
    plat::Rect rect;
};

// The shown views of the window that `which` picks, in the window's depth-first order.
std::vector<Shown> shownViews(const plat::WindowPtr& window, const std::function<bool(plat::View&)>& which) {
    std::vector<Shown> found;
    if (!window || !window->contentView()) return found;
    // As drawn: laid out, with the lists' rows made.
    window->renderImage(1.0);
    const double height = window->frame().height();
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (v.isHiddenOrHasHiddenAncestor() || !which(v)) return;
        const plat::Rect r = v.convertRectTo(v.visibleRect(), nullptr);
        if (!(r.width() > 0 && r.height() > 0)) return;
        found.push_back({v.self(), plat::Rect(r.minX(), height - r.maxY(), r.width(), r.height())});
    });
    return found;
}

std::optional<Shown> firstShown(const plat::WindowPtr& window, const std::function<bool(plat::View&)>& which) {
    auto all = shownViews(window, which);
    if (all.empty()) return std::nullopt;
    return all.front();
}

bool titled(plat::View& v, const std::string& title) {
    auto* button = dynamic_cast<plat::Button*>(&v);
    return button && button->title() == title;
}

// A click on the middle of the rectangle (points from the picture's top left), as typed.
void clickAt(Sweep& s, const plat::WindowPtr& window, const plat::Rect& r) {
    s.run("click " + std::to_string(s.number(window)) + " " + std::to_string(r.midX()) + " " + std::to_string(r.midY()));
}

std::set<const plat::Window*> shownWindows() {
    std::set<const plat::Window*> shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible()) shown.insert(window.get());
    return shown;
}

// The window shown since `before` (the newest), or none.
plat::WindowPtr newWindow(const std::set<const plat::Window*>& before) {
    plat::WindowPtr shown;
    for (const auto& window : plat::Application::shared().orderedWindows())
        if (window->isVisible() && !before.count(window.get())) shown = window;
    return shown;
}

// The window's picture at one pixel a point.
plat::RGBA8 pixelAt(const plat::WindowPtr& window, plat::Point p) {
    const plat::Image picture = window->renderImage(1.0);
    return picture.pixel(int(std::floor(p.x)), int(std::floor(p.y)));
}

bool near(plat::RGBA8 c, int r, int g, int b, int within = 40) {
    return std::abs(c.r - r) <= within && std::abs(c.g - g) <= within && std::abs(c.b - b) <= within;
}

std::string rgb(plat::RGBA8 c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Runs the command that opens an application-modal window, which returns only once the window's
// modal run has ended; `inside` runs within that run with the modal window (a minute at most for
// it to show). What `inside` leaves open is closed after it, so that the command returns.
bool insideModal(Sweep& s, const std::string& open, const std::function<void(const plat::WindowPtr&)>& inside) {
    bool reached = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto alive = std::make_shared<bool>(true);
    auto look = std::make_shared<std::function<void()>>();
    *look = [&, giveUp, alive, weak = std::weak_ptr<std::function<void()>>(look)] {
        if (!*alive) return;
        auto& app = plat::Application::shared();
        plat::WindowPtr modal = app.modalWindow();
        if (!modal) {
            if (std::chrono::steady_clock::now() < giveUp)
                if (auto again = weak.lock()) plat::DispatchQueue::main()->async(*again);
            return;
        }
        reached = true;
        // The window's own alerts are answered as the run answers them (printed, their first button).
        s.keepModal = modal.get();
        s.closeModals = false;
        s.settle();
        inside(modal);
        s.keepModal = nullptr;
        if (app.modalWindow() == modal && modal->isVisible()) {
            modal->performClose();
            if (app.modalWindow() == modal) app.abortModal();
        }
    };
    s.closeModals = false;
    plat::DispatchQueue::main()->async(*look);
    s.run(open);
    *alive = false;
    s.closeModals = true;
    return reached;
}

}  // namespace

// The canvas's background menu shows its four preset swatches (items with views of their own, as
// the platform's menus show them), and a click on one colours the canvas.
TEST(UserControls, TheBackgroundMenusPresetsShowAndOneColoursTheCanvas) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    // The background button: the one holding the swatch of the canvas's colour, in the canvas bar.
    auto swatch = firstShown(window, [](plat::View& v) { return v.className() == "NSColorWell"; });
    ASSERT_TRUE(swatch) << sweeptest::texts(window);
    const auto before = shownWindows();
    clickAt(*s, window, swatch->rect);
    auto menu = newWindow(before);
    ASSERT_TRUE(menu) << s->printed();
    EXPECT_NE(s->printed().find("Menu shown: [Custom color...] | [Background Color]"), std::string::npos) << s->printed();
    // The row under "Custom color..." and the separator: four swatches of 32 points, from 4 points
    // in: white smoke, white, black, the checkerboard.
    const double row = 22 + 9 + 16;
    EXPECT_TRUE(near(pixelAt(menu, {4 + 2 * 32 + 16, row}), 0, 0, 0)) << rgb(pixelAt(menu, {4 + 2 * 32 + 16, row}));
    EXPECT_TRUE(near(pixelAt(menu, {4 + 16, row}), 246, 246, 246, 4)) << rgb(pixelAt(menu, {4 + 16, row}));
    // A click on the black one: the menu closes and the canvas's empty part turns black.
    const plat::Point empty{240, 560};
    ASSERT_TRUE(near(pixelAt(window, empty), 246, 246, 246, 4)) << rgb(pixelAt(window, empty));
    s->run("click " + std::to_string(s->number(menu)) + " " + std::to_string(4 + 2 * 32 + 16) + " " + std::to_string(row));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(plat::Menu::trackingMenu());
    EXPECT_TRUE(near(pixelAt(window, empty), 0, 0, 0, 4)) << rgb(pixelAt(window, empty));
}

// A shown menu closes with Escape, and the click that closes it presses nothing under it.
TEST(UserControls, AShownMenuClosesWithEscapeOrAClickThatPressesNothingElse) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    auto zoom = firstShown(window, [](plat::View& v) {
        auto* button = dynamic_cast<plat::Button*>(&v);
        return button && !button->title().empty() && button->title().back() == '%';
    });
    auto ruler = firstShown(window, [](plat::View& v) { return titled(v, "Ruler"); });
    ASSERT_TRUE(zoom && ruler) << sweeptest::texts(window);
    auto before = shownWindows();
    clickAt(*s, window, zoom->rect);
    auto menu = newWindow(before);
    ASSERT_TRUE(menu && plat::Menu::trackingMenu()) << s->printed();
    s->run("key escape");
    EXPECT_FALSE(menu->isVisible()) << "Escape leaves the menu shown";
    EXPECT_FALSE(plat::Menu::trackingMenu());

    clickAt(*s, window, zoom->rect);
    ASSERT_TRUE(plat::Menu::trackingMenu()) << s->printed();
    const plat::RGBA8 rulerOff = pixelAt(window, {ruler->rect.minX() + 4, ruler->rect.midY()});
    clickAt(*s, window, ruler->rect);
    EXPECT_FALSE(plat::Menu::trackingMenu()) << "the click elsewhere leaves the menu shown";
    const plat::RGBA8 after = pixelAt(window, {ruler->rect.minX() + 4, ruler->rect.midY()});
    EXPECT_EQ(rgb(after), rgb(rulerOff)) << "the click that closed the menu also switched the ruler on";
    // The next click presses it.
    clickAt(*s, window, ruler->rect);
    EXPECT_NE(rgb(pixelAt(window, {ruler->rect.minX() + 4, ruler->rect.midY()})), rgb(rulerOff));
}

// The View panel's Type button names the type its menu ticks: an asset layer is an image view.
TEST(UserControls, TheViewPanelsTypeButtonNamesTheLayersType) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    s->run("click " + w + " 262 142");
    s->run("find " + w + " IBUIImageView");
    EXPECT_NE(s->printed().find("Found \"IBUIImageView\" in window " + w), std::string::npos) << s->printed();
    // The text layer's: a label.
    s->run("click " + w + " 300 235");
    s->run("find " + w + " IBUILabel");
    EXPECT_NE(s->printed().find("Found \"IBUILabel\" in window " + w), std::string::npos) << s->printed();
}

// Wherever a layer is chosen (the canvas, the library's list), the layers outline and the
// library mark its row.
TEST(UserControls, TheOutlineAndTheLibraryMarkALayerChosenElsewhere) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    // A row's place in the outline at the left, by the layer's name.
    auto outlineRow = [&](const std::string& name) -> std::optional<plat::Rect> {
        auto label = firstShown(window, [&](plat::View& v) {
            auto* field = dynamic_cast<plat::TextField*>(&v);
            return field && field->stringValue() == name && v.convertRectTo(v.bounds(), nullptr).minX() < 200;
        });
        if (!label) return std::nullopt;
        return plat::Rect(0, label->rect.minY(), 200, label->rect.height());
    };
    auto marked = [&](const plat::Rect& row) {
        const plat::RGBA8 c = pixelAt(window, {120, row.midY()});
        return !(near(c, 255, 255, 255, 8));
    };
    auto red = outlineRow("red"), blue = outlineRow("blue");
    ASSERT_TRUE(red && blue) << sweeptest::texts(window);
    ASSERT_FALSE(marked(*red) || marked(*blue));
    // The red square on the canvas.
    s->run("click " + w + " 262 142");
    EXPECT_TRUE(marked(*red)) << "the canvas's choice is not marked in the outline: " << rgb(pixelAt(window, {120, red->midY()}));
    EXPECT_FALSE(marked(*blue));
    // The blue square's row in the library's assets list.
    auto blueRow = firstShown(window, [](plat::View& v) {
        auto* field = dynamic_cast<plat::TextField*>(&v);
        return field && field->stringValue() == "blue" && v.convertRectTo(v.bounds(), nullptr).minX() >= 450;
    });
    ASSERT_TRUE(blueRow) << sweeptest::texts(window);
    clickAt(*s, window, blueRow->rect);
    EXPECT_TRUE(marked(*blue)) << "the library's choice is not marked in the outline";
    EXPECT_FALSE(marked(*red));
    // The outline's red row: the library marks it.
    s->run("click " + w + " 120 " + std::to_string(red->midY()));
    const plat::RGBA8 libraryRed = pixelAt(window, {700, 440});
    EXPECT_FALSE(near(libraryRed, 255, 255, 255, 8)) << "the outline's choice is not marked in the library: " << rgb(libraryRed);
}

// The demo design's layers have pictures of their own: the outline's visibility switch takes the
// layer off the canvas and brings it back.
TEST(UserControls, TheOutlinesVisibilitySwitchHidesTheLayerOnTheCanvas) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    // The first check box of the outline (the red square's row).
    auto eye = firstShown(window, [](plat::View& v) {
        auto* button = dynamic_cast<plat::Button*>(&v);
        return button && button->buttonType() == plat::ButtonType::Switch && v.convertRectTo(v.bounds(), nullptr).maxX() < 200;
    });
    ASSERT_TRUE(eye) << sweeptest::texts(window);
    const plat::Point square{262, 142};
    ASSERT_TRUE(near(pixelAt(window, square), 255, 0, 0, 8)) << rgb(pixelAt(window, square));
    clickAt(*s, window, eye->rect);
    EXPECT_FALSE(near(pixelAt(window, square), 255, 0, 0, 60)) << "the hidden layer still shows: " << rgb(pixelAt(window, square));
    clickAt(*s, window, eye->rect);
    EXPECT_TRUE(near(pixelAt(window, square), 255, 0, 0, 8)) << rgb(pixelAt(window, square));
}

// Export's background colour: its colour well opens the colour panel, which works beside the
// modal window (as the platform's shared colour panel does), and a swatch picked there reaches
// the well.
TEST(UserControls, TheColourPanelWorksBesideTheModalWindowThatOpenedIt) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    s->run("click " + w + " 300 290");
    auto exportButton = firstShown(window, [](plat::View& v) { return titled(v, "Export"); });
    ASSERT_TRUE(exportButton) << sweeptest::texts(window);
    const std::string open = "click " + w + " " + std::to_string(exportButton->rect.midX()) + " " +
                             std::to_string(exportButton->rect.midY());
    bool picked = false;
    std::string seen;
    const bool shown = insideModal(*s, open, [&](const plat::WindowPtr& exportWindow) {
        auto well = firstShown(exportWindow, [](plat::View& v) { return v.className() == "NSColorWell"; });
        if (!well) {
            seen = "no colour well: " + sweeptest::texts(exportWindow);
            return;
        }
        const auto before = shownWindows();
        clickAt(*s, exportWindow, well->rect);
        auto panel = newWindow(before);
        if (!panel || panel->title() != "Colors") {
            seen = "no colour panel: " + s->printed();
            return;
        }
        // The red swatch, the first of the second row.
        s->run("click " + std::to_string(s->number(panel)) + " 30 152");
        const plat::RGBA8 c = pixelAt(exportWindow, {well->rect.midX(), well->rect.midY()});
        picked = near(c, 255, 0, 0, 30);
        seen = "the well shows " + rgb(c) + "; the run printed:\n" + s->printed();
        panel->close();
    });
    ASSERT_TRUE(shown) << s->printed();
    EXPECT_TRUE(picked) << seen;
}

// "Add project by link" takes the keys as it opens: Return adds the link typed (Add is the
// default button; the stand-in's address is not the link's, so the link is refused), Escape
// cancels.
TEST(UserControls, AddProjectByLinkTakesTheKeysReturnAddsAndEscapeCancels) {
    std::unique_ptr<Sweep> s;
    ASSERT_TRUE(reachPage(s, 1));
    s->run("menu account");
    bool closed = false;
    std::string seen;
    const bool shown = insideModal(*s, "choose Add project by link", [&](const plat::WindowPtr& linkWindow) {
        s->run("type https://example.invalid/p/abc");
        s->run("key return");
        // The service's answer comes when it comes: Escape is for the window once its alert is said
        // and answered, the link's window the modal one again.
        s->waitUntil([&] {
            return s->printed().find("Can't add a project because the link is incorrect.") != std::string::npos &&
                   plat::Application::shared().modalWindow() == linkWindow;
        }, 60);
        const bool menuTracking = plat::Menu::trackingMenu() != nullptr;
        s->run("key escape");
        closed = !linkWindow->isVisible();
        if (menuTracking) seen += "(a menu was tracking) ";
        if (!closed && linkWindow->contentView()) {
            auto escape = plat::Event::key(plat::EventType::KeyDown, plat::KeyCode::Escape, "\x1b", linkWindow, 0);
            const bool taken = linkWindow->contentView()->performKeyEquivalent(*escape);
            seen += std::string("(offered again: ") + (taken ? "taken" : "not taken") +
                    (linkWindow->isVisible() ? ", still open) " : ", closed) ");
        }
        if (!closed) {
            auto key = plat::Application::shared().keyWindow();
            auto modal = plat::Application::shared().modalWindow();
            auto* responder = key ? key->firstResponder() : nullptr;
            std::string buttons;
            if (linkWindow->contentView())
                linkWindow->contentView()->forEachDescendant([&](plat::View& v) {
                    if (auto* button = dynamic_cast<plat::Button*>(&v))
                        buttons += "[" + button->title() + (button->isEnabled() ? "" : " disabled") +
                                (button->isHidden() ? " hidden" : "") + "] ";
                });
            seen += buttons + (key == linkWindow ? "" : "(another window) ") + (modal == linkWindow ? "" : "(another modal) ") +
                   std::string("first responder ") + (responder ? responder->className() : "none") +
                   (responder && responder->window().get() != key.get() ? " (of no window)" : "") + ", key window \"" +
                   (key ? key->title() : std::string("none")) + "\", modal window \"" +
                   (modal ? modal->title() : std::string("none")) + "\"; the run printed:\n" + s->printed();
        }
    });
    ASSERT_TRUE(shown) << s->printed();
    EXPECT_NE(s->printed().find("Can't add a project because the link is incorrect."), std::string::npos) << s->printed();
    EXPECT_TRUE(closed) << "Escape left the window open: " << seen;
}

// The projects' search field keeps the searches made in it: a press on its magnifier shows them
// in its menu, as the platform's search field does, and one chosen there is searched again.
TEST(UserControls, TheSearchFieldsMagnifierShowsItsRecentSearches) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 1);
    ASSERT_TRUE(window);
    s->run("type demo");
    s->run("key return");
    auto field = firstShown(window, [](plat::View& v) { return v.className() == "CountItemSearchField"; });
    ASSERT_TRUE(field) << sweeptest::texts(window);
    s->run("key cmd-a");
    s->run("type zzz");
    s->run("key return");
    s->run("click " + std::to_string(s->number(window)) + " " + std::to_string(field->rect.minX() + 9) + " " +
           std::to_string(field->rect.midY()));
    EXPECT_NE(s->printed().find("Menu shown: [Recent Searches (disabled)] [demo] [zzz] | [Clear Recents]"),
              std::string::npos)
        << s->printed();
    s->run("choose demo");
    EXPECT_TRUE(sweeptest::showsText(window, "demo")) << sweeptest::texts(window);
}

// A project's Sync switch stays on while the project syncs, whatever redraws its card.
TEST(UserControls, ASyncSwitchStaysOnWhileItsProjectSyncs) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 1);
    ASSERT_TRUE(window);
    auto sync = firstShown(window, [](plat::View& v) { return titled(v, "Sync"); });
    ASSERT_TRUE(sync) << sweeptest::texts(window);
    // Inside the box at the switch's left, clear of its tick.
    const plat::Point box{sync->rect.minX() + 4, sync->rect.midY() - plat::Button::kCheckBoxSide / 2 + 3};
    ASSERT_TRUE(near(pixelAt(window, box), 255, 255, 255, 8));
    {
        // The project's designs are asked for and not answered yet: the project syncs.
        auto held = s->session().bundleRoutes()->hold("listing", "demo");
        clickAt(*s, window, sync->rect);
        // The list sorted another way draws the card again.
        auto sort = firstShown(window, [](plat::View& v) { return v.className() == "ORVByMenuButton"; });
        ASSERT_TRUE(sort) << sweeptest::texts(window);
        clickAt(*s, window, sort->rect);
        s->run("choose Name");
        EXPECT_FALSE(near(pixelAt(window, box), 255, 255, 255, 30)) << "the switch is drawn off: " << rgb(pixelAt(window, box));
    }
    s->waitUntil([] { return false; }, 1.0);
}

// The sign-in page's email field shows the focus ring and, while edited, its insertion point.
TEST(UserControls, TheKeyViewShowsTheFocusRingAndTheEditedFieldItsInsertionPoint) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 0);
    ASSERT_TRUE(window);
    auto fields = shownViews(window, [](plat::View& v) {
        auto* field = dynamic_cast<plat::TextField*>(&v);
        return field && field->isEditable();
    });
    ASSERT_GE(fields.size(), 2u) << sweeptest::texts(window);
    const plat::Rect email = fields[0].rect, password = fields[1].rect;
    clickAt(*s, window, email);
    s->run("type ab");
    auto ringAt = [&](const plat::Rect& r) {
        // Just outside the field's top edge, at its middle.
        const plat::RGBA8 c = pixelAt(window, {r.midX(), r.minY() - 2});
        return c.b > 200 && c.b - c.r > 60;
    };
    EXPECT_TRUE(ringAt(email)) << rgb(pixelAt(window, {email.midX(), email.minY() - 2}));
    EXPECT_FALSE(ringAt(password));
    // The insertion point after "ab": a dark column in the field right of the text, where the
    // empty field shows its background.
    const plat::Image picture = window->renderImage(1.0);
    bool caret = false;
    const int rows = int(email.maxY()) - int(email.minY()) - 4;
    for (int x = int(email.minX()) + 10; x < int(email.minX()) + 40 && !caret; ++x) {
        int dark = 0;
        for (int y = int(email.minY()) + 2; y < int(email.maxY()) - 2; ++y) {
            const auto c = picture.pixel(x, y);
            dark += c.r < 80 && c.g < 80 && c.b < 80;
        }
        caret = dark >= rows * 3 / 5;
    }
    EXPECT_TRUE(caret) << "no insertion point after the text";
    s->run("key tab");
    EXPECT_FALSE(ringAt(email));
    EXPECT_TRUE(ringAt(password)) << rgb(pixelAt(window, {password.midX(), password.minY() - 2}));
}

// With the demo project in Xcode: the conflicts check's result shows in the canvas bar of the
// default window and opens the conflicts popover; Escape cancels "Merge fonts"; once the squares
// are imported, "Merge assets" says whole that each is the same as the design's.
TEST(UserControls, TheConflictsResultMergeFontsEscapeAndTheAssetStatusesWithTheDemoProject) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3, true);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    auto check = firstShown(window, [](plat::View& v) {
        auto* button = dynamic_cast<plat::Button*>(&v);
        return button && v.toolTip() == "Conflicts";
    });
    ASSERT_TRUE(check) << sweeptest::texts(window);
    clickAt(*s, window, check->rect);
    std::optional<Shown> result;
    s->waitUntil([&] {
        result = firstShown(window, [](plat::View& v) { return v.className() == "ORVConflictButton"; });
        return result.has_value();
    }, 30);
    ASSERT_TRUE(result) << "no conflicts result in the bar; the run printed:\n" << s->printed();
    EXPECT_TRUE(result->rect.maxX() <= 450 && result->rect.width() >= 40) << orvtest::describe(result->rect);
    if (std::dynamic_pointer_cast<plat::Control>(result->view)->isEnabled()) {
        const auto before = shownWindows();
        clickAt(*s, window, result->rect);
        EXPECT_TRUE(newWindow(before)) << "the result opens no popover; the run printed:\n" << s->printed();
    }

    // The Fonts tab's import button: "Merge fonts", and Escape.
    s->run("click " + w + " 550 353");
    bool closed = false;
    const bool shown = insideModal(*s, "click " + w + " 470 392", [&](const plat::WindowPtr& fonts) {
        s->run("key escape");
        closed = !fonts->isVisible();
    });
    ASSERT_TRUE(shown) << s->printed();
    EXPECT_TRUE(closed) << "Escape left \"Merge fonts\" open";

    // The Assets tab's import button: "Merge assets", whose Import writes the squares' image sets.
    s->run("click " + w + " 470 353");
    ASSERT_TRUE(insideModal(*s, "click " + w + " 470 392", [&](const plat::WindowPtr& assets) {
        if (auto import = firstShown(assets, [](plat::View& v) { return titled(v, "Import"); })) clickAt(*s, assets, import->rect);
    })) << s->printed();
    ASSERT_NE(s->printed().find("Done!"), std::string::npos) << s->printed();
    std::vector<std::string> read;
    ASSERT_TRUE(insideModal(*s, "click " + w + " 470 392", [&](const plat::WindowPtr& assets) {
        orvtest::ScreenPicture picture(*assets, "merge-assets-same");
        for (const auto& status : shownViews(assets, [](plat::View& v) {
                 auto* field = dynamic_cast<plat::TextField*>(&v);
                 return field && field->stringValue() == "Same as the design";
             }))
            read.push_back(picture.text(status.rect, true).value_or("(tesseract did not run)"));
    })) << s->printed();
    ASSERT_EQ(read.size(), 2u) << s->printed();
    for (const auto& text : read) EXPECT_TRUE(orvtest::reads(text, "Same as the design")) << text;
}

// Every Cancel button the application makes takes Escape, as the platform's dialogs' do.
TEST(UserControls, EveryCancelButtonTakesEscape) {
    const std::regex made(R"((\w+)\s*=\s*std::make_shared<[\w:]*Button>\([^;]*"Cancel"\))");
    std::vector<std::string> missing;
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(orvtest::sourceDir() + "/MireloPlugin")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos) continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), made); it != std::sregex_iterator(); ++it) {
            ++seen;
            const std::string name = (*it)[1];
            if (source.find(name + "->setKeyEquivalent(\"\\x1b\")") == std::string::npos)
                missing.push_back(path.substr(orvtest::sourceDir().size() + 1) + ": " + name);
        }
    }
    EXPECT_GE(seen, 7);
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing) all += m + "\n";
        return all;
    }();
}

// The Simulator overlay's parameters window stands beside the Simulator's window, not over the
// design it lays there: where the screen ends at the Simulator's right, at its left.
TEST(UserControls, TheOverlaysParametersWindowLeavesTheLaidDesignFree) {
    std::unique_ptr<Sweep> s;
    ASSERT_TRUE(reachPage(s, 1, true));
    auto titledWindow = [](const std::string& prefix) -> plat::WindowPtr {
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible() && window->title().rfind(prefix, 0) == 0) return window;
        return nullptr;
    };
    plat::WindowPtr button;
    s->waitUntil([&] { return (button = titledWindow("Orvelt Simulator Overlay")) != nullptr; }, 20);
    ASSERT_TRUE(button) << s->printed();
    s->run("click " + std::to_string(s->number(button)) + " 20 15");
    plat::WindowPtr parameters, overlay;
    auto covered = [&] {
        parameters = titledWindow("Simulator Overlay");
        overlay = nullptr;
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible() && window->ignoresMouseEvents() && window->frame().width() > 100) overlay = window;
        if (!parameters || !overlay) return 1.0;
        const plat::Rect o = overlay->frame(), both = parameters->frame().intersection(o);
        return both.isNull() ? 0.0 : both.width() * both.height() / (o.width() * o.height());
    };
    // Placed by the overlay's layout passes, which run on their own.
    s->waitUntil([&] { return covered() < 0.1; }, 10);
    ASSERT_TRUE(parameters && overlay) << s->printed();
    EXPECT_LT(covered(), 0.1) << "the parameters window " << orvtest::describe(parameters->frame()) << " covers the design laid at "
                              << orvtest::describe(overlay->frame());
}

// The canvas's choice changes in one place, which the layers outline and the library follow: no
// other code of the application writes the chosen layers.
TEST(UserControls, EveryChoiceOfTheCanvasGoesThroughOneStep) {
    const std::regex writes(R"(chosenLayers\s*(=[^=]|\.(clear|push_back|emplace_back|erase|insert|assign|swap)\b))");
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(orvtest::sourceDir() + "/MireloPlugin")) {
        const std::string path = entry.path().string();
        const auto extension = entry.path().extension();
        if ((extension != ".cpp" && extension != ".h") || path.find("/tests/") != std::string::npos ||
            entry.path().filename() == "LayerImageView.cpp")
            continue;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, writes))
                found.push_back(path.substr(orvtest::sourceDir().size() + 1) + ":" + std::to_string(number));
    }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all = "write LayerImageView::choose instead at:\n";
        for (const auto& f : found) all += f + "\n";
        return all;
    }();
}
