#include <functional>

#include "XcodeTest.h"
#include "ui/Workspace.h"

namespace marionet_test {
namespace {

class MenuTest : public XcodeTest {
protected:
    NodePtr menuNode(const std::string& title) {
        return xcode.menuBar->find("AXMenuBarItem", "AXTitle", plat::Value(title))->find("AXMenu");
    }
    bool xcodeIsActive() const {
        auto front = plat::Workspace::shared().frontmostApplication();
        return front && front->processIdentifier == xcode.app.pid;
    }
};

TEST_F(MenuTest, ItemsAreFoundByTitleOncePerRead) {
    struct Case {
        const char* what;
        const char* menu;
        // Returns the item whose resolution is checked; earlier items it resolves go first.
        std::function<std::shared_ptr<XCMenuItem>(XCMenu&)> ask;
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
        const std::size_t readsBefore = node->calls(Call::copyAttribute, "AXChildren");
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
            ASSERT_FALSE(xcodeIsActive());
            bool activeAtPress = false;
            node->find("AXMenuItem", "AXTitle", plat::Value(*c.title))
                ->addAction("AXPress", [&](plat::ax::Node&) { activeAtPress = xcodeIsActive(); });
            item->press();
            EXPECT_TRUE(activeAtPress);
        }
    }
}

}  // namespace
}  // namespace marionet_test
