// The windowing stand-in: windows drawn to PNG (read back by ImageMagick), geometry and
// autoresizing, ordering and capture, modal runs, events, outline views, popovers, alerts,
// storyboards, pasteboards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Pasteboard.h"
#include "ui/Popover.h"
#include "ui/Workspace.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/WindowCapture.h"

using namespace plat;

namespace {

std::string magick(const std::vector<std::string>& args) {
    auto r = runProcess("/usr/bin/convert", args);
    return r ? r->output : "convert failed";
}

std::string pixelAt(const std::string& file, int x, int y) {
    return magick({file, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

std::string identify(const std::string& file) {
    auto r = runProcess("/usr/bin/identify", {"-format", "%wx%h", file});
    return r ? r->output : "identify failed";
}

// The window of the first check: grey content, red square at (50, 50) from the bottom left.
WindowPtr greyWindowWithRedSquare() {
    auto w = std::make_shared<Window>(Rect(100, 100, 320, 200), WindowStyle::Borderless);
    auto content = std::make_shared<View>(Rect(0, 0, 320, 200));
    content->setWantsLayer(true);
    content->layer()->backgroundColor = Color::genericGray(246.0 / 255);
    auto red = std::make_shared<View>(Rect(50, 50, 20, 20));
    red->setWantsLayer(true);
    red->layer()->backgroundColor = Color::genericRGB(1, 0, 0);
    content->addSubview(red);
    w->setContentView(content);
    return w;
}

}  // namespace

TEST(WindowImage, BorderlessWindowSavesAsPNGAtEachScale) {
    auto w = greyWindowWithRedSquare();
    std::string dir = fs::makeTemporaryDirectory("ui");
    struct Case { double scale; std::string size; };
    for (auto c : {Case{1, "320x200"}, Case{2, "640x400"}}) {
        std::string file = dir + "/w" + std::to_string(int(c.scale)) + ".png";
        ASSERT_TRUE(w->savePNG(file, c.scale));
        EXPECT_EQ(identify(file), c.size);
        int s = int(c.scale);
        EXPECT_EQ(pixelAt(file, 300 * s, 20 * s), "srgb(246,246,246)") << c.scale;
        EXPECT_EQ(pixelAt(file, 60 * s, 140 * s), "srgb(255,0,0)") << c.scale;   // 50..70 up from the bottom
        EXPECT_EQ(pixelAt(file, 60 * s, 60 * s), "srgb(246,246,246)") << c.scale;  // not mirrored
    }
}

TEST(Views, FlippedConversionsHitTestAndAutoresizing) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto flipped = std::make_shared<View>(Rect(10, 10, 100, 50));
    flipped->setFlipped(true);
    auto leaf = std::make_shared<View>(Rect(5, 5, 10, 10));  // near the top of `flipped`
    flipped->addSubview(leaf);
    root->addSubview(flipped);
    EXPECT_EQ(leaf->convertPointTo({0, 0}, root.get()), (Point{15, 45}));
    EXPECT_EQ(root->hitTest({20, 50}), leaf.get());
    EXPECT_EQ(root->hitTest({20, 20}), flipped.get());
    leaf->setHidden(true);
    EXPECT_EQ(root->hitTest({20, 50}), flipped.get());

    // Width and right margin flexible: the width takes its share of the change by length.
    auto child = std::make_shared<View>(Rect(10, 10, 60, 20));
    child->setAutoresizingMask(AutoresizingMask::WidthSizable | AutoresizingMask::MaxXMargin | AutoresizingMask::MinYMargin);
    root->addSubview(child);
    root->setFrameSize({400, 150});
    EXPECT_EQ(child->frame(), Rect(10, 60, 60 + 200.0 * 60 / 190, 20));
    EXPECT_EQ(leaf->window(), nullptr);
    EXPECT_EQ(flipped->superview(), root.get());
}

TEST(Windows, OrderLevelsChildrenAndCapture) {
    auto& app = Application::shared();
    auto back = greyWindowWithRedSquare();
    auto front = std::make_shared<Window>(Rect(0, 0, 50, 50), WindowStyle::Borderless);
    front->setBackgroundColor(Color::genericRGB(0, 0, 1));
    auto floating = std::make_shared<Window>(Rect(0, 0, 10, 10), WindowStyle::Borderless);
    floating->setLevel(WindowLevel::Floating);
    back->orderFront();
    floating->orderFront();
    front->orderFront();
    auto order = app.orderedWindows();
    auto pos = [&](const WindowPtr& w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(pos(floating), pos(front));
    EXPECT_LT(pos(front), pos(back));
    auto child = std::make_shared<Window>(Rect(0, 0, 5, 5), WindowStyle::Borderless);
    back->addChildWindow(child);
    back->orderFront();
    order = app.orderedWindows();
    EXPECT_EQ(pos(child) + 1, pos(back));
    back->orderOut();
    EXPECT_FALSE(child->isVisible());

    // Capture: window-list y runs down from the primary screen's top (900 points high here).
    back->orderFront();                          // window-list rect (100, 600, 320, 200)
    front->setFrame(Rect(110, 900 - 610 - 50, 50, 50));  // window-list rect (110, 610, 50, 50)
    front->orderFront();
    Image img = windowListImage({front->windowNumber(), back->windowNumber()}, WindowImageOption::NominalResolution,
                                Rect(100, 600, 320, 200));
    ASSERT_TRUE(img);
    EXPECT_EQ(img.pixelWidth(), 320);
    EXPECT_EQ(img.pixel(20, 20), (RGBA8{0, 0, 255, 255}));     // the front window, listed first
    EXPECT_EQ(img.pixel(300, 20), (RGBA8{246, 246, 246, 255}));
    EXPECT_EQ(img.pixel(60, 140), (RGBA8{255, 0, 0, 255}));
    Image best = windowListImage({back->windowNumber()}, WindowImageOption::BestResolution, Rect::null());
    EXPECT_EQ(best.pixelWidth(), 640);  // the main screen's scale; the null rect covers the window
    EXPECT_FALSE(windowListImage({999999}, 0, Rect(0, 0, 10, 10)));
    back->orderOut();
    front->orderOut();
    floating->orderOut();
}

TEST(Modal, RunsNestTheMainRunLoop) {
    auto& app = Application::shared();
    auto outer = std::make_shared<Window>(Rect(0, 0, 10, 10));
    auto inner = std::make_shared<Window>(Rect(0, 0, 10, 10));
    std::vector<std::string> seen;
    long innerResponse = 0;
    DispatchQueue::main()->async([&] {
        seen.push_back(app.modalWindow() == outer ? "outer" : "?");
        innerResponse = app.runModalForWindow(inner);
        seen.push_back(app.modalWindow() == outer ? "outer again" : "?");
        app.stopModalWithCode(ModalResponse::OK);
    });
    DispatchQueue::main()->async([&] {
        seen.push_back(app.modalWindow() == inner ? "inner" : "?");
        app.stopModalWithCode(ModalResponse::Cancel);
    });
    long outerResponse = app.runModalForWindow(outer);
    EXPECT_EQ(outerResponse, ModalResponse::OK);
    EXPECT_EQ(innerResponse, ModalResponse::Cancel);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "outer again"}));
    EXPECT_EQ(app.modalWindow(), nullptr);

    auto session = app.beginModalSessionForWindow(inner);
    EXPECT_EQ(app.runModalSession(session), ModalResponse::Continue);
    app.stopModalWithCode(7);
    EXPECT_EQ(app.runModalSession(session), 7);
    app.endModalSession(session);
    EXPECT_TRUE(session->ended);
    inner->orderOut();
    outer->orderOut();
}

TEST(Events, MonitorsAndDelivery) {
    auto& app = Application::shared();
    struct ClickView : View {
        using View::View;
        int clicks = 0;
        void mouseDown(const Event&) override { ++clicks; }
    };
    auto w = std::make_shared<Window>(Rect(0, 0, 100, 100), WindowStyle::Borderless);
    auto target = std::make_shared<ClickView>(Rect(10, 10, 20, 20));
    w->contentView()->addSubview(target);
    std::vector<int> localKeys;
    int globalClicks = 0;
    bool swallow = false;
    auto local = app.addLocalMonitor(EventMasks::LeftMouseDown | EventMasks::RightMouseDown, [&](const EventPtr& e) {
        return swallow ? nullptr : e;
    });
    auto keys = app.addLocalMonitor(EventMasks::KeyUp, [&](const EventPtr& e) {
        localKeys.push_back(e->keyCode());
        return e;
    });
    auto global = app.addGlobalMonitor(EventMasks::LeftMouseDown | EventMasks::RightMouseDown, [&](const EventPtr&) { ++globalClicks; });
    EXPECT_EQ(EventMasks::LeftMouseDown | EventMasks::RightMouseDown, 10u);
    EXPECT_EQ(EventMasks::KeyUp, 2048u);

    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {15, 15}, w));
    swallow = true;
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {15, 15}, w));
    app.sendEvent(Event::key(EventType::KeyUp, KeyCode::Escape, "\x1b", w));
    app.postOtherApplicationEvent(Event::mouse(EventType::RightMouseDown, {0, 0}, nullptr));
    EXPECT_EQ(target->clicks, 1);
    EXPECT_EQ(localKeys, std::vector<int>{53});
    EXPECT_EQ(globalClicks, 1);
    for (auto t : {local, keys, global}) app.removeMonitor(t);
    app.postOtherApplicationEvent(Event::mouse(EventType::LeftMouseDown, {0, 0}, nullptr));
    EXPECT_EQ(globalClicks, 1);
}

namespace {
// A tree of named items: "a" > "a1" > "a11", and "b".
struct Item : Object {
    explicit Item(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<std::shared_ptr<Item>> children;
};

struct Tree : OutlineViewDataSource, OutlineViewDelegate {
    std::vector<std::shared_ptr<Item>> top;
    std::vector<std::string> calls;
    int selectionChanges = 0;
    long numberOfChildren(OutlineView&, const ObjectPtr& item) override {
        auto i = std::dynamic_pointer_cast<Item>(item);
        calls.push_back("count " + (i ? i->name : std::string("root")));
        return long(i ? i->children.size() : top.size());
    }
    ObjectPtr child(OutlineView&, long index, const ObjectPtr& item) override {
        auto i = std::dynamic_pointer_cast<Item>(item);
        return i ? i->children[std::size_t(index)] : top[std::size_t(index)];
    }
    bool isItemExpandable(OutlineView&, const ObjectPtr& item) override {
        auto i = std::dynamic_pointer_cast<Item>(item);
        return i && !i->children.empty();
    }
    ViewPtr viewFor(OutlineView&, const TableColumnPtr&, const ObjectPtr& item) override {
        return TextField::label(std::dynamic_pointer_cast<Item>(item)->name);
    }
    void selectionDidChange(OutlineView&) override { ++selectionChanges; }
};

std::shared_ptr<Tree> makeTree() {
    auto t = std::make_shared<Tree>();
    auto a = std::make_shared<Item>("a"), a1 = std::make_shared<Item>("a1"), a11 = std::make_shared<Item>("a11");
    a1->children = {a11};
    a->children = {a1};
    t->top = {a, std::make_shared<Item>("b")};
    return t;
}
}  // namespace

TEST(Outline, RowsParentsExpansionAndSelectionFollowItems) {
    auto tree = makeTree();
    auto a = tree->top[0], a1 = a->children[0], a11 = a1->children[0], b = tree->top[1];
    auto outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 100));
    outline->addTableColumn(std::make_shared<TableColumn>("name"));
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
    EXPECT_EQ(tree->calls, std::vector<std::string>{"count root"});  // children only once expanded
    EXPECT_EQ(outline->numberOfRows(), 2);
    EXPECT_EQ(outline->rowForItem(b), 1);
    EXPECT_EQ(outline->rowForItem(a1), -1);
    EXPECT_EQ(outline->parentForItem(a1), nullptr);  // never loaded

    outline->selectRowIndexes({1}, false);  // b
    EXPECT_EQ(tree->selectionChanges, 1);
    NotificationCenter::Recorder rec;
    outline->expandItem(a);
    EXPECT_TRUE(outline->isItemExpanded(a));
    EXPECT_EQ(outline->rowForItem(a1), 1);
    EXPECT_EQ(outline->parentForItem(a1), a);
    EXPECT_EQ(outline->selectedRow(), 2);  // still b
    EXPECT_EQ(tree->selectionChanges, 2);
    EXPECT_EQ(rec.count(kOutlineViewItemWillExpandNotification), 1u);
    EXPECT_EQ(rec.count(kOutlineViewItemDidExpandNotification), 1u);
    EXPECT_EQ(outline->parentForItem(a11), nullptr);  // a1 not expanded yet: a11 unknown
    outline->expandItem(b);                           // not expandable
    EXPECT_FALSE(outline->isItemExpanded(b));
    EXPECT_EQ(outline->itemAtRow(5), nullptr);

    // Row views come from the delegate, for rows in view.
    auto v = std::dynamic_pointer_cast<TextField>(outline->viewAt(0, 1, true));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stringValue(), "a1");
    outline->collapseItem(a);
    EXPECT_EQ(outline->rowForItem(a1), -1);
    EXPECT_EQ(outline->selectedRow(), 1);
}

TEST(Outline, InsertingRemovingAndExpandingKeepTheCellsOfTheRowsThatStay) {
    auto tree = makeTree();
    auto a = tree->top[0], b = tree->top[1];
    auto outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 100));
    outline->addTableColumn(std::make_shared<TableColumn>("name"));
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
    auto cellOf = [&](const ObjectPtr& item) { return outline->viewAt(0, outline->rowForItem(item), true); };
    auto first = cellOf(a), second = cellOf(b);
    ASSERT_TRUE(first && second);

    // A row inserted before b: a keeps its cell, b keeps its own one row further down.
    auto c = std::make_shared<Item>("c");
    tree->top.insert(tree->top.begin() + 1, c);
    outline->insertItems({1}, nullptr, 0);
    EXPECT_EQ(cellOf(a), first);
    EXPECT_EQ(outline->rowForItem(b), 2);
    EXPECT_EQ(cellOf(b), second);
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(cellOf(c))->stringValue(), "c");
    // Expanded and collapsed, a keeps it; removed, b's cell leaves the table.
    outline->expandItem(a);
    EXPECT_EQ(cellOf(a), first);
    outline->collapseItem(a);
    EXPECT_EQ(cellOf(a), first);
    tree->top.erase(tree->top.begin() + 2);
    outline->removeItems({2}, nullptr, 0);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(cellOf(a), first);
    // A reload asks for every cell again.
    outline->reloadData();
    EXPECT_NE(cellOf(a), first);
}

TEST(Outline, AClickOnATriangleExpandsAndCollapsesItsRowAndSelectsNothing) {
    auto tree = makeTree();
    auto a = tree->top[0], a1 = a->children[0];
    auto w = std::make_shared<Window>(Rect(0, 0, 200, 100), WindowStyle::Borderless);
    auto outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 100));
    w->contentView()->addSubview(outline);
    outline->addTableColumn(std::make_shared<TableColumn>("name"));
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
    auto click = [&](long row, double x) {
        const Rect r = outline->rectOfRow(row);
        outline->mouseDown(*Event::mouse(EventType::LeftMouseDown, outline->convertPointToWindow({x, r.midY()}), w));
    };
    const double indent = outline->indentationPerLevel();
    EXPECT_EQ(outline->frameOfOutlineCellAtRow(1), Rect());  // b does not expand
    click(0, indent / 2);
    EXPECT_TRUE(outline->isItemExpanded(a));
    EXPECT_TRUE(outline->selectedRowIndexes().empty());
    // The child's triangle sits one level further in; a click left of it is a plain row click.
    ASSERT_EQ(outline->rowForItem(a1), 1);
    EXPECT_EQ(outline->frameOfOutlineCellAtRow(1).minX(), indent);
    click(1, indent / 2);
    EXPECT_FALSE(outline->isItemExpanded(a1));
    EXPECT_EQ(outline->selectedRow(), 1);
    click(1, indent * 1.5);
    EXPECT_TRUE(outline->isItemExpanded(a1));
    click(0, indent / 2);
    EXPECT_FALSE(outline->isItemExpanded(a));
    EXPECT_EQ(outline->numberOfRows(), 2);
    // Past the triangle the click selects the row, as before.
    click(0, 100);
    EXPECT_EQ(outline->selectedRow(), 0);
    EXPECT_FALSE(outline->isItemExpanded(a));
}

// The outline column's cells start after their level's indent and the triangle's place, other
// columns' cells do not; each expandable row shows its triangle there, in grey, the other rows none.
TEST(Outline, TheOutlineColumnIndentsEachLevelAndShowsTheTriangles) {
    auto tree = makeTree();
    auto a = tree->top[0];
    auto outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 100));
    auto mark = std::make_shared<TableColumn>("mark"), name = std::make_shared<TableColumn>("name");
    mark->setWidth(20);
    outline->addTableColumn(mark);
    outline->addTableColumn(name);
    outline->setOutlineTableColumn(name);
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
    outline->expandItem(a);
    const double indent = outline->indentationPerLevel(), column = outline->columnSpan(1).first;
    ASSERT_EQ(outline->levelForRow(1), 1);  // a1
    EXPECT_EQ(outline->frameOfCellAtColumn(0, 1).minX(), 0);
    EXPECT_EQ(outline->frameOfCellAtColumn(1, 0).minX(), column + indent);
    EXPECT_EQ(outline->frameOfCellAtColumn(1, 1).minX(), column + 2 * indent);
    EXPECT_EQ(outline->frameOfCellAtColumn(1, 2).minX(), column + indent);  // b: no triangle, same place
    EXPECT_EQ(outline->viewAt(1, 1, true)->frame().minX(), column + 2 * indent);
    EXPECT_EQ(outline->frameOfOutlineCellAtRow(1), Rect(column + indent, outline->rectOfRow(1).minY(), indent,
                                                        outline->rectOfRow(1).height()));

    const Image picture = outline->renderImage();
    ASSERT_TRUE(picture);
    for (long row = 0; row < 3; ++row) {
        const Rect place = outline->frameOfOutlineCellAtRow(row).width() <= 0
                               ? Rect(column + double(outline->levelForRow(row)) * indent, outline->rectOfRow(row).minY(),
                                      indent, outline->rectOfRow(row).height())
                               : outline->frameOfOutlineCellAtRow(row);
        const RGBA8 middle = picture.pixel(int(place.midX()), int(place.midY()));
        if (row == 2)  // b does not expand
            EXPECT_EQ(middle.a, 0) << "row " << row;
        else
            EXPECT_TRUE(std::abs(int(middle.r) - 115) <= 2 && middle.r == middle.b && middle.a == 255)
                << "row " << row << ": " << int(middle.r) << " alpha " << int(middle.a);
    }
}

TEST(Popover, ShownOnMaxYOfAButtonPostsShowAndClose) {
    auto w = std::make_shared<Window>(Rect(100, 100, 300, 200), WindowStyle::Borderless);
    auto button = std::make_shared<Button>(Rect(20, 20, 80, 24), "Tags");
    w->contentView()->addSubview(button);
    w->orderFront();
    auto vc = std::make_shared<ViewController>();
    vc->setView(std::make_shared<View>(Rect(0, 0, 120, 60)));
    auto presenter = std::make_shared<ViewController>();
    presenter->setView(w->contentView());

    NotificationCenter::Recorder rec;
    presenter->presentAsPopover(vc, button->bounds(), button, RectEdge::MaxY, PopoverBehavior::Transient);
    auto popover = vc->presentationPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(rec.count(kPopoverWillShowNotification), 1u);
    EXPECT_EQ(rec.count(kPopoverDidShowNotification), 1u);
    EXPECT_EQ(rec.named(kPopoverDidShowNotification)[0].notification.object, popover);
    EXPECT_GE(popover->window()->frame().minY(), w->frame().minY() + 44);  // above the button
    EXPECT_EQ(popover->window()->parentWindow(), w);
    EXPECT_EQ(vc->view()->window(), popover->window());
    EXPECT_TRUE(vc->isAppeared());
    EXPECT_EQ(presenter->presentedViewControllers().size(), 1u);

    presenter->dismiss(vc);
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(rec.count(kPopoverWillCloseNotification), 1u);
    EXPECT_EQ(rec.count(kPopoverDidCloseNotification), 1u);
    EXPECT_TRUE(presenter->presentedViewControllers().empty());
    EXPECT_FALSE(vc->isAppeared());
    w->orderOut();
}

TEST(Alerts, ScriptedAnswersAndUnscriptedFailures) {
    std::vector<std::string> failures;
    AlertScript script([&](const std::string& m) { failures.push_back(m); });
    auto alert = std::make_shared<Alert>();
    alert->setMessageText("Delete design?");
    alert->setInformativeText("It cannot be undone.");
    alert->setAlertStyle(AlertStyle::Critical);
    alert->addButton("OK");
    alert->addButton("Cancel");
    script.answer("Cancel");
    EXPECT_EQ(alert->runModal(), 1001);
    ASSERT_EQ(script.presented().size(), 1u);
    auto seen = script.presented()[0];
    EXPECT_EQ(seen.messageText, "Delete design?");
    EXPECT_EQ(seen.informativeText, "It cannot be undone.");
    EXPECT_EQ(seen.style, AlertStyle::Critical);
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(failures.empty());

    EXPECT_EQ(alert->runModal(), 1000);  // unscripted: first button, and a failure reported
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Delete design?"), std::string::npos);

    OpenPanel panel;
    panel.canChooseDirectories = true;
    script.answer("Open", {"/tmp/x"});
    EXPECT_EQ(panel.runModal(), ModalResponse::OK);
    EXPECT_EQ(panel.url(), "/tmp/x");
    script.answer("Cancel");
    EXPECT_EQ(panel.runModal(), ModalResponse::Cancel);
    EXPECT_EQ(script.presented().back().kind, PresentedModal::Kind::OpenPanel);

    long sheetResponse = 0;
    auto w = std::make_shared<Window>(Rect(0, 0, 10, 10));
    script.answer("OK");
    alert->beginSheetModal(w, [&](long r) { sheetResponse = r; });
    EXPECT_EQ(sheetResponse, 0);  // answered later, on the main queue
    RunLoop::drain();
    EXPECT_EQ(sheetResponse, 1000);
    EXPECT_TRUE(script.presented().back().asSheet);

    std::vector<std::string> unused;
    {
        AlertScript inner([&](const std::string& m) { unused.push_back(m); });
        inner.answer("OK");
    }
    EXPECT_EQ(unused.size(), 1u);  // an answer never asked for is a failure too
}

TEST(Storyboards, FactoriesByStoryboardAndIdentifier) {
    Storyboard::registerController("MireloMain", "LoginViewController", [] { return std::make_shared<ViewController>(); });
    auto sb = Storyboard::named("MireloMain");
    ASSERT_TRUE(sb);
    auto vc = sb->instantiate<ViewController>("LoginViewController");
    ASSERT_TRUE(vc);
    EXPECT_EQ(vc->storyboardIdentifier(), "LoginViewController");
    EXPECT_NE(sb->instantiate<ViewController>("LoginViewController"), vc);  // a new one each time
    EXPECT_EQ(sb->instantiateController("Nope"), nullptr);
    EXPECT_EQ(Storyboard::named("Unknown"), nullptr);

    Nib::registerNib("Tags", [](const ObjectPtr& owner) {
        auto view = std::make_shared<View>(Rect(0, 0, 40, 30));
        std::dynamic_pointer_cast<ViewController>(owner)->setView(view);
        return std::vector<ObjectPtr>{view};
    });
    auto tags = std::make_shared<ViewController>("Tags");
    EXPECT_EQ(tags->view()->frame().size, (Size{40, 30}));
    EXPECT_FALSE(Nib::instantiate("Missing", nullptr));
}

TEST(Pasteboards, TypesAndChangeCount) {
    auto pb = Pasteboard::withName("test-board");
    long before = pb->changeCount();
    pb->clearContents();
    pb->setString("x");
    pb->setData({1, 2}, PasteboardType::PNG);
    EXPECT_EQ(pb->types(), (std::vector<std::string>{PasteboardType::String, PasteboardType::PNG}));
    EXPECT_EQ(pb->declareTypes({PasteboardType::String}), before + 2);
    EXPECT_FALSE(pb->setData({1}, PasteboardType::PNG));  // not declared
    EXPECT_TRUE(pb->setString("y"));
    EXPECT_EQ(pb->stringForType(), "y");
    EXPECT_FALSE(pb->dataForType(PasteboardType::PNG));
    EXPECT_NE(Pasteboard::general(), pb);
}

TEST(Views, TrackingAreasGetEnteredAndExited) {
    struct Hover : View {
        using View::View;
        std::vector<std::string> seen;
        void mouseEntered(const Event&) override { seen.push_back("entered"); }
        void mouseExited(const Event&) override { seen.push_back("exited"); }
    };
    auto w = std::make_shared<Window>(Rect(0, 0, 100, 100), WindowStyle::Borderless);
    auto hover = std::make_shared<Hover>(Rect(10, 10, 20, 20));
    hover->addTrackingArea(std::make_shared<TrackingArea>(Rect(), TrackingOptions::MouseEnteredAndExited | TrackingOptions::InVisibleRect |
                                                                      TrackingOptions::ActiveAlways, hover));
    w->contentView()->addSubview(hover);
    for (Point p : {Point{5, 5}, Point{15, 15}, Point{16, 16}, Point{50, 50}})
        Application::shared().sendEvent(Event::mouse(EventType::MouseMoved, p, w));
    EXPECT_EQ(hover->seen, (std::vector<std::string>{"entered", "exited"}));
}

// As the design canvas tracks the pointer over the layers drawn above it: the area's owner hears
// each move inside its area, once, whichever view lies under the pointer; that view hears it too.
TEST(Views, AMoveGoesToTheOwnerOfATrackingAreaThatAsksForMovesAndToTheViewUnderIt) {
    struct Moves : View {
        using View::View;
        int moves = 0;
        void mouseMoved(const Event&) override { ++moves; }
    };
    auto w = std::make_shared<Window>(Rect(0, 0, 100, 100), WindowStyle::Borderless);
    auto canvas = std::make_shared<Moves>(Rect(0, 0, 80, 80));
    auto layer = std::make_shared<Moves>(Rect(10, 10, 20, 20));
    canvas->addTrackingArea(
        std::make_shared<TrackingArea>(Rect(0, 0, 80, 80), TrackingOptions::MouseMoved | TrackingOptions::ActiveAlways, canvas));
    canvas->addSubview(layer);
    w->contentView()->addSubview(canvas);
    for (Point p : {Point{15, 15}, Point{50, 50}, Point{90, 90}})
        Application::shared().sendEvent(Event::mouse(EventType::MouseMoved, p, w));
    EXPECT_EQ(canvas->moves, 2) << "over its layer, over itself; outside its area nothing";
    EXPECT_EQ(layer->moves, 1);
}

TEST(WorkspaceOpeners, AnApplicationTakesWhatIsOpenedWithItsProgram) {
    auto& workspace = plat::Workspace::shared();
    std::vector<std::string> received;
    bool accept = true;
    workspace.setOpener("/Apps/Xcode.app/Contents/MacOS/Xcode", [&](const std::vector<std::string>& urls) {
        received.insert(received.end(), urls.begin(), urls.end());
        return accept;
    });
    EXPECT_TRUE(workspace.openFile("/p/Main.xib", "/Apps/Xcode.app/Contents/MacOS/Xcode"));
    EXPECT_TRUE(workspace.openURLs({"file:///p/a.swift", "file:///p/b.swift"}, "/Apps/Xcode.app/Contents/MacOS/Xcode"));
    EXPECT_TRUE(workspace.openFile("/p/Other.txt", "/Apps/TextEdit")) << "no opener: only recorded";
    EXPECT_EQ(received, (std::vector<std::string>{"file:///p/Main.xib", "file:///p/a.swift", "file:///p/b.swift"}));
    accept = false;
    EXPECT_FALSE(workspace.openURLs({"file:///p/c.swift"}, "/Apps/Xcode.app/Contents/MacOS/Xcode")) << "refused";
    workspace.setOpener("/Apps/Xcode.app/Contents/MacOS/Xcode", {});
    EXPECT_TRUE(workspace.openURLs({"file:///p/d.swift"}, "/Apps/Xcode.app/Contents/MacOS/Xcode"));
    EXPECT_EQ(received.size(), 4u);
}

// A link goes to the desktop's opener, xdg-open as PATH finds it, as its one argument and without
// a shell; the caller does not wait for it, and a failing or missing opener is logged.
TEST(WorkspaceLinks, XdgOpenOnPathGetsTheLinkAloneAndNobodyWaitsForIt) {
    const std::string dir = plat::fs::makeTemporaryDirectory("xdg-open");
    const std::string script = dir + "/xdg-open";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "case \"$1\" in https://fail.example/*|https://*@fail.example/*) exit 4;; esac\n"
               "printf '%s\\n' \"$#\" \"$1\" > \"" << dir << "/args.tmp\"\n"
               "mv \"" << dir << "/args.tmp\" \"" << dir << "/args\"\n"
               // Held until the test lets it go (a minute at most): a caller that waited for it
               // would be held as long.
               "i=0; while [ ! -e \"" << dir << "/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    plat::LogCapture log;
    auto& workspace = plat::Workspace::shared();
    const std::string link = "https://example.com/a b?q='x';rm -rf $HOME&y=`id`";
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(workspace.openURL(link));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not waited for";
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return plat::fs::exists(dir + "/args"); }));
    EXPECT_EQ(plat::fs::readText(dir + "/args").value_or(""), "1\n" + link + "\n");
    EXPECT_TRUE(plat::fs::writeAtomically(dir + "/release", ""));

    EXPECT_TRUE(workspace.openURL("https://fail.example/"));
    EXPECT_TRUE(waitFor([&] { return log.contains("xdg-open ended with status 4"); })) << log.text();
    // A failed opener's line names the link's host, never its token, password or query.
    log.clear();
    EXPECT_TRUE(workspace.openURL("https://fail.example/auth/tok3n-SECRET?url=https%3A%2F%2Fapp%2Fq%3Dsession-SECRET"));
    EXPECT_TRUE(workspace.openURL("https://user:pa55-SECRET@fail.example/p"));
    EXPECT_TRUE(waitFor([&] { return log.messages().size() >= 2; })) << log.text();
    EXPECT_TRUE(log.contains("Cannot open \"https://fail.example/...\": xdg-open ended with status 4")) << log.text();
    EXPECT_EQ(log.text().find("SECRET"), std::string::npos) << log.text();
    EXPECT_TRUE(workspace.openURL("--help"));
    EXPECT_TRUE(log.contains("Cannot open \"--help\": not a link"));
    setenv("PATH", (dir + "/none").c_str(), 1);
    EXPECT_TRUE(workspace.openURL("https://example.com/"));
    EXPECT_TRUE(log.contains("xdg-open did not start")) << log.text();
    setenv("PATH", oldPath.c_str(), 1);
    plat::fs::removeItem(dir);
}
