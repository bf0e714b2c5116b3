#include "testing/session/DemoDesktop.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "ui/Workspace.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunContext.h"

namespace orvtest::run {

namespace {

using namespace orvtest::demo;

// Xcode's editor, where the release leaves it without a place: the canvas between the navigator
// and the inspector.
void placeCanvas(desktop::XcodeReleaseFixture& xcode) {
    auto window = xcode.window ? xcode.window->frame() : std::nullopt;
    if (!window || !xcode.canvas || xcode.canvas->frame()) return;
    const double top = window->minY() + 52 + 26;
    xcode.canvas->setFrame(plat::Rect(window->minX() + 260, top, std::max(0.0, window->width() - 520),
                                      std::max(0.0, window->maxY() - top)));
}

}  // namespace

std::unique_ptr<DemoDesktop> openDemoProject(orvtest::DesktopSession& session, const std::string& folder,
                                             Terminal& terminal, bool withSimulator) {
    auto demo = std::make_unique<DemoDesktop>();
    demo->project = folder;
    demo->xcode = session.xcode(0);
    auto& xcode = demo->xcode;
    try {
        demo->ib = desktop::InterfaceBuilderDocument::open(xcode, folder + "/Demo/Main.xib");
    } catch (const std::exception& e) {
        terminal.say("orvelt-run: " + folder + "/Demo/Main.xib does not read: " + e.what());
        return nullptr;
    }
    demo->editor = desktop::InterfaceBuilderEditor::attach(xcode);
    std::weak_ptr<desktop::InterfaceBuilderDocument> weak = demo->ib;
    // Called on the opener's thread; the pictures read the document on the main thread. Done
    // before the opener names the document in the window, as Xcode shows the reopened outline by
    // then: a selection restored once the name shows lands on the new rows, not on rows about to go.
    demo->editor->onOpen = [weak, &terminal](const std::string&) {
        const auto reload = [weak, &terminal] {
            if (auto ib = weak.lock()) {
                try {
                    ib->reload();
                } catch (const std::exception& e) {
                    terminal.say(std::string("Interface Builder cannot read the XIB again: ") + e.what());
                }
            }
        };
        if (plat::isMainThread()) reload();
        else plat::DispatchQueue::main()->sync(reload);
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
    demo->attributes = desktop::AttributesInspector::attach(xcode, demo->ib);
    if (withSimulator) demo->startSimulator(terminal);
    return demo;
}

void DemoDesktop::startSimulator(Terminal& terminal) {
    if (simulator) return;
    try {
        installation = std::make_unique<desktop::FakeXcode>();
        installation->addDeviceType("iPhone 8", 375, 667, 2);
        desktop::LaterSimulatorWindowFixture::Options options;
        options.frame = plat::Rect(1020, 90, 375, 689);
        options.contentGroup = plat::Rect(1020, 112, 375, 667);
        options.title = "iPhone 8 - iOS 14.5";
        simulator = desktop::LaterSimulatorWindowFixture::make(*installation, options);
        // Its launch is posted as the platform posts one, so that whoever watches launches sees it.
        plat::Workspace::shared().launch(simulator->app.running);
    } catch (const std::exception& e) {
        terminal.say(std::string("No Simulator: ") + e.what());
    }
}

void DemoDesktop::paint(plat::GraphicsContext& ctx, const plat::ax::NodePtr& element, const plat::Rect& rect) const {
    if (!ib) return;
    const bool onCanvas = element == canvas;
    const bool onScreen = simulator && element == simulator->contentGroup;
    if (!onCanvas && !onScreen) return;
    auto document = ib->document();
    if (!document) return;
    if (onCanvas) return drawXib(ctx, *document, rect, chosenId);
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

void DemoDesktop::layCanvas() {
    if (!ib || !layoutArea || !canvas) return;
    auto document = ib->document();
    auto rect = canvas->frame();
    if (!document || !rect) return;
    std::vector<CanvasItem> groups;
    int budget = kMostViewsDrawn;
    for (const auto& top : placeXib(*document, *rect)) {
        std::vector<CanvasItem> view;
        canvasItems(top.view, top.origin, top.scale, budget, view);
        if (view.empty()) continue;
        groups.push_back({view.front().id, view.front().name, view.front().frame, std::move(view)});
    }
    if (groups == laid_) return;
    for (const auto& child : layoutArea->children()) child->removeFromParent();
    for (const auto& group : groups) {
        auto node = layoutArea->addChild("AXGroup", {{"AXIdentifier", group.id}});
        node->setFrame(group.frame);
        addCanvasItems(node, group.children);
    }
    laid_ = std::move(groups);
}

}  // namespace orvtest::run
