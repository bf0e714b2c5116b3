// The controls' sweep over the main window's pages, the tags popover and the menus a click shows
// (ControlSweep.h says what each control must do).
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

TEST(ControlSweep, TheSignInPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "sign-in", [&] { return reachPage(s, 0); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheProjectsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "projects", [&] { return reachPage(s, 1); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "designs", [&] { return reachPage(s, 2); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The design page in three parts, each a test of its own: the window's toolbar; the layers outline
// and the canvas with its bar; the inspector and the library. (In the window's coordinates, y up.)
// The toolbar in parts: its breadcrumb's steps, whose clicks leave the page (each then brings a new
// session to sweep on), one test each, and its right end.
namespace {

void sweepBreadcrumb(double fromX, double toX) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, toolbar", [&] { return reachPage(s, 3); },
                          [&](const plat::Rect& r) { return r.midY() > 600 - 40 && r.midX() >= fromX && r.midX() < toX; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

}  // namespace

TEST(ControlSweep, TheDesignPagesToolbarProjectsStep) { sweepBreadcrumb(0, 90); }

TEST(ControlSweep, TheDesignPagesToolbarProjectStep) { sweepBreadcrumb(90, 220); }

TEST(ControlSweep, TheDesignPagesToolbarDesignStep) { sweepBreadcrumb(220, 450); }

TEST(ControlSweep, TheDesignPagesToolbarRightEnd) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, toolbar", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midY() > 600 - 40 && r.midX() >= 450; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The tags popover's field: typing and Return add the tag (here, with a connection that never
// connects, its alert shows and the field is emptied): Return itself must show an effect.
TEST(ControlSweep, TheTagsPopover) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3);
        if (!window) return nullptr;
        const std::string w = std::to_string(s->number(window));  // drawn, and so laid out
        plat::ViewPtr tags;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            // The toolbar's (the designs page's own tags button, on the left, is behind the design page).
            auto button = dynamic_cast<plat::Button*>(&v);
            if (button && !v.isHiddenOrHasHiddenAncestor() && button->title() == "Tags" &&
                v.convertRectTo(v.bounds(), nullptr).midX() >= 450)
                tags = v.self();
        });
        if (!tags) {
            ADD_FAILURE() << "no Tags button: " << texts(window);
            return nullptr;
        }
        std::set<const plat::Window*> before;
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible()) before.insert(shown.get());
        const plat::Rect r = tags->convertRectTo(tags->visibleRect(), nullptr);
        s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible() && !before.count(shown.get())) return shown;
        ADD_FAILURE() << "no popover: " << s->printed();
        return nullptr;
    };
    auto findings = sweep(s, "tags popover", reach, {}, true);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// Every menu a click shows on the designs page and in the design page's canvas column (pop-up
// buttons, whose click must show one, and the buttons that pull a menu down): choosing another item
// than the one shown changes what the window shows (or opens a window of its own).
TEST(ControlSweep, PopUpButtonsShowTheirMenusAndAChoiceChangesTheWindow) {
    std::unique_ptr<Sweep> s;
    std::vector<Finding> findings;
    std::size_t swept = 0;
    for (int page : {2, 3}) {
        auto window = reachPage(s, page);
        ASSERT_TRUE(window) << page;
        std::string w = std::to_string(s->number(window));
        // Below the toolbar; on the design page its canvas column (the bar's menus).
        auto candidates = [&] {
            std::vector<plat::ViewPtr> found;
            for (const auto& control : usableControls(window)) {
                const plat::Rect r = control->convertRectTo(control->visibleRect(), nullptr);
                if (r.midY() <= 600 - 40 && (page == 2 || r.midX() < 450)) found.push_back(control);
            }
            return found;
        };
        const auto popUps = candidates();
        for (std::size_t i = 0; i < popUps.size(); ++i) {
            plat::ViewPtr popUp = popUps[i];
            // A control before this one took the page elsewhere (the summary): the page afresh.
            if (auto now = candidates(); std::find(now.begin(), now.end(), popUp) == now.end()) {
                const std::string name = describe(popUp);
                window = reachPage(s, page);
                ASSERT_TRUE(window) << page;
                w = std::to_string(s->number(window));
                popUp = nullptr;
                for (const auto& candidate : candidates())
                    if (describe(candidate) == name) popUp = candidate;
                if (!popUp) continue;
            }
            const std::string key = (page == 2 ? "designs: " : "design: ") + describe(popUp);
            const bool isPopUp = std::dynamic_pointer_cast<plat::PopUpButton>(popUp) || popUp->className() == "ORVByMenuButton";
            const plat::Rect r = popUp->convertRectTo(popUp->visibleRect(), nullptr);
            const Seen before = s->look();
            const std::size_t modals = s->modalsSeen.size();
            s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
            auto menu = plat::Menu::trackingMenu();
            if (!menu || plat::Menu::showings() == before.menus) {
                // Pop-up buttons must show their menus; other controls show one or do something else.
                if (isPopUp) findings.push_back({key, "a click shows no menu"});
                s->putBack(before);
                continue;
            }
            ++swept;
            // The first enabled item not ticked and not the title shown.
            std::string shown;
            if (auto button = std::dynamic_pointer_cast<plat::Button>(popUp)) shown = button->title();
            std::string item;
            for (const auto& candidate : menu->items())
                if (candidate && !candidate->isSeparatorItem() && !candidate->isHidden() && candidate->isEnabled() &&
                    candidate->state() == 0 && !candidate->title().empty() && candidate->title() != shown &&
                    shown.find(candidate->title()) == std::string::npos) {
                    item = candidate->title();
                    break;
                }
            if (item.empty()) {
                s->putBack(before);
                continue;  // nothing else to choose
            }
            s->run("choose " + item);
            const Seen after = s->look();
            bool changed = s->modalsSeen.size() > modals || after.pictures.size() != before.pictures.size();
            for (const auto& [shownWindow, picture] : after.pictures) {
                auto it = before.pictures.find(shownWindow);
                changed = changed || it == before.pictures.end() || it->second != picture;
            }
            if (!changed) findings.push_back({key, "choosing \"" + item + "\" changes nothing shown"});
            s->putBack(before);
        }
    }
    EXPECT_GE(swept, 3u) << "the designs' sort menu, the canvas's zoom and background menus at least";
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignPagesCanvas) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, canvas", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midX() < 450 && r.midY() <= 600 - 40; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignPagesInspectorAndLibrary) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, inspector and library", [&] { return reachPage(s, 3); },
                          [](const plat::Rect& r) { return r.midX() >= 450 && r.midY() <= 600 - 40; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// What a person does with the controls the sweep found dead before, through the run's commands:
// the sort button's menu shows (a window of its own, with its picture) and `choose Name` re-sorts;
// `find` finds a segment by its label; after a click on the canvas and going back, typing opens
// the projects' search.
TEST(ControlSweep, TheSortMenuAndTypingAfterTheCanvas) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 1);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    auto find = [&](const std::string& text) -> plat::ViewPtr {
        plat::ViewPtr found;
        window->contentView()->forEachDescendant([&](plat::View& v) {
            auto control = dynamic_cast<plat::Control*>(&v);
            if (control && !v.isHiddenOrHasHiddenAncestor() && control->stringValue().rfind(text, 0) == 0) found = v.self();
        });
        return found;
    };
    auto clickOn = [&](const plat::ViewPtr& view) {
        const plat::Rect r = view->convertRectTo(view->visibleRect(), nullptr);
        s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
    };

    // The projects' sort menu, shown by a click with its picture, printed; Name chosen re-sorts.
    plat::ViewPtr sort;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (v.className() == "ORVByMenuButton" && !v.isHiddenOrHasHiddenAncestor()) sort = v.self();
    });
    ASSERT_TRUE(sort) << texts(window);
    std::size_t from = s->printed().size();
    clickOn(sort);
    EXPECT_NE(s->printed().find("Menu shown: [", from), std::string::npos) << s->printed().substr(from);
    auto menu = plat::Menu::trackingMenu();
    ASSERT_TRUE(menu && menu->menuWindow() && menu->menuWindow()->isVisible()) << "the menu has its window";
    EXPECT_NE(s->number(menu->menuWindow()), 0) << "and its picture";
    s->run("choose Name");
    EXPECT_NE(s->printed().find("Chose \"Name\"", from), std::string::npos) << s->printed().substr(from);
    const std::string title = std::dynamic_pointer_cast<plat::Button>(sort)->attributedTitle().string();
    EXPECT_NE(title.find("Name"), std::string::npos) << title;

    // The project and its design, as README's trial opens them.
    s->run("click " + w + " 120 110");
    ASSERT_TRUE(s->waitUntil([&] { return find("Summary") != nullptr; }, 20));
    s->waitUntil([] { return false; }, 1.5);
    s->run("click " + w + " 90 115");
    ASSERT_TRUE(s->waitUntil([&] { return find("No Selection") != nullptr; }, 30));

    // A segmented control's segments are found by their labels: the notation switch's "HEX".
    from = s->printed().size();
    s->run("find " + w + " HEX");
    EXPECT_NE(s->printed().find("Found \"HEX\" in window " + w + " at ", from), std::string::npos) << s->printed().substr(from);

    // A layer chosen on the canvas (the red square), then back to the projects: typing searches.
    s->run("click " + w + " 262 142");
    s->run("click " + w + " 46 20");
    ASSERT_TRUE(s->waitUntil([&] { return find("Refresh") != nullptr; }, 20));
    s->run("type dem");
    EXPECT_TRUE(s->waitUntil([&] { return find("dem") != nullptr; }, 5)) << "typing opens the search: " << texts(window);
}

// The tags popover, as a person uses it: a click on Tags shows it (a window of its own, with its
// picture) with the keys in its field; `type alpha` and `key return` send the tag, or, as here
// where the stand-in service takes no WebSockets and the window's connection never connects, show
// the connection's alert; the field is emptied either way.
TEST(ControlSweep, TheTagsPopoverTakesATagTypedAndReturn) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    const std::string w = std::to_string(s->number(window));
    plat::ViewPtr tagsButton;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto button = dynamic_cast<plat::Button*>(&v);
        if (button && !v.isHiddenOrHasHiddenAncestor() && button->title() == "Tags" &&
            v.convertRectTo(v.bounds(), nullptr).midX() >= 450)
            tagsButton = v.self();
    });
    ASSERT_TRUE(tagsButton) << texts(window);
    std::set<const plat::Window*> before;
    for (const auto& shown : plat::Application::shared().orderedWindows())
        if (shown->isVisible()) before.insert(shown.get());
    const plat::Rect r = tagsButton->convertRectTo(tagsButton->visibleRect(), nullptr);
    const std::size_t from = s->printed().size();
    s->run("click " + w + " " + std::to_string(r.midX()) + " " + std::to_string(window->frame().height() - r.midY()));
    plat::WindowPtr popover;
    for (const auto& shown : plat::Application::shared().orderedWindows())
        if (shown->isVisible() && !before.count(shown.get())) popover = shown;
    ASSERT_TRUE(popover) << "no popover; the run printed:\n" << s->printed().substr(from);
    EXPECT_NE(s->number(popover), 0) << "the popover has its picture";
    std::shared_ptr<plat::TextField> field;
    popover->contentView()->forEachDescendant([&](plat::View& v) {
        if (auto text = std::dynamic_pointer_cast<plat::TextField>(v.self()); text && text->isEditable()) field = text;
    });
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderString(), "Add tags, separated by commas");

    s->closeModals = false;
    s->run("type alpha");
    EXPECT_EQ(field->stringValue(), "alpha") << "the popover has the keys";
    s->run("key return");
    const std::string printed = s->printed().substr(from);
    EXPECT_NE(printed.find("Alert \"Orvelt Plugin\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unable to perform your request."), std::string::npos) << printed;
    EXPECT_EQ(field->stringValue(), "") << "the field is emptied";
}
