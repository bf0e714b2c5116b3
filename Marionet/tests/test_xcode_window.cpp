/*
 * Checks XCIDEWindow against simulated windows of several Xcode releases: the version tests that
 * choose a search path, the parts found along it, and the opening and closing of the inspector.
 * Each test opens a release, usually alters its node tree, and compares the objects handed out
 * with the fixture's own nodes. Found parts are kept by the window, so a test that changes the
 * tree takes a new window object before asking again. The journal records presses and the fake
 * clock records waits, which shows what was done and also what was left out.
 */
#include <functional>

#include "XcodeReleaseTest.h"
#include "foundation/Process.h"

namespace marionet_test {
namespace {

using orvtest::desktop::launch;
using orvtest::desktop::setRunning;

class XcodeWindowTest : public XcodeReleaseTest {
protected:
    // The text attribute through the object's own element.
    static std::string textOf(SafeAXElement& object, const char* attribute) {
        // "-" stands for an attribute that is absent or is not a text, so a table can expect its
        // absence like any other value.
        return object.safely(
            [&](const Element& e) { return e->attribute(attribute).stringValue().value_or("-"); });
    }
};

TEST_F(XcodeWindowTest, VersionGatesCompareTheShortVersionNumericallyAndFailWithoutOne) {
    struct Gate {
        const char* version;
        const char* release;
        bool atLeast;
    };
    // Parts compare as numbers: "9.4.1" is below "10.0" although the character 9 sorts after 1.
    // Equal numbers written differently are not always equal versions: "13.0" passes for "13", but
    // "12.00" does not reach "12.0".
    const Gate table[] = {
        {"12.0", "12.0", true}, {"12.1", "12.0", true}, {"11.7", "12.0", false},  {"9.4.1", "10.0", false},
        {"10.0", "9.0", true},  {"13.0", "13", true},   {"12.00", "12.0", false},
    };
    // Each row runs as a process of its own, so no row can be answered with the version of an
    // earlier one.
    pid_t pid = 5001;
    for (const auto& gate : table) {
        SCOPED_TRACE(std::string(gate.version) + " against " + gate.release);
        auto app = launch({pid++, "Xcode", "com.apple.dt.Xcode", gate.version, "1"});
        // The application must be listed as running before the comparison, since one that is not
        // running counts as having no version.
        setRunning({&app}, 0);
        auto w =
            AXWindow::create<XCIDEWindow>(orvtest::desktop::window(app, "Main.storyboard", {})->handle());
        desktop->resetCalls();
        EXPECT_EQ(w->applicationVersionIsGreaterThanOrEqualTo(gate.release), gate.atLeast);
        // Both questions are asked so that they are shown to be exact opposites, and together they
        // may ask for the pid only once.
        EXPECT_EQ(w->applicationVersionIsLessThan(gate.release), !gate.atLeast);
        EXPECT_EQ(desktop->calls(Call::pid), 1u);  // asked once per window object
    }

    // An application that no longer runs has no version: below every release, oldest paths.
    auto w = open("12.5");
    EXPECT_TRUE(w->applicationVersionIsGreaterThanOrEqualTo("12.0"));
    // The same window object answered true just before, so its version is looked up again for each
    // question, even though its pid is asked once.
    setRunning({}, 0);
    EXPECT_FALSE(w->applicationVersionIsGreaterThanOrEqualTo("1"));
    EXPECT_TRUE(w->applicationVersionIsLessThan("1"));
    // Without a version the window searches the oldest layout's paths, which do not exist in a
    // 12.5 window, so parts that are really there are not found.
    expectError([&] { w->editorGroup()->role(); }, AXElementError::notFound("editorGroup groups"));
    expectError([&] { w->inspector()->role(); }, AXElementError::notFound("inspector groups"));
}

// Every part of the window, its editor and canvas, on each release's layout.
TEST_F(XcodeWindowTest, EveryPartResolvesOnEachReleasesPaths) {
    // The fixtures outlive the loop because their Info.plist files are read at the end.
    std::vector<XcodeReleaseFixture> fixtures;
    pid_t pid = XcodeReleaseFixture::kPid;
    for (const auto& version : XcodeReleaseFixture::versions()) {
        SCOPED_TRACE(version);
        fixtures.push_back(XcodeReleaseFixture::make(version, pid++));
        // The reference is taken after push_back and used only within this round; the next
        // push_back may move the elements and would leave it dangling.
        const auto& f = fixtures.back();
        SystemSettings::setAppKitVersionNumber(f.appKitVersion);
        auto w = AXWindow::create<XCIDEWindow>(f.window->handle());
        EXPECT_TRUE(w->applicationVersionIsGreaterThanOrEqualTo(version));
        EXPECT_TRUE(w->hasToolbar());
        EXPECT_TRUE(w->hasInspector());
        EXPECT_EQ(w->hasAssistantEditor(), f.assistantEditor != nullptr);

        auto editor = w->editorGroup();
        // Only "15.0" starts with its outline hidden.
        EXPECT_EQ(editor->openOutlineIfNeeded(), version == "15.0");
        auto canvas = editor->canvas();
        // One row pairs the object that the window found with the fixture node it should stand
        // for, and with a role and an attribute text to read through it.
        struct Part {
            const char* name;
            std::shared_ptr<SafeAXElement> object;
            NodePtr node;
            const char* role;
            const char* attribute;
            std::string text;
        };
        std::vector<Part> parts = {
            {"tabBar", w->tabBar(), f.tabBar, "AXTabGroup", "AXDescription", "tab bar"},
            {"toolbar", w->toolbar(), f.toolbar, "AXToolbar", "AXDescription", "-"},
            {"editorGroup", editor, f.editorGroup, "AXGroup", "AXDescription", "Main.storyboard"},
            {"inspector", w->inspector(), f.inspector, "AXGroup", "AXDescription", "inspector"},
            {"jumpBar", editor->jumpBar(), f.jumpBar, "AXGroup", "AXIdentifier", "jump bar"},
            {"closeEditorButton", editor->closeEditorButton(), f.closeEditorButton, "AXButton",
             "AXDescription", "Close Editor"},
            {"canvas", canvas, f.canvas, "AXScrollArea", "AXTitle", "canvas"},
            {"outline", editor->outline(), f.outline(), "AXOutline", "AXDescription", "document outline"},
            {"outlineToggleButton", canvas->outlineToggleButton(), f.outlineToggle, "AXButton",
             "AXDescription", f.toggleWhenShown},
            {"scaleMenuButton", canvas->scaleMenuButton(), f.scaleMenuButton, "AXMenuButton", "AXHelp",
             "Current zoom"},
        };
        if (f.assistantEditor) {
            auto assistant = w->assistantEditor();
            parts.push_back({"assistantEditor", assistant, f.assistantEditor, "AXGroup", "AXDescription",
                             "ViewController.swift"});
            parts.push_back({"assistant closeEditorButton", assistant->closeEditorButton(),
                             f.assistantCloseButton, "AXButton", "AXDescription", "Close Editor"});
        } else {
            // Fetching the missing assistant succeeds; the error appears when its role is read.
            expectError([&] { w->assistantEditor()->role(); }, AXElementError::notFound("assistantEditor"));
        }
        for (const auto& part : parts) {
            SCOPED_TRACE(part.name);
            EXPECT_EQ(part.object->role(), part.role);
            EXPECT_EQ(textOf(*part.object, part.attribute), part.text);
            // Role and text could also fit a similar neighbour, so the element itself is compared
            // with the fixture's node.
            EXPECT_TRUE(stands(part.object, part.node));
        }
        EXPECT_TRUE(plat::ax::AXUIElement::equal(canvas->layoutArea(), f.layoutArea->handle()));
        // Asking again returns the objects held from before, not new ones.
        EXPECT_EQ(w->editorGroup(), editor);
        EXPECT_EQ(editor->canvas(), canvas);
    }

    // The bundles' Info.plist files, read by python3's plistlib.
    std::vector<std::string> args = {
        "-c",
        "import plistlib, sys\n"
        "for p in sys.argv[1:]:\n"
        "    with open(p, 'rb') as f: print(plistlib.load(f)['CFBundleShortVersionString'])\n"};
    std::string expected;
    for (const auto& f : fixtures) {
        // Paths and expected lines grow in the same order, and the script prints one version per
        // path, so the two texts can be compared whole. With -c, Python puts the first extra
        // argument at sys.argv[1].
        args.push_back(f.infoPlistPath);
        expected += f.version + "\n";
    }
    auto python = plat::runProcess("/usr/bin/python3", args);
    ASSERT_TRUE(python);
    EXPECT_EQ(python->exitStatus, 0) << python->errorOutput;
    EXPECT_EQ(python->output, expected);
    // Spells out the releases, so a version dropped from or added to the fixture's list is noticed
    // here and not silently accepted by the loop.
    EXPECT_EQ(expected, "8.2.1\n9.4.1\n10.3\n11.3\n12.5\n15.0\n");
}

TEST_F(XcodeWindowTest, TheEditorGroupIsTheCandidateDescribedLikeTheTitle) {
    open("12.5");
    // Candidates on the same path, in this order: "Edited", "Main.storyboard", "App".
    auto parent = release->editorGroup->parent();
    // The decoy goes in front of the real editor group, so simply taking the first candidate would
    // give the wrong one.
    parent->insertChild(0, plat::ax::Node::make("AXGroup", {{"AXDescription", "Edited"}}));
    parent->addChild("AXGroup", {{"AXDescription", "App"}});
    auto w = window();
    EXPECT_EQ(w->editorGroup()->role(), "AXGroup");
    EXPECT_TRUE(stands(w->editorGroup(), release->editorGroup));

    // Titles: the first and the last part count, a last "Edited" is left out; candidates are tried in
    // their order.
    const std::pair<const char*, const char*> titles[] = {
        {"App \u2014 Main.storyboard \u2014 Edited", "Main.storyboard"},
        {"Main.storyboard", "Main.storyboard"},
        {"Storyboards \u2014 Main.storyboard", "Main.storyboard"},
        {"App \u2014 Other \u2014 Edited", "App"},
        {"Edited \u2014 Main.storyboard", "Edited"},
        {"Storyboards \u2014 Main.storyboard \u2014 Storyboards", nullptr},
        {"Edited", nullptr},
        {"Storyboards - Main.storyboard", nullptr},  // a hyphen is no separator
    };
    // For "App — Other — Edited" the last part is dropped, leaving App and Other, and the "App"
    // candidate matches. In "Edited — Main.storyboard" the word comes first and therefore counts,
    // and its candidate is tried before the storyboard's. A middle part never counts, so the title
    // with "Storyboards" at both ends matches nothing.
    for (const auto& [title, taken] : titles) {
        SCOPED_TRACE(title);
        release->window->set("AXTitle", title);
        // A new window object for each title, so that an editor group found under the title before
        // is not handed out again.
        w = window();
        auto editor = w->editorGroup();
        if (taken)
            EXPECT_EQ(textOf(*editor, "AXDescription"), taken);
        else
            expectError([&] { editor->role(); }, AXElementError::notFound("editor group"));
    }

    // No path at all; a part whose window is gone.
    release->window->find("AXSplitGroup")->removeFromParent();
    w = window();
    expectError([&] { w->editorGroup()->role(); }, AXElementError::notFound("editorGroup groups"));
    // The window is a temporary that ends with this statement, so the editor outlives its parent
    // and cannot start a search.
    auto orphan = window()->editorGroup();
    expectError([&] { orphan->role(); }, AXElementError::parentGone("editorGroup"));
}

TEST_F(XcodeWindowTest, AnAssistantWithoutACloseButtonOnTheFirstPathEndsTheSearch) {
    auto w = open("10.3");  // its assistant lies on the second path
    EXPECT_TRUE(w->hasAssistantEditor());
    // A group on the first path without a "Close Editor" button.
    release->editorGroup->parent()
        ->addChild("AXSplitGroup")
        ->addChild("AXGroup", {{"AXDescription", "Decoy"}});
    auto fresh = window();
    // The real assistant is still on the second path. The decoy on the first one stops the search,
    // and the error below names the close button it lacks.
    EXPECT_FALSE(fresh->hasAssistantEditor());
    expectError([&] { fresh->assistantEditor()->role(); },
                AXElementError::notFound("assistantEditor.closeEditorButton"));
}

TEST_F(XcodeWindowTest, BeforeTwelveTheInspectorWaitsForTheViewButtonThenPressesIt) {
    auto w = open("11.3");
    release->setInspectorShown(false);
    EXPECT_FALSE(w->hasInspector());
    // Makes the toggle's role unreadable, so the wait for the button runs to its limit.
    release->inspectorToggle->inject(Call::copyAttribute, "AXRole", AXError::failure, -1);
    const std::size_t roleReads = release->inspectorToggle->calls(Call::copyAttribute, "AXRole");

    EXPECT_TRUE(w->openInspector());
    // Six reads with five waits of 0.2 between them make one second in total. The button is then
    // pressed although its role never became readable.
    EXPECT_EQ(release->inspectorToggle->calls(Call::copyAttribute, "AXRole") - roleReads, 6u);
    EXPECT_EQ(sleepsOf(0.2), 5u);
    // All sleeps together are also 5, so nothing else waited during the opening.
    EXPECT_EQ(clock->sleeps().size(), 5u);
    EXPECT_EQ(journal(), std::vector<std::string>{"show inspector"});
    EXPECT_TRUE(w->hasInspector());

    EXPECT_FALSE(w->openInspector());  // already shown: nothing pressed
    w->closeInspector();
    release->setInspectorShown(false);
    w->closeInspector();  // already hidden: nothing pressed
    EXPECT_EQ(journal(), (std::vector<std::string>{"show inspector", "hide inspector"}));
    // Neither the opening that found the inspector shown nor the two closings added a wait.
    EXPECT_EQ(sleepsOf(0.2), 5u);
}

TEST_F(XcodeWindowTest, FromTwelveTheInspectorToggleIsTheFirstToolbarButtonAboutTheInspector) {
    auto w = open("12.5");
    release->setInspectorShown(false);
    EXPECT_FALSE(w->hasInspector());
    EXPECT_TRUE(w->openInspector());
    // The button is compared by its node, because another toolbar button might also respond to a
    // press.
    EXPECT_TRUE(stands(w->toolbar()->toggleInspectorButton(), release->inspectorToggle));
    EXPECT_TRUE(release->inspectorShown());
    EXPECT_FALSE(w->openInspector());
    w->closeInspector();
    EXPECT_FALSE(release->inspectorShown());
    // The second close finds the inspector hidden and presses nothing; otherwise the toggle would
    // show it again and the journal would have a third entry.
    w->closeInspector();
    EXPECT_EQ(journal(), (std::vector<std::string>{"show inspector", "hide inspector"}));
    // From 12 on, the button is pressed without the timed wait that 11.3 needs.
    EXPECT_TRUE(clock->sleeps().empty());
}

}  // namespace
}  // namespace marionet_test
