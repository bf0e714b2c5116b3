// Windowing, text and outline extensions, and copying text to the pasteboard.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "runtime/Runtime.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "ui/WindowCapture.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/WindowingExtensions.h"

using namespace plat;

namespace {

// A tree node that names its parent, like the design's layers.
struct Node : Object, mirelo::OutlineChild {
    // Taken by value and moved, so a string literal or a temporary costs no extra copy.
    explicit Node(std::string n) : name(std::move(n)) {}
    // Gives null for a top node, whose weak parent was never set, and for a node whose parent is
    // gone; either way a walk up the tree ends there.
    ObjectPtr outlineParent() const override { return parent.lock(); }
    std::string name;
    std::weak_ptr<Node> parent;
    std::vector<std::shared_ptr<Node>> children;
    // Links both ways: the parent owns the child, the child refers back weakly, so a branch does
    // not keep itself alive through a cycle.
    static std::shared_ptr<Node> add(const std::shared_ptr<Node>& parent, std::string name) {
        auto n = std::make_shared<Node>(std::move(name));
        n->parent = parent;
        parent->children.push_back(n);
        return n;
    }
};

// Data source over the node tree. A null item stands for the invisible root, so its children are
// the `top` list.
struct Source : OutlineViewDataSource {
    std::vector<std::shared_ptr<Node>> top;
    static std::shared_ptr<Node> node(const ObjectPtr& o) { return std::dynamic_pointer_cast<Node>(o); }
    long numberOfChildren(OutlineView&, const ObjectPtr& item) override {
        return long(item ? node(item)->children.size() : top.size());
    }
    // The index is not checked: it must lie below what numberOfChildren gave for the same item.
    ObjectPtr child(OutlineView&, long i, const ObjectPtr& item) override {
        return item ? node(item)->children[std::size_t(i)] : top[std::size_t(i)];
    }
    bool isItemExpandable(OutlineView&, const ObjectPtr& item) override { return item && !node(item)->children.empty(); }
};

// Top items t0..t29, then "a" > "a1" > "a11"; the outline sits in a short scroll view.
struct Fixture : ::testing::Test {
    // Members of a fixture are built anew for each test, so expansions and selections do not carry
    // over from one test to the next.
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<Node> a, a1, a11, stranger = std::make_shared<Node>("stranger");
    std::shared_ptr<OutlineView> outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 0));
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 100));

    void SetUp() override {
        for (int i = 0; i < 30; ++i) source->top.push_back(std::make_shared<Node>("t" + std::to_string(i)));
        a = std::make_shared<Node>("a");
        a1 = Node::add(a, "a1");
        a11 = Node::add(a1, "a11");
        // Comes after t0 to t29, so "a" has row 30 while everything is closed, well below the 100
        // points the scroll view shows.
        source->top.push_back(a);
        outline->addTableColumn(std::make_shared<TableColumn>("name"));
        outline->setDataSource(source);
        scroll->setDocumentView(outline);
        // Loads the rows once columns, data source and scroll view are in place; the tests start
        // from this state with all branches closed.
        outline->reloadData();
    }
    // Turns the recorded expand notifications into node names, keeping their order, so a test can
    // compare the order of opening and not just the result.
    std::vector<std::string> expandedInOrder(const NotificationCenter::Recorder& rec) {
        std::vector<std::string> out;
        for (auto& p : rec.named(kOutlineViewItemDidExpandNotification))
            out.push_back(Source::node(p.notification.userInfo.at(kOutlineViewItemKey).object())->name);
        return out;
    }
};

}  // namespace

TEST_F(Fixture, SelectItemRevealingParentsOpensFromTheTopSelectsAndScrolls) {
    // A selection on another row beforehand shows that the call replaces the selection instead of
    // adding to it.
    outline->selectRowIndexes({1}, false);
    // Must exist before the call under test, as it is there to catch the notifications posted
    // during it.
    NotificationCenter::Recorder rec;
    mirelo::selectItemRevealingParents(*outline, a11);
    // "a" has to open first: "a1" has no row of its own until its parent is expanded.
    EXPECT_EQ(expandedInOrder(rec), (std::vector<std::string>{"a", "a1"}));
    long r = outline->rowForItem(a11);
    // Rows 0 to 29 are t0 to t29, "a" is 30, "a1" is 31 and so "a11" is 32. ASSERT, because the
    // lines below use the row.
    ASSERT_EQ(r, 32);
    EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{r});
    EXPECT_TRUE(scroll->documentVisibleRect().contains(outline->rectOfRow(r)));

    // This node has no parent and is not in the data source, so it never gets a row; the earlier
    // selection has to survive.
    mirelo::selectItemRevealingParents(*outline, stranger);
    EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{r});
}

TEST_F(Fixture, SelectItemDoesNotScroll) {
    outline->expandItem(a);
    outline->expandItem(a1);
    outline->collapseItem(a);  // a11 stays loaded under a collapsed grandparent
    Rect before = scroll->documentVisibleRect();
    // Makes the messages known by name before perform sends "selectItem:" below; this way the test
    // covers the message and the function behind it.
    mirelo::registerWindowingMessages();
    runtime::perform(*outline, "selectItem:", Value(ObjectPtr(a11)));
    long r = outline->rowForItem(a11);
    // A row of 0 or more proves that the collapsed grandparent was opened again, since a hidden
    // item has none.
    ASSERT_GE(r, 0);
    EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{r});
    EXPECT_EQ(scroll->documentVisibleRect(), before);
    // Still -1, the value for no row scrolled to; together with the unchanged rectangle this shows
    // that selecting leaves the scroll position alone.
    EXPECT_EQ(outline->lastScrolledRow(), -1);
    mirelo::selectItem(*outline, stranger);
    EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{r});
}

TEST_F(Fixture, ExpandParentsSkipsAnAncestorWithoutARow) {
    // The look-up knows no row for "a" (as a project look-up that finds no group): nothing opens.
    auto lookup = [&](const ObjectPtr& item) { return item == a ? LONG_MAX : outline->rowForItem(item); };
    // LONG_MAX counts as "no row" here. "a1" has no row either while "a" is closed, so the walk
    // finds nothing to open.
    mirelo::expandParents(*outline, a11, lookup);
    EXPECT_FALSE(outline->isItemExpanded(a));
    // With "a" open by hand, the walk goes on below the skipped ancestor.
    outline->expandItem(a);
    // This time the look-up reports the missing row as -1, so both values for "not found" are
    // covered.
    mirelo::expandParents(*outline, a11, [&](const ObjectPtr& item) { return item == a ? -1 : outline->rowForItem(item); });
    EXPECT_TRUE(outline->isItemExpanded(a1));
    // Opening "a1" is what gives "a11" a row; a null item below has none and yields -1.
    EXPECT_GE(mirelo::row(*outline, a11), 0);
    EXPECT_EQ(mirelo::row(*outline, nullptr), -1);
}

TEST(WindowingExtensions, FindSubviewLooksAtDirectSubviewsOnly) {
    auto button = std::make_shared<Button>(Rect(0, 0, 50, 20), "B");
    auto child = std::make_shared<View>(), grandchild = std::make_shared<View>();
    child->setIdentifier("child");
    grandchild->setIdentifier("grandchild");
    // Builds button > child > grandchild, so the second identifier does exist in the tree, only
    // one level too deep to be found.
    child->addSubview(grandchild);
    button->addSubview(child);
    EXPECT_TRUE(mirelo::findSubviewWithIdentifier(*button, std::string("child")));
    EXPECT_FALSE(mirelo::findSubviewWithIdentifier(*button, std::string("grandchild")));
    // Without an identifier nothing matches, although the button does have a subview.
    EXPECT_FALSE(mirelo::findSubviewWithIdentifier(*button, std::nullopt));
    mirelo::registerWindowingMessages();
    // The message form takes the identifier as a Value and answers with a boolean Value, not with
    // the view.
    EXPECT_EQ(runtime::perform(*button, "findSubviewWithIdentifier:", Value("child")), Value(true));
    EXPECT_EQ(runtime::perform(*button, "findSubviewWithIdentifier:", Value("grandchild")), Value(false));
}

TEST(WindowingExtensions, MenuTitleColourForItemsWithAnAction) {
    auto menu = std::make_shared<Menu>();
    menu->setFont(Font::systemFont(11));
    // The handler does nothing, but its presence is what marks the item as one with an action;
    // "Section" below gets none.
    auto open = menu->addItem("Open", [](const ObjectPtr&) {});
    menu->addItem(MenuItem::separator());
    auto header = menu->addItem("Section");
    mirelo::setItemsTitleColor(*menu, Color::red());
    ASSERT_TRUE(open->attributedTitle());
    EXPECT_EQ(open->attributedTitle()->string(), "Open");
    auto attrs = open->attributedTitle()->attributesAt(0);
    // The attributed title has to carry the menu's own font of 11 points, or colouring the item
    // would also change its lettering.
    EXPECT_EQ(attrs.font, Font::systemFont(11));
    EXPECT_EQ(attrs.foregroundColor, Color::red());
    // Index 1 is the separator, between "Open" and "Section".
    EXPECT_FALSE(menu->itemAt(1)->attributedTitle());
    EXPECT_FALSE(header->attributedTitle());
}

TEST(WindowingExtensions, FontFromFile) {
    std::string text = fs::makeTemporaryDirectory("fonts") + "/notes.ttf";
    // ASSERT, so that a failed write cannot pass for a rejected font in the next check.
    ASSERT_TRUE(fs::writeAtomically(text, std::string("just some words\n")));
    // The name ends in .ttf but the content is plain words: the extension alone must not yield a
    // font.
    EXPECT_FALSE(mirelo::fontFromFile(text, 13));
    EXPECT_FALSE(mirelo::fontFromFile(std::nullopt, 13));
    // Needs the DejaVu fonts installed at this path; elsewhere the ASSERT below stops the test
    // before the font is dereferenced.
    auto font = mirelo::fontFromFile(std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 13);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "DejaVu Sans");
    EXPECT_EQ(font->pointSize(), 13);
    BitmapContext bc(60, 20);
    AttributedString("Hello", TextAttributes::withFont(*font, Color::black())).drawAtPoint(bc.context(), {2, 2});
    Image img = bc.makeImage();
    // Counts the pixels with any opacity. More than 20 of the 1200 must be marked, which shows
    // that the loaded font really draws glyphs.
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) ink += img.pixel(x, y).a > 0;
    EXPECT_GT(ink, 20);
}

TEST(WindowingExtensions, TextHeightCountsWrappedLines) {
    // Dereferenced without a check, so the font must be installed under this name.
    Font font = *Font::named("DejaVu Sans", 12);
    double line = mirelo::textHeight(font, "Layer", 183);
    EXPECT_NEAR(line, font.lineHeight(), 1);
    // About two and a half lines of 173 points (183 less the text view's padding).
    std::string text = "Rectangle Copy 12 with a long name that keeps going past the edge";
    // Width 0 lays the text out on one line, giving the full length to compare with the wrapping
    // width.
    double unwrapped = textlayout::size(AttributedString(text, TextAttributes::withFont(font)), 0).width;
    // Guards the premise: the length must lie between 386 and 479 points. The 40 points of slack
    // at either end leave room for breaking at words, so the text needs three lines.
    ASSERT_GT(unwrapped, 2 * 173 + 40);
    ASSERT_LT(unwrapped, 3 * 173 - 40);
    double three = mirelo::textHeight(font, text, 183);
    EXPECT_NEAR(three, 3 * line, 1);
    // A width of zero or less means no wrapping: even the long text is then one line high.
    EXPECT_NEAR(mirelo::textHeight(font, text, 0), line, 0.01);
    EXPECT_NEAR(mirelo::textHeight(font, text, -5), line, 0.01);
}

TEST(WindowingExtensions, ResizedKeepsLeftAndRight) {
    // The left two columns are red and the right two blue, so a mirrored result would be noticed.
    BitmapContext bc(4, 2);
    bc.context().setFillColor(Color::red());
    bc.context().fillRect(Rect(0, 0, 2, 2));
    bc.context().setFillColor(Color::blue());
    bc.context().fillRect(Rect(2, 0, 2, 2));
    Image big = mirelo::resized(bc.makeImage(), {40, 20});
    EXPECT_EQ(big.size(), (Size{40, 20}));
    // Tenfold enlargement puts the seam at x = 20. Samples at 5 and 35 stay clear of any blending
    // around it.
    EXPECT_EQ(big.pixel(5, 10), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(big.pixel(35, 10), (RGBA8{0, 0, 255, 255}));
    // Not a number, infinite and far too large: each has to give no image instead of an attempt to
    // allocate one.
    for (Size bad : {Size{NAN, 20}, Size{40, INFINITY}, Size{1e12, 20}})
        EXPECT_FALSE(mirelo::resized(bc.makeImage(), bad)) << bad.width << " x " << bad.height;
}

TEST(WindowingExtensions, WindowListImageOfThisProcessesWindows) {
    // Window coordinates count from the bottom: 880 + 20 reaches the top edge at 900. The capture
    // rectangle below counts from the top, so its origin 0, 0 meets the same corner.
    auto w = std::make_shared<Window>(Rect(0, 880, 20, 20), WindowStyle::Borderless);  // top left of a 900-high screen
    w->setBackgroundColor(Color::genericRGB(0, 1, 0));
    w->orderFront();
    // At nominal resolution one point is one pixel, so pixel 5, 5 is in the middle of the 10-point
    // capture on any display scale.
    Image img = mirelo::windowListImage({w->windowNumber()}, WindowImageOption::NominalResolution, Rect(0, 0, 10, 10));
    ASSERT_TRUE(img);
    EXPECT_EQ(img.pixel(5, 5), (RGBA8{0, 255, 0, 255}));
    w->orderOut();
    // Once ordered out, the window is not on screen any more and its number yields no image.
    EXPECT_FALSE(mirelo::windowListImage({w->windowNumber()}, 0, Rect(0, 0, 10, 10)));
}

TEST(FilesystemUtils, CopyToPasteboardLeavesOnlyThePlainString) {
    auto board = Pasteboard::general();
    board->clearContents();
    // Puts another type on the board first; were it not cleared by the copy, it would show up in
    // the list of types.
    board->setData({1, 2, 3}, PasteboardType::PNG);
    // Read after the set-up, so that only the copy itself can account for the increase.
    long before = board->changeCount();
    mirelo::FilesystemUtils::copyToPasteboard("#1e90ff");
    EXPECT_EQ(board->types(), std::vector<std::string>{PasteboardType::String});
    EXPECT_EQ(board->stringForType(PasteboardType::String), "#1e90ff");
    EXPECT_GT(board->changeCount(), before);
}
