// The controls' sweep over the main window's pages, part by part: the sign-in page and the company
// sign-on's pages, the projects, designs and summary pages, the design page's toolbar, its canvas
// column, its inspector with no layer and with each kind of layer chosen, its library's tabs, and
// the tags popover (ControlSweep.h says what each control must do). Each sweep runs in the mode of
// the program's run (how Xcode and the Simulator answer meanwhile: sweepMode).
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

namespace {

// The parts of the design page, in the window's coordinates (y up from its bottom; the window is
// 900 x 600, its toolbar the top 40 points, the library below y 260 on the right).
bool inToolbar(const plat::Rect& r) { return r.midY() > 600 - 40; }
bool inCanvasColumn(const plat::Rect& r) { return r.midX() < 450 && r.midY() <= 600 - 40; }
bool inInspector(const plat::Rect& r) { return r.midX() >= 450 && r.midY() > 260 && r.midY() <= 600 - 40; }
bool inLibrary(const plat::Rect& r) { return r.midX() >= 450 && r.midY() <= 260; }

const Mode kPagesMode = sweepMode();

}  // namespace

TEST(ControlSweep, TheSignInPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "sign-in", [&] { return reachPage(s, 0, false, kPagesMode); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// "Sign in with my company (SSO)": the company's page, then its settings page (the company's
// sign-on address).
TEST(ControlSweep, TheCompanySignOnPages) {
    std::unique_ptr<Sweep> s;
    auto welcome = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 0, false, kPagesMode);
        if (!window || !clickTitled(*s, window, "Sign in with my company (SSO)")) return nullptr;
        return window;
    };
    auto findings = sweep(s, "company sign-on", welcome);
    auto settings = [&]() -> plat::WindowPtr {
        auto window = welcome();
        if (!window) return nullptr;
        // Its settings button: the page's one button without a title.
        for (const auto& control : usableControls(window))
            if (auto button = std::dynamic_pointer_cast<plat::Button>(control); button && button->title().empty()) {
                clickMiddle(*s, window, control);
                return window;
            }
        ADD_FAILURE() << "no settings button: " << texts(window);
        return nullptr;
    };
    auto more = sweep(s, "company sign-on settings", settings);
    findings.insert(findings.end(), more.begin(), more.end());
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheProjectsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "projects", [&] { return reachPage(s, 1, false, kPagesMode); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

TEST(ControlSweep, TheDesignsPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "designs", [&] { return reachPage(s, 2, false, kPagesMode); });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// "Summary" above a project's designs: the project's fonts and colours with their import buttons.
TEST(ControlSweep, TheSummaryPage) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "summary", [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 2, false, kPagesMode);
        return window && clickTitled(*s, window, "Summary") ? window : nullptr;
    });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The design page's toolbar in parts: its breadcrumb's steps, whose clicks leave the page (each
// then brings a new session to sweep on), one test each, and its right end.
namespace {

void sweepToolbar(double fromX, double toX) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, toolbar", [&] { return reachPage(s, 3, false, kPagesMode); },
                          [&](const plat::Rect& r) { return inToolbar(r) && r.midX() >= fromX && r.midX() < toX; });
    EXPECT_TRUE(findings.empty()) << report(findings);
}

}  // namespace

TEST(ControlSweep, TheDesignPagesToolbarProjectsStep) { sweepToolbar(0, 90); }

TEST(ControlSweep, TheDesignPagesToolbarProjectStep) { sweepToolbar(90, 220); }

TEST(ControlSweep, TheDesignPagesToolbarDesignStep) { sweepToolbar(220, 450); }

TEST(ControlSweep, TheDesignPagesToolbarRightEnd) { sweepToolbar(450, 900); }

// The layers outline and the canvas with its bar (zoom and background menus, every item chosen;
// the ruler, spots and conflicts switches), on the demo project in Xcode.
TEST(ControlSweep, TheDesignPagesCanvasColumn) {
    std::unique_ptr<Sweep> s;
    auto findings = sweep(s, "design, canvas", [&] { return reachPage(s, 3, true, kPagesMode); }, inCanvasColumn);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// The inspector: with no layer chosen, then with each kind of the demo design's layers chosen on
// the canvas or in the library's list: every section (scrolled into view) and its buttons.
namespace {

struct LayerKind {
    std::string name;
    // Chooses it on the design page (window number first).
    std::function<void(Sweep&, const std::string& w)> choose;
};

void PrintTo(const LayerKind& kind, std::ostream* out) { *out << kind.name; }

const std::vector<LayerKind> kLayerKinds{
    {"NoLayer", [](Sweep&, const std::string&) {}},
    {"Picture", [](Sweep& s, const std::string& w) { s.run("click " + w + " 262 142"); }},
    {"Text", [](Sweep& s, const std::string& w) { s.run("click " + w + " 300 235"); }},
    {"Shape", [](Sweep& s, const std::string& w) { s.run("click " + w + " 300 290"); }},
    // The group "Divider" holding the rule: a click on the canvas chooses the outermost layer there.
    {"Group", [](Sweep& s, const std::string& w) { s.run("click " + w + " 300 198"); }},
};

}  // namespace

class InspectorSweep : public ::testing::TestWithParam<LayerKind> {};

TEST_P(InspectorSweep, EverySectionAndItsButtons) {
    std::unique_ptr<Sweep> s;
    std::string kind = GetParam().name;
    for (auto& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto findings = sweep(s, "design, inspector (" + (kind == "nolayer" ? std::string("no layer") : kind) + ")", [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, true, kPagesMode);
        if (window) GetParam().choose(*s, std::to_string(s->number(window)));
        return window;
    }, inInspector);
    EXPECT_TRUE(findings.empty()) << GetParam().name << "\n" << report(findings);
}

INSTANTIATE_TEST_SUITE_P(ControlSweep, InspectorSweep, ::testing::ValuesIn(kLayerKinds),
                         [](const ::testing::TestParamInfo<LayerKind>& info) { return info.param.name; });

// The library below the inspector, each of its tabs chosen: its own controls and its list's rows.
class LibrarySweep : public ::testing::TestWithParam<int> {};

TEST_P(LibrarySweep, ItsTabsControlsAndRows) {
    std::unique_ptr<Sweep> s;
    const int tab = GetParam();
    auto findings = sweep(s, "design, library tab " + std::to_string(tab + 1), [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, true, kPagesMode);
        if (!window) return nullptr;
        // The tab buttons: the row of buttons at the library's top, left to right.
        std::vector<plat::ViewPtr> tabs;
        for (const auto& control : usableControls(window)) {
            const plat::Rect r = control->convertRectTo(control->visibleRect(), nullptr);
            if (inLibrary(r) && r.midY() > 600 - 366 && r.midY() < 600 - 340 && std::dynamic_pointer_cast<plat::Button>(control))
                tabs.push_back(control);
        }
        std::sort(tabs.begin(), tabs.end(), [](const plat::ViewPtr& a, const plat::ViewPtr& b) {
            return a->convertRectTo(a->bounds(), nullptr).minX() < b->convertRectTo(b->bounds(), nullptr).minX();
        });
        if (tabs.size() != 4) {
            ADD_FAILURE() << tabs.size() << " tab buttons: " << texts(window);
            return nullptr;
        }
        clickMiddle(*s, window, tabs[std::size_t(tab)]);
        return window;
    }, inLibrary);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

INSTANTIATE_TEST_SUITE_P(ControlSweep, LibrarySweep, ::testing::Range(0, 4));

// The tags popover's field: typing and Return add the tag (here, with a connection that never
// connects, its alert shows and the field is emptied): Return itself must show an effect.
TEST(ControlSweep, TheTagsPopover) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, false, kPagesMode);
        if (!window) return nullptr;
        s->number(window);  // laid out, as the run draws it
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
        const auto before = shownWindows();
        clickMiddle(*s, window, tags);
        plat::WindowPtr popover;
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible() && !before.count(shown.get())) popover = shown;
        if (!popover) ADD_FAILURE() << "no popover: " << s->printed();
        return popover;
    };
    auto findings = sweep(s, "tags popover", reach, {}, true);
    EXPECT_TRUE(findings.empty()) << report(findings);
}

// What a person does with the controls the sweep found dead before, through the run's commands:
// the sort button's menu shows (a window of its own, with its picture) and `choose Name` re-sorts;
// `find` finds a segment by its label; after a click on the canvas and going back, typing opens
// the projects' search.
TEST(ControlSweep, TheSortMenuAndTypingAfterTheCanvas) {
    if (!sweepMode().quick()) GTEST_SKIP() << "a walk through the run's commands, in the quick run alone";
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

    // The projects' sort menu, shown by a click with its picture, printed; Name chosen re-sorts.
    plat::ViewPtr sort;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (v.className() == "ORVByMenuButton" && !v.isHiddenOrHasHiddenAncestor()) sort = v.self();
    });
    ASSERT_TRUE(sort) << texts(window);
    std::size_t from = s->printed().size();
    clickMiddle(*s, window, sort);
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
    ASSERT_TRUE(s->waitUntil([&] { return find("Summary") != nullptr; }, 120));
    ASSERT_TRUE(s->waitUntil([&] { return showsText(window, "Fixture", true); }, 120));
    s->run("click " + w + " 90 115");
    ASSERT_TRUE(s->waitUntil([&] { return find("No Selection") != nullptr; }, 120));

    // A segmented control's segments are found by their labels: the notation switch's "HEX".
    from = s->printed().size();
    s->run("find " + w + " HEX");
    EXPECT_NE(s->printed().find("Found \"HEX\" in window " + w + " at ", from), std::string::npos) << s->printed().substr(from);

    // A layer chosen on the canvas (the red square), then back to the projects: typing searches.
    s->run("click " + w + " 262 142");
    s->run("click " + w + " 46 20");
    ASSERT_TRUE(s->waitUntil([&] { return find("Refresh") != nullptr; }, 120));
    s->run("type dem");
    EXPECT_TRUE(s->waitUntil([&] { return find("dem") != nullptr; }, 30)) << "typing opens the search: " << texts(window);
}

// The tags popover, as a person uses it: a click on Tags shows it (a window of its own, with its
// picture) with the keys in its field; `type alpha` and `key return` send the tag, or, as here
// where the stand-in service takes no WebSockets and the window's connection never connects, show
// the connection's alert; the field is emptied either way.
TEST(ControlSweep, TheTagsPopoverTakesATagTypedAndReturn) {
    if (!sweepMode().quick()) GTEST_SKIP() << "a walk through the run's commands, in the quick run alone";
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3);
    ASSERT_TRUE(window);
    s->number(window);  // laid out, as the run draws it
    plat::ViewPtr tagsButton;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        auto button = dynamic_cast<plat::Button*>(&v);
        if (button && !v.isHiddenOrHasHiddenAncestor() && button->title() == "Tags" &&
            v.convertRectTo(v.bounds(), nullptr).midX() >= 450)
            tagsButton = v.self();
    });
    ASSERT_TRUE(tagsButton) << texts(window);
    const auto before = shownWindows();
    const std::size_t from = s->printed().size();
    clickMiddle(*s, window, tagsButton);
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
