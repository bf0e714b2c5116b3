// orvelt-run: the application over the stand-in service and a simulated Xcode, on the system
// clock, for a person at a terminal. Every shown window of ours is kept as a picture in a folder;
// commands on standard input drive the windows (see README, "Running the application").
//   orvelt-run [--xcode VERSION] [--service URL] [--windows DIR] [--project DIR]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "accessibility/Desktop.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "net/URL.h"
#include "foundation/XMLDocument.h"
#include "graphics/AttributedString.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/OrveltViewController.h"
#include "testing/design-fixture/DesignFixture.h"
#include "testing/desktop/AttributesInspector.h"
#include "testing/desktop/FakeXcode.h"
#include "testing/desktop/InterfaceBuilderEditing.h"
#include "testing/desktop/InterfaceBuilderFixtures.h"
#include "testing/desktop/RunningDesktop.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "testing/service/BrandbookRoutes.h"
#include "testing/service/FileRoutes.h"
#include "testing/session/DemoXibCanvas.h"
#include "testing/session/DesktopSession.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/Menu.h"
#include "ui/WindowCapture.h"
#include "ui/Workspace.h"
#include "windowserver/WindowServer.h"

namespace {

using namespace orvtest::demo;

std::atomic<bool> gQuit{false};
std::atomic<bool> gShot{false};
int gWakePipe[2] = {-1, -1};

void onSignal(int signal) {
    if (signal == SIGUSR1) gShot = true;
    else gQuit = true;
    char byte = 1;
    [[maybe_unused]] auto n = write(gWakePipe[1], &byte, 1);
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Alerts wait for "answer <button>" from standard input; without a terminal the first button.
class TerminalPresenter : public plat::ModalPresenter {
public:
    explicit TerminalPresenter(bool interactive) : interactive_(interactive) {}

    plat::ModalAnswer present(const plat::PresentedModal& m) override {
        std::vector<std::string> buttons = m.buttons;
        if (buttons.empty()) buttons.push_back(m.kind == plat::PresentedModal::Kind::Alert ? "OK" : "Cancel");
        std::string line = "Alert \"" + m.messageText + "\"";
        if (!m.informativeText.empty()) line += ": " + m.informativeText;
        line += " [";
        for (std::size_t i = 0; i < buttons.size(); ++i) line += (i ? "] [" : "") + buttons[i];
        line += "]";
        plat::ModalAnswer answer;
        answer.button = m.kind == plat::PresentedModal::Kind::Alert ? buttons.front() : "Cancel";
        if (!interactive_) {
            say(line + " (answered \"" + answer.button + "\": no terminal)");
            return answer;
        }
        say(line + " -- type: answer <button>");
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [&] {
            if (gQuit) return true;
            for (const auto& b : buttons)
                if (pending_ && *pending_ == b) return true;
            if (pending_) {
                say("No button \"" + *pending_ + "\"");
                pending_.reset();
            }
            return false;
        });
        if (pending_) answer.button = *pending_;
        pending_.reset();
        waiting_ = false;
        return answer;
    }

    // False when no alert waits.
    bool answer(const std::string& button) {
        std::lock_guard lock(mutex_);
        if (!waiting_) return false;
        pending_ = button;
        changed_.notify_all();
        return true;
    }
    void wake() { changed_.notify_all(); }

private:
    bool interactive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    std::optional<std::string> pending_;
};

std::string fileTitle(const std::string& title) {
    std::string out;
    for (char c : title) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
                     c == '_' || c == '-';
        out += plain ? c : '_';
        if (out.size() >= 60) break;
    }
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
    return out.empty() ? "window" : out;
}

// Keeps <number>-<title>.png for each shown window of ours and desktop.png for the screen.
class Pictures {
public:
    explicit Pictures(std::string folder) : folder_(std::move(folder)) {}

    // Main thread.
    void refresh(bool force) {
        auto& app = plat::Application::shared();
        std::map<const plat::Window*, bool> seen;
        for (const auto& window : app.orderedWindows()) {
            if (!window->isVisible()) continue;
            seen[window.get()] = true;
            auto& entry = entries_[window.get()];
            if (!entry.number) entry.number = ++lastNumber_;
            entry.window = window;
            plat::Image image = window->renderImage(1.0);
            if (!image) continue;
            std::string path = folder_ + "/" + std::to_string(entry.number) + "-" + fileTitle(window->title()) + ".png";
            auto bytes = image.pngData();
            if (!force && path == entry.path && bytes == entry.png) continue;
            if (!entry.path.empty() && entry.path != path) plat::fs::removeItem(entry.path);
            if (plat::fs::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644)) {
                entry.path = path;
                entry.png = std::move(bytes);
                say(path);
            }
        }
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            if (!it->second.path.empty()) {
                plat::fs::removeItem(it->second.path);
                say("removed " + it->second.path);
            }
            it = entries_.erase(it);
        }
        desktop(force);
    }

    plat::WindowPtr window(int number) const {
        for (const auto& [_, entry] : entries_)
            if (entry.number == number) return entry.window.lock();
        return nullptr;
    }

private:
    struct Entry {
        int number = 0;
        std::weak_ptr<plat::Window> window;
        std::string path;
        plat::Bytes png;
    };

    void desktop(bool force) {
        std::vector<std::uint32_t> numbers;
        for (const auto& window : plat::Application::shared().orderedWindows())
            if (window->isVisible()) numbers.push_back(window->windowNumber());
        for (const auto& info : plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::OnScreenOnly, 0)) {
            const std::int64_t* n = info[plat::ws::kWindowNumber].integer();
            if (n && std::find(numbers.begin(), numbers.end(), std::uint32_t(*n)) == numbers.end())
                numbers.push_back(std::uint32_t(*n));
        }
        plat::Image screen = plat::windowListImage(numbers, plat::WindowImageOption::NominalResolution,
                                                   plat::Rect(0, 0, 1440, 900));
        if (!screen) screen = plat::Image::blank(plat::Size{1440, 900}, 1.0);
        auto bytes = screen.pngData();
        if (!force && bytes == desktopPNG_) return;
        std::string path = folder_ + "/desktop.png";
        if (plat::fs::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644)) {
            desktopPNG_ = std::move(bytes);
            say(path);
        }
    }

    std::string folder_;
    std::map<const plat::Window*, Entry> entries_;
    int lastNumber_ = 0;
    plat::Bytes desktopPNG_;
};

// ---- the demo project in the simulated Xcode, and the Simulator beside it --------------------

// What the simulated applications show of the run's project: the XIB open in Interface Builder,
// the Simulator running the app, and the view last chosen in Interface Builder.
struct DemoDesktop {
    std::string project;  // the folder holding Demo.xcodeproj
    std::shared_ptr<orvtest::desktop::InterfaceBuilderDocument> ib;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderEditor> editor;
    std::unique_ptr<orvtest::desktop::FakeXcode> installation;
    std::optional<orvtest::desktop::LaterSimulatorWindowFixture> simulator;
    std::shared_ptr<orvtest::desktop::AttributesInspector> attributes;
    plat::ax::NodePtr canvas, layoutArea;
    std::string chosenId;
};
DemoDesktop* gDemo = nullptr;
orvtest::DesktopSession* gSession = nullptr;

constexpr const char* kDemoFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Xcode's editor, where the release leaves it without a place: the canvas between the navigator
// and the inspector.
void placeCanvas(orvtest::desktop::XcodeReleaseFixture& xcode) {
    auto window = xcode.window ? xcode.window->frame() : std::nullopt;
    if (!window || !xcode.canvas || xcode.canvas->frame()) return;
    const double top = window->minY() + 52 + 26;
    xcode.canvas->setFrame(plat::Rect(window->minX() + 260, top, std::max(0.0, window->width() - 520),
                                      std::max(0.0, window->maxY() - top)));
}

// The project of `folder` open in the first Xcode window with Demo/Main.xib in Interface Builder,
// and the Simulator running beside it. Nothing, with the reason on standard error, when the XIB
// does not read.
std::unique_ptr<DemoDesktop> openDemoProject(orvtest::DesktopSession& session, const std::string& folder) {
    auto demo = std::make_unique<DemoDesktop>();
    demo->project = folder;
    auto& xcode = session.xcode(0);
    try {
        demo->ib = orvtest::desktop::InterfaceBuilderDocument::open(xcode, folder + "/Demo/Main.xib");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvelt-run: %s/Demo/Main.xib does not read: %s\n", folder.c_str(), e.what());
        return nullptr;
    }
    demo->editor = orvtest::desktop::InterfaceBuilderEditor::attach(xcode);
    std::weak_ptr<orvtest::desktop::InterfaceBuilderDocument> weak = demo->ib;
    // Called on the opener's thread; the pictures read the document on the main thread.
    demo->editor->onOpen = [weak](const std::string&) {
        plat::DispatchQueue::main()->async([weak] {
            if (auto ib = weak.lock()) {
                try {
                    ib->reload();
                } catch (const std::exception& e) {
                    say(std::string("Interface Builder cannot read the XIB again: ") + e.what());
                }
            }
        });
    };
    if (xcode.workspaceSplitGroup) xcode.workspaceSplitGroup->set("AXFilename", folder + "/Demo.xcodeproj");
    xcode.window->set("AXTitle", "Demo \u2014 Main.xib");
    // Xcode describes its editor group by the open document's name; the fixture's own describes
    // the storyboard it opened with, and a mismatch hides the editor (and so the selection) from us.
    if (xcode.editorGroup) xcode.editorGroup->set("AXDescription", "Main.xib");
    placeCanvas(xcode);
    demo->canvas = xcode.canvas;
    demo->layoutArea = xcode.layoutArea;
    if (demo->layoutArea) demo->layoutArea->set("AXDescription", "Main.xib layout");
    demo->attributes = orvtest::desktop::AttributesInspector::attach(xcode, demo->ib);
    try {
        demo->installation = std::make_unique<orvtest::desktop::FakeXcode>();
        demo->installation->addDeviceType("iPhone 8", 375, 667, 2);
        orvtest::desktop::LaterSimulatorWindowFixture::Options options;
        options.frame = plat::Rect(1020, 90, 375, 689);
        options.contentGroup = plat::Rect(1020, 112, 375, 667);
        options.title = "iPhone 8 - iOS 14.5";
        demo->simulator = orvtest::desktop::LaterSimulatorWindowFixture::make(*demo->installation, options);
    } catch (const std::exception& e) {
        say(std::string("No Simulator: ") + e.what());
    }
    return demo;
}

// The simulated applications' windows as the run draws them: Interface Builder's canvas and the
// Simulator's screen show the XIB's views.
void paintDemo(plat::GraphicsContext& ctx, const plat::ax::NodePtr& element, const plat::Rect& rect) {
    if (!gDemo || !gDemo->ib) return;
    const bool canvas = element == gDemo->canvas;
    const bool screen = gDemo->simulator && element == gDemo->simulator->contentGroup;
    if (!canvas && !screen) return;
    auto document = gDemo->ib->document();
    if (!document) return;
    if (canvas) return drawXib(ctx, *document, rect, gDemo->chosenId);
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(rect);
    int budget = kMostViewsDrawn;
    for (const auto& view : document->nodes("/document/objects/view")) {
        auto frame = xibFrame(view);
        if (!frame || frame->width() <= 0) continue;
        const double scale = std::min(1.0, rect.width() / frame->width());
        drawXibView(ctx, view, rect.origin, scale, budget, {});
        break;
    }
}

// The canvas's layout items follow the document as Interface Builder shows it (edits included);
// rebuilt only when a view moved or changed, so that a command reading them meanwhile finds them.
void layCanvas() {
    static std::vector<CanvasItem> laid;
    if (!gDemo || !gDemo->ib || !gDemo->layoutArea || !gDemo->canvas) return;
    auto document = gDemo->ib->document();
    auto rect = gDemo->canvas->frame();
    if (!document || !rect) return;
    std::vector<CanvasItem> groups;
    int budget = kMostViewsDrawn;
    for (const auto& top : placeXib(*document, *rect)) {
        std::vector<CanvasItem> view;
        canvasItems(top.view, top.origin, top.scale, budget, view);
        if (view.empty()) continue;
        groups.push_back({view.front().id, view.front().name, view.front().frame, std::move(view)});
    }
    if (groups == laid) return;
    for (const auto& child : gDemo->layoutArea->children()) child->removeFromParent();
    for (const auto& group : groups) {
        auto node = gDemo->layoutArea->addChild("AXGroup", {{"AXIdentifier", group.id}});
        node->setFrame(group.frame);
        addCanvasItems(node, group.children);
    }
    laid = std::move(groups);
}

bool serviceAllowed(const std::string& text) {
    auto url = plat::URL::fromString(text);
    if (!url || url->host().empty()) return false;
    if (url->scheme() == "https") return true;
    const std::string& host = url->host();
    return url->scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

void sendKey(int keyCode, const std::string& characters) {
    auto& app = plat::Application::shared();
    auto window = app.keyWindow();
    if (!window) {
        say("No key window");
        return;
    }
    app.sendEvent(plat::Event::key(plat::EventType::KeyDown, keyCode, characters, window));
    app.sendEvent(plat::Event::key(plat::EventType::KeyUp, keyCode, characters, window));
}

// ---- menus, Interface Builder's selection and the front application -------------------------

std::shared_ptr<plat::Menu> gShownMenu;

std::shared_ptr<mirelo::MireloPlugin> firstPlugin() {
    return gSession ? (gSession->plugins().empty() ? nullptr : gSession->plugins().front()) : nullptr;
}

void printMenu(const std::string& name, const std::shared_ptr<plat::Menu>& menu) {
    gShownMenu = menu;
    std::string line = "Menu " + name + ":";
    for (const auto& item : menu->items()) {
        if (item->isSeparatorItem()) line += " |";
        else line += " [" + item->title() + (item->isEnabled() ? "" : " (disabled)") + "]";
    }
    say(line);
}

std::weak_ptr<plat::Menu> gLastContextMenu, gLastArrowMenu;

// A menu shown since the last look (a click on the account button or the toolbar's arrow) is
// printed with its items.
void reportShownMenus() {
    auto& lastContext = gLastContextMenu;
    auto& lastArrow = gLastArrowMenu;
    if (auto menu = plat::Menu::lastContextMenu(); menu && menu != lastContext.lock()) {
        lastContext = menu;
        printMenu("shown", menu);
    }
    auto plugin = firstPlugin();
    auto button = plugin ? std::dynamic_pointer_cast<mirelo::ToolbarButton>(plugin->toolbarButton()) : nullptr;
    if (auto menu = button ? button->lastMenu() : nullptr; menu && menu != lastArrow.lock()) {
        lastArrow = menu;
        printMenu("shown", menu);
    }
}

void showMenu(const std::string& which) {
    auto plugin = firstPlugin();
    if (which == "arrow") {
        auto button = plugin ? std::dynamic_pointer_cast<mirelo::ToolbarButton>(plugin->toolbarButton()) : nullptr;
        if (!button) return say("No toolbar button");
        button->showMenu();
        if (auto menu = button->lastMenu()) {
            gLastArrowMenu = menu;
            return printMenu("arrow", menu);
        }
        return say("The arrow shows no menu");
    }
    if (which == "account") {
        auto window = plugin ? plugin->existingWindowController() : nullptr;
        auto content = window ? std::dynamic_pointer_cast<mirelo::OrveltViewController>(window->contentViewController()) : nullptr;
        auto panel = content ? content->controlPanelController() : nullptr;
        if (!panel || !panel->menuButton || !panel->menuButton->window() || !panel->menuButton->window()->isVisible())
            return say("No account button: open the main window first");
        panel->menuButton->performClick();
        if (auto menu = panel->accountMenu()) {
            gLastContextMenu = plat::Menu::lastContextMenu();
            return printMenu("account", menu);
        }
        return say("The account button shows no menu");
    }
    say("usage: menu arrow|account");
}

void chooseMenuItem(const std::string& title) {
    if (!gShownMenu) return say("No menu is shown: menu arrow|account");
    const auto& items = gShownMenu->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isSeparatorItem() || items[i]->title() != title) continue;
        if (!items[i]->isEnabled()) return say("\"" + title + "\" is disabled");
        auto menu = gShownMenu;
        gShownMenu = nullptr;
        say("Chose \"" + title + "\"");
        menu->performActionForItemAt(i);
        return;
    }
    say("No item \"" + title + "\" in the menu shown");
}

// Chooses a view in the simulated Interface Builder's document outline, by its label (the row's
// name) or its object id.
void selectInInterfaceBuilder(const std::string& name) {
    if (!gSession || !gDemo) return say("No Interface Builder document");
    auto& xcode = gSession->xcode(0);
    auto outline = xcode.outline();
    if (!outline) return say("The document outline is hidden");
    plat::ax::NodePtr chosen;
    std::string id;
    std::vector<plat::ax::NodePtr> pending{outline};
    for (int seen = 0; !pending.empty() && seen < 10000 && !chosen; ++seen) {
        auto node = pending.back();
        pending.pop_back();
        if (node->role() == "AXRow") {
            if (auto field = node->find("AXTextField")) {
                auto value = field->get("AXValue").stringValue().value_or("");
                auto identifier = field->get("AXIdentifier").stringValue().value_or("");
                if (value == name || identifier == name) {
                    chosen = node;
                    id = identifier;
                }
            }
        }
        for (const auto& child : node->children()) pending.push_back(child);
    }
    if (!chosen) return say("No view \"" + name + "\" in Interface Builder");
    outline->set("AXSelectedRows", plat::Array{plat::Value(chosen)});
    gDemo->chosenId = id;
    say("Selected \"" + name + "\" (" + id + ") in Interface Builder");
}

// The shown controls of a window whose title (a button's) or text (a field's) is `text`, with
// the shown part of each in the window's picture (from its top left), top to bottom, on one line:
// a click needs no coordinates read off a picture. At most 20000 views, 64 deep, and 20 listed.
void findInWindow(const plat::WindowPtr& window, int number, const std::string& text) {
    const double height = window->frame().size.height;
    int seen = 0;
    std::vector<plat::Rect> found;
    // What a view shows is cut to its ancestors' rectangles (a scroll view's visible part).
    std::function<void(const plat::ViewPtr&, int, const plat::Rect&)> walk = [&](const plat::ViewPtr& view, int depth,
                                                                               const plat::Rect& clip) {
        if (!view || depth > 64 || ++seen > 20000 || found.size() >= 20 || view->isHidden()) return;
        const plat::Rect shown = view->convertRectTo(view->bounds(), nullptr).intersection(clip);
        if (!(shown.width() > 0 && shown.height() > 0)) return;
        auto control = std::dynamic_pointer_cast<plat::Control>(view);
        if (control && control->stringValue() == text)
            found.push_back(plat::Rect(shown.minX(), height - shown.maxY(), shown.width(), shown.height()));
        for (const auto& child : view->subviews()) walk(child, depth + 1, shown);
    };
    walk(window->contentView(), 0, plat::Rect(0, 0, window->frame().size.width, height));
    if (found.empty()) return say("No \"" + text + "\" in window " + std::to_string(number));
    std::stable_sort(found.begin(), found.end(), [](const plat::Rect& a, const plat::Rect& b) {
        return a.minY() != b.minY() ? a.minY() < b.minY() : a.minX() < b.minX();
    });
    std::ostringstream line;
    line << "Found \"" << text << "\" in window " << number << " at";
    for (std::size_t i = 0; i < found.size(); ++i)
        line << (i ? ";" : "") << " " << std::lround(found[i].minX()) << " " << std::lround(found[i].minY()) << " "
             << std::lround(found[i].width()) << " " << std::lround(found[i].height());
    say(line.str());
}

// What an outline row stands for, as the person reads it: a project's or design's name, a
// group's title, else the kind of row.
std::string rowText(const plat::ObjectPtr& item) {
    if (auto project = std::dynamic_pointer_cast<mirelo::MireloProjectItem>(item)) return project->name.get().value_or("");
    if (auto design = std::dynamic_pointer_cast<mirelo::MireloBundleItem>(item)) return design->name.get().value_or("");
    if (auto group = std::dynamic_pointer_cast<mirelo::ActiveDesignsItem>(item)) return group->name;
    return item ? item->className() : "";
}

// The rows of the outlines a window shows, each with the shown part of its row in the picture
// (from its top left), on one line: a row is clicked by what it stands for. At most 200 rows.
void listRows(const plat::WindowPtr& window, int number) {
    const double height = window->frame().size.height;
    int seen = 0;
    std::ostringstream line;
    line << "Rows in window " << number << ":";
    bool any = false;
    std::function<void(const plat::ViewPtr&, int, const plat::Rect&)> walk = [&](const plat::ViewPtr& view, int depth,
                                                                               const plat::Rect& clip) {
        if (!view || depth > 64 || ++seen > 20000 || view->isHidden()) return;
        const plat::Rect shown = view->convertRectTo(view->bounds(), nullptr).intersection(clip);
        if (!(shown.width() > 0 && shown.height() > 0)) return;
        if (auto outline = std::dynamic_pointer_cast<plat::OutlineView>(view)) {
            for (long row = 0; row < std::min(outline->numberOfRows(), 200L); ++row) {
                const plat::Rect r = outline->convertRectTo(outline->rectOfRow(row), nullptr).intersection(shown);
                if (!(r.width() > 0 && r.height() > 0)) continue;
                line << (any ? ";" : "") << " \"" << rowText(outline->itemAtRow(row)) << "\" " << std::lround(r.minX()) << " "
                     << std::lround(height - r.maxY()) << " " << std::lround(r.width()) << " " << std::lround(r.height());
                any = true;
            }
        }
        for (const auto& child : view->subviews()) walk(child, depth + 1, shown);
    };
    walk(window->contentView(), 0, plat::Rect(0, 0, window->frame().size.width, height));
    say(any ? line.str() : "No rows shown in window " + std::to_string(number));
}

// File › Save in Xcode, as a person saves with Cmd-S: Interface Builder writes what it holds.
void saveInXcode() {
    if (!gDemo || !gDemo->ib) return say("No Interface Builder document");
    if (!gDemo->ib->unsaved()) return say("Main.xib has no unsaved change");
    const int before = gDemo->ib->saves();
    gDemo->ib->saveItem->handle()->performAction("AXPress");
    say(gDemo->ib->saves() > before ? "Saved Main.xib in Xcode" : "Xcode did not save Main.xib");
}

void bringToFront(const std::string& which) {
    pid_t pid = 0;
    if (which == "xcode" && gSession) pid = gSession->xcode(0).app.pid;
    else if (which == "simulator" && gDemo && gDemo->simulator) pid = gDemo->simulator->app.pid;
    else return say("usage: front xcode|simulator (the Simulator runs with the demo project)");
    auto server = plat::ws::Server::current();
    auto numbers = server->windowNumbers();
    // Back to front, so that their order among themselves stays.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (auto info = server->window(*it); info && info->ownerPid == pid) server->orderFront(*it);
    plat::Workspace::shared().activate(pid);
    say(std::string(which == "xcode" ? "Xcode" : "Simulator") + " is in front");
}

void runCommand(const std::string& line, Pictures& pictures) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "click") {
        int number = 0;
        double x = 0, y = 0;
        if (!(in >> number >> x >> y)) return say("usage: click <number> <x> <y>");
        auto window = pictures.window(number);
        if (!window) return say("No window " + std::to_string(number));
        // Points from the picture's top left; the window's own from its bottom left.
        plat::Point at(x, window->frame().size.height - y);
        auto& app = plat::Application::shared();
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, window));
    } else if (verb == "move") {
        int number = 0;
        double x = 0, y = 0;
        if (!(in >> number >> x >> y)) return say("usage: move <number> <x> <y>");
        auto window = pictures.window(number);
        if (!window) return say("No window " + std::to_string(number));
        // The pointer comes to rest there: what it hovers shows as it would under the mouse.
        plat::Application::shared().sendEvent(
            plat::Event::mouse(plat::EventType::MouseMoved, plat::Point(x, window->frame().size.height - y), window));
    } else if (verb == "type") {
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text.front() == ' ') text.erase(text.begin());
        for (char c : text) sendKey(0, std::string(1, c));
    } else if (verb == "key") {
        std::string name;
        in >> name;
        if (name == "return") sendKey(plat::KeyCode::Return, "\r");
        else if (name == "tab") sendKey(plat::KeyCode::Tab, "\t");
        else if (name == "escape") sendKey(plat::KeyCode::Escape, "\x1b");
        else say("usage: key return|tab|escape");
    } else if (verb == "shot") {
        pictures.refresh(true);
    } else if (verb == "menu") {
        std::string which;
        in >> which;
        showMenu(which);
    } else if (verb == "choose") {
        std::string title;
        std::getline(in, title);
        if (!title.empty() && title.front() == ' ') title.erase(title.begin());
        chooseMenuItem(title);
    } else if (verb == "select") {
        std::string name;
        std::getline(in, name);
        if (!name.empty() && name.front() == ' ') name.erase(name.begin());
        selectInInterfaceBuilder(name);
    } else if (verb == "find") {
        int number = 0;
        std::string text;
        if (!(in >> number)) return say("usage: find <number> <title>");
        std::getline(in, text);
        if (!text.empty() && text.front() == ' ') text.erase(text.begin());
        auto window = pictures.window(number);
        if (!window) return say("No window " + std::to_string(number));
        findInWindow(window, number, text);
    } else if (verb == "rows") {
        int number = 0;
        if (!(in >> number)) return say("usage: rows <number>");
        auto window = pictures.window(number);
        if (!window) return say("No window " + std::to_string(number));
        listRows(window, number);
    } else if (verb == "save") {
        saveInXcode();
    } else if (verb == "front") {
        std::string which;
        in >> which;
        bringToFront(which);
    } else if (verb == "quit") {
        gQuit = true;
    } else if (!verb.empty()) {
        say("Commands: click <number> <x> <y> | move <number> <x> <y> | type <text> | key return|tab|escape | answer <button> | "
            "menu arrow|account | choose <item> | select <view> | find <number> <title> | rows <number> | save | front xcode|simulator | shot | quit");
    }
}

// The demo project's brand book holds one font, DejaVu Sans (the system's own file, served by the
// stand-in), which the design uses: the font import window can import it. Without the file the
// brand book is empty and the run says so.
void serveDemoBrandbook(orvtest::DesktopSession& session, const std::string& project, const std::string& design) {
    static std::shared_ptr<orvtest::FileRoutes> files;
    auto brandbook = orvtest::BrandbookRoutes::install(*session.service());
    const std::string path = "/brand-fonts/DejaVuSans.ttf";
    auto font = plat::fs::readText(kDemoFontFile);
    if (!font) {
        say(std::string("No brand font: ") + kDemoFontFile + " does not read");
        brandbook->setReply(project, orvtest::CannedReply{200, R"({"status":200,"data":{"data":{}}})"});
        return;
    }
    files = orvtest::FileRoutes::install(*session.service());
    files->setFile(path, {200, "font/ttf", *font});
    boost::json::object info{{"postScriptName", "DejaVuSans"}, {"family", "DejaVu Sans"}, {"name", "DejaVu Sans"}, {"style", "Book"}};
    boost::json::object used{{"name", "DejaVu Sans"}, {"style", "Book"}, {"usages", boost::json::array{design}}, {"info", info}};
    boost::json::object file{{"id", "demo-font"},          {"fileName", "DejaVuSans.ttf"}, {"postScriptName", "DejaVuSans"},
                             {"family", "DejaVu Sans"},    {"subfamily", "Book"},          {"url", session.serviceURL() + path}};
    boost::json::object data{{"id", project},
                             {"name", "Demo project"},
                             {"data", boost::json::object{{"fonts", boost::json::array{used}}, {"colors", boost::json::array{}}}},
                             {"brandbook", boost::json::object{{"id", "demo-brand"},
                                                               {"name", "Demo brand"},
                                                               {"fonts", boost::json::array{file}},
                                                               {"colors", boost::json::array{}}}},
                             {"flatArtboards", boost::json::array{}}};
    brandbook->setReply(project, orvtest::CannedReply{200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", data}})});
}

// The stand-in serves one project, "Demo project", with one design, "Fixture": the fixture design
// of the tests (a 200 x 200 iOS design with a red and a blue square asset), archived as the
// application downloads it, with its preview. False, with the reason on standard error, when the
// design cannot be made.
bool serveDemoProject(orvtest::DesktopSession& session) {
    const std::string project = "demo", design = "d1", updatedAt = "2026-01-02T00:00:00.000Z";
    std::string work = plat::fs::makeTemporaryDirectory("orvelt-demo");
    bool made = !work.empty() && orvtest::writeDesignFixture(ORV_SOURCE_DIR, work, design, {"--updated-at", updatedAt, "--preview", "--text", "--shape"});
    auto tar = made ? plat::runProcess("/usr/bin/tar", {"czf", work + "/bundle.tar.gz", "-C", work + "/" + design, "bundle"})
                    : std::nullopt;
    auto archive = tar && tar->exitStatus == 0 ? plat::fs::readText(work + "/bundle.tar.gz") : std::nullopt;
    auto preview = archive ? plat::fs::readText(work + "/" + design + "/bundle/document.png") : std::nullopt;
    // The service's data file is the design alone; the application wraps it in the design's record.
    auto stored = archive ? plat::fs::readText(work + "/" + design + "/bundle/data.json") : std::nullopt;
    boost::system::error_code ec;
    auto parsed = stored ? boost::json::parse(*stored, ec) : boost::json::value();
    const auto* record = !ec && parsed.is_object() ? parsed.as_object().if_contains("data") : nullptr;
    const auto* root = record && record->is_object() ? record->as_object().if_contains("data") : nullptr;
    if (!work.empty()) plat::fs::removeItem(work);
    if (!archive || !preview || !root) {
        std::fprintf(stderr, "orvelt-run: cannot make the demo design (python3 and tar)\n");
        return false;
    }
    auto* archives = session.archiveRoutes();
    archives->put(design + "/bundle.tar.gz", *archive, "application/gzip");
    archives->put(design + "/bundle/document.png", *preview, "image/png");
    archives->put(design + "/bundle/data.json", boost::json::serialize(*root), "application/json");
    session.projectRoutes()->setProjects(
        boost::json::array{boost::json::object{{"id", project},
                                                {"name", "Demo project"},
                                                {"type", "ios"},
                                                {"baseline", "@1x"},
                                                {"bundles", boost::json::array{design}},
                                                {"bundlesCount", 1},
                                                {"updatedAt", updatedAt},
                                                {"bundlesUpdatedAt", updatedAt}}});
    auto* bundles = session.bundleRoutes();
    boost::json::object listed{{"id", design},     {"bundle", design},       {"status", "ready"},
                               {"name", "Fixture"}, {"updatedAt", updatedAt}, {"blobUrlPrefix", archives->prefix(design)}};
    bundles->setReply("listing", project,
                      {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", boost::json::array{listed}}})});
    bundles->setReply("members", project,
                      {200, boost::json::serialize(boost::json::object{
                                {"status", 200},
                                {"data", boost::json::array{boost::json::object{
                                             {"email", orvtest::DesktopSession::kUserEmail}, {"profile", {{"name", "Demo"}}}}}}})});
    bundles->setReply("metadata", project, {200, R"({"status":200,"data":{"metadata":{"bundles":[]}}})"});
    serveDemoBrandbook(session, project, design);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    orvtest::DesktopSession::Options options;
    options.manualClock = false;
    options.trusted = false;
    std::string windows = plat::fs::homeFolder() + "/windows";
    std::string project;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [--xcode VERSION] [--service URL] [--windows DIR] [--project DIR]\n", argv[0]);
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--xcode") options.xcode = value;
        else if (option == "--windows") windows = value;
        else if (option == "--project") project = value;
        else if (option == "--service") {
            if (!serviceAllowed(value)) {
                std::fprintf(stderr, "orvelt-run: --service takes https, or http on 127.0.0.1, localhost or ::1\n");
                return 2;
            }
            options.serviceURL = value;
        } else {
            std::fprintf(stderr, "usage: %s [--xcode VERSION] [--service URL] [--windows DIR] [--project DIR]\n", argv[0]);
            return 2;
        }
    }
    const auto& versions = orvtest::desktop::XcodeReleaseFixture::versions();
    if (std::find(versions.begin(), versions.end(), options.xcode) == versions.end()) {
        std::string known;
        for (const auto& v : versions) known += " " + v;
        std::fprintf(stderr, "orvelt-run: no simulated Xcode %s; there are:%s\n", options.xcode.c_str(), known.c_str());
        return 2;
    }
    bool isFolder = false;
    if (!plat::fs::createDirectory(windows, true, 0755) && !(plat::fs::exists(windows, &isFolder) && isFolder)) {
        std::fprintf(stderr, "orvelt-run: cannot make %s\n", windows.c_str());
        return 1;
    }

    if (pipe(gWakePipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaction(s, &action, nullptr);

    auto presenter = std::make_shared<TerminalPresenter>(isatty(STDIN_FILENO));
    plat::ModalPresenter::setCurrent(presenter);
    int status = 0;
    {
        orvtest::DesktopSession session(options);
        if (!session.failure().empty()) {
            std::fprintf(stderr, "orvelt-run: %s\n", session.failure().c_str());
            return 1;
        }
        if (session.service() && !serveDemoProject(session)) return 1;
        gSession = &session;
        std::unique_ptr<DemoDesktop> demo;
        if (!project.empty()) {
            demo = openDemoProject(session, project);
            if (!demo) return 1;
            gDemo = demo.get();
            say("Project: " + project + "/Demo.xcodeproj, Demo/Main.xib in Interface Builder");
        }
        orvtest::desktop::SimulatedWindowPictures simulated(getpid());
        say("Process " + std::to_string(getpid()) + " (kill -USR1 rewrites every picture)");
        say("Service: " + session.serviceURL());
        say("Pictures: " + windows);
        Pictures pictures(windows);

        // Standard input: answers go straight to a waiting alert (the main thread waits in it);
        // everything else runs on the main queue.
        std::thread([presenter, &pictures] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line.rfind("answer ", 0) == 0) {
                    if (!presenter->answer(line.substr(7))) say("No alert is waiting");
                    continue;
                }
                plat::DispatchQueue::main()->async([line, &pictures] { runCommand(line, pictures); });
                if (line == "quit") break;
            }
        }).detach();
        // Signals wake the main queue.
        std::thread([presenter] {
            char byte;
            while (read(gWakePipe[0], &byte, 1) > 0) {
                presenter->wake();
                plat::DispatchQueue::main()->async([] {});
            }
        }).detach();

        // The user grants the Accessibility permission 2 s after the system asked.
        auto desktop = plat::ax::Desktop::current();
        bool grantScheduled = false;
        std::function<void()> tick = [&] {
            if (gQuit) return;
            if (!grantScheduled && desktop->trustPromptRequests() > 0) {
                grantScheduled = true;
                plat::DispatchQueue::main()->after(2.0, [desktop] {
                    desktop->setProcessTrusted(true);
                    say("Accessibility permission granted");
                });
            }
            reportShownMenus();
            layCanvas();
            simulated.refresh(paintDemo);
            pictures.refresh(gShot.exchange(false));
            plat::DispatchQueue::main()->after(0.25, tick);
        };
        plat::DispatchQueue::main()->async(tick);
        plat::RunLoop::runUntil([] { return gQuit.load(); });
        say("Quitting");
        plat::Application::shared().terminate();
        gDemo = nullptr;
        gSession = nullptr;
    }
    plat::ModalPresenter::setCurrent(nullptr);
    // Not fflush(nullptr): the reader of standard input holds that stream's lock.
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads (stdin, the permission poll) may still run: end without destructors.
    std::_Exit(status);
}
