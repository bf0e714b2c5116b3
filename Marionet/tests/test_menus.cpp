/*
 * Goes from the application through the menu bar and a bar item to a menu, and checks how items
 * are found, pressed and given another parent. The kind of name decides the match: MenuName
 * compares the whole title, MenuStartingWith its beginning and MenuEndingWith its end. Tests hold
 * the application, bar and menu in variables while they work, because parents are held weakly.
 * Reads are counted on the menu's fixture node, and presses show up in the journal or in an action
 * added to the node.
 */
#include <functional>

#include "XcodeTest.h"
#include "ui/Workspace.h"

namespace marionet_test {
namespace {

class MenuTest : public XcodeTest {
protected:
    NodePtr menuNode(const std::string& title) {
        // Reaches the fixture's node directly, without the wrappers under test, so counters can be
        // read and actions added there. The result of the first find is dereferenced, so the title
        // must exist in the menu bar.
        return xcode.menuBar->find("AXMenuBarItem", "AXTitle", plat::Value(title))->find("AXMenu");
    }
    bool xcodeIsActive() const {
        auto front = plat::Workspace::shared().frontmostApplication();
        // With no frontmost application this is false instead of a null access.
        return front && front->processIdentifier == xcode.app.pid;
    }
};

TEST_F(MenuTest, ItemsAreFoundByTitleOncePerRead) {
    struct Case {
        const char* what;
        const char* menu;
        // Returns the item whose resolution is checked; earlier items it resolves go first.
        std::function<std::shared_ptr<XCMenuItem>(XCMenu&)> ask;
        // Each case fills in either this or error: without an error the title is dereferenced.
        std::optional<std::string> title;  // the item's title, or
        std::optional<AXElementError> error;
        std::size_t childReads;  // AXChildren of the menu
        bool press = false;
    };
    const Case cases[] = {
        {"prefix",
         "Edit",
         [](XCMenu& m) { return m.menuItem(MenuStartingWith::undo); },
         "Undo Typing",
         {},
         1},
        {"whole title only",
         "Edit",
         [](XCMenu& m) { return m.menuItem(MenuName("Undo")); },
         {},
         AXElementError::notFound("menu item 'MenuName(rawValue: \"Undo\")'"),
         1},
        {"suffix with its space",
         "View",
         [](XCMenu& m) { return m.menuItem(MenuEndingWith::toggleUtilities); },
         "Show Utilities",
         {},
         1},
        {"document quote",
         "File",
         [](XCMenu& m) { return m.menuItem(MenuStartingWith::closeDocument); },
         "Close \u201CMain.storyboard\u201D",
         {},
         1},
        {"taken entry reads again",
         "Edit",
         [](XCMenu& m) {
             // This takes the entry for "Undo Typing" out of the list made by the first read. Redo
             // is still in that list, but the later request for "Undo Typing" finds its entry gone
             // and causes a second read, hence the expected 2.
             m.menuItem(MenuStartingWith::undo)->isEnabled();
             m.menuItem(MenuName("Redo"))->isEnabled();  // from the list, no read
             return m.menuItem(MenuName("Undo Typing"));
         },
         "Undo Typing",
         {},
         2},
        {"press activates first",
         "File",
         [](XCMenu& m) { return m.menuItem(MenuName::save); },
         "Save",
         {},
         1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = menuNode(c.menu);
        // The counter runs on over the cases, and the Edit menu appears in three of them, so only
        // the difference belongs to this case.
        const std::size_t readsBefore = node->calls(Call::copyAttribute, "AXChildren");
        // New wrappers for each case, so no list from an earlier case can answer.
        auto app = xcodeApp();
        auto bar = app->menu();
        auto menu = bar->menuItem(MenuName(c.menu))->menu();
        auto item = c.ask(*menu);
        if (c.error) {
            expectError([&] { item->isEnabled(); }, *c.error);
        } else {
            EXPECT_TRUE(item->isEnabled());
            EXPECT_EQ(titleOf(item), *c.title);
        }
        EXPECT_EQ(node->calls(Call::copyAttribute, "AXChildren") - readsBefore, c.childReads);
        if (c.press) {
            // If Xcode were already active, the check after the press would prove nothing.
            ASSERT_FALSE(xcodeIsActive());
            bool activeAtPress = false;
            // The action runs during the press and records whether the application is active at
            // that moment. It refers to a local variable, so the press must happen inside this
            // block.
            node->find("AXMenuItem", "AXTitle", plat::Value(*c.title))
                ->addAction("AXPress", [&](plat::ax::Node&) { activeAtPress = xcodeIsActive(); });
            item->press();
            EXPECT_TRUE(activeAtPress);
        }
    }
}

// A kind of name of the caller's own: it matches the whole title.
class ExactTitle final : public MenuNameProtocol {
public:
    explicit ExactTitle(std::string title) : title_(std::move(title)) {}
    std::string rawValue() const override { return title_; }

private:
    std::string title_;
};

TEST_F(MenuTest, SelectingTakesEveryKindOfName) {
    struct Case {
        const char* menu;
        // The names have different types and could not share one field, so each case wraps the
        // whole call.
        std::function<void(XCMenu&)> select;
        const char* pressed;
    };
    const Case cases[] = {
        {"File", [](XCMenu& m) { m.selectMenuItem(MenuName::save); }, "press Save"},
        {"Edit", [](XCMenu& m) { m.selectMenuItem(MenuStartingWith::undo); }, "press Undo Typing"},
        {"View", [](XCMenu& m) { m.selectMenuItem(MenuEndingWith::toggleUtilities); },
         "press Show Utilities"},
        {"File", [](XCMenu& m) { m.selectMenuItem(MenuStartingWith::closeDocument); },
         "press Close \u201CMain.storyboard\u201D"},
        {"Edit", [](XCMenu& m) { m.selectMenuItem(ExactTitle("Redo")); }, "press Redo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        // Leaves only this case's press in the journal, which is then compared as a whole and so
        // also rules out a second press.
        xcode.journal->lines.clear();
        auto app = xcodeApp();
        auto bar = app->menu();
        auto menu = bar->menuItem(MenuName(c.menu))->menu();
        c.select(*menu);
        EXPECT_EQ(xcode.journal->lines, std::vector<std::string>{c.pressed});
    }
    auto app = xcodeApp();
    auto bar = app->menu();
    auto edit = bar->menuItem(MenuName::edit)->menu();
    // The message speaks of a MenuName although an ExactTitle was passed: only the raw value of
    // the caller's name is carried over. "Undo" fails because the item's whole title is "Undo
    // Typing".
    expectError([&] { edit->selectMenuItem(ExactTitle("Undo")); },
                AXElementError::notFound("menu item 'MenuName(rawValue: \"Undo\")'"));
}

TEST_F(MenuTest, AMenusAndAnItemsParentCanBeSet) {
    auto app = xcodeApp();
    auto bar = app->menu();
    auto fileItem = bar->menuItem(MenuName::file);
    auto file = fileItem->menu();
    EXPECT_EQ(file->parent(), fileItem);
    auto save = file->menuItem(MenuName::save);
    EXPECT_EQ(save->parent(), file);

    auto editItem = bar->menuItem(MenuName::edit);
    auto edit = editItem->menu();
    // Both are moved away from their makers: the menu to the application, the item to another
    // menu.
    file->setParent(app);
    save->setParent(edit);
    EXPECT_EQ(file->parent(), app);
    EXPECT_EQ(save->parent(), edit);
    // Held weakly, like the parents given at construction.
    {
        auto other = xcodeApp();
        file->setParent(other);
        EXPECT_EQ(file->parent(), other);
    }
    // A released parent is reported as null, not as an error.
    EXPECT_EQ(file->parent(), nullptr);
    // The item still resolves in the menu that made it.
    EXPECT_TRUE(save->isEnabled());
    // By now the item's parent is the Edit menu and the File menu's parent is null, so the lookup
    // depends on neither of the parents set above.
    EXPECT_EQ(titleOf(save), "Save");
}

}  // namespace
}  // namespace marionet_test
