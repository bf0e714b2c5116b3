/*
 * Stages running applications for desktop tests and draws pictures of their windows from the
 * accessibility tree. Starting an application registers it and gives it a menu bar before the
 * workspace launch; quitting removes its windows, elements and workspace entry. Pictures are made
 * by walking a window's elements and drawing outlines and labels, with an optional painter on top.
 * The refresh step compares each new picture's pixels with the last ones sent and passes the
 * window server only those that differ.
 */
#include "testing/desktop/RunningDesktop.h"

#include <cairo.h>

#include <algorithm>

#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "graphics/Font.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Workspace.h"

namespace orvtest::desktop {

// The menu bar is filled before the workspace launch, so anything reacting to that launch finds
// the items in place.
SimulatedApplication start(const AppInfo& info, const RunningOptions& options) {
    auto app = launch(info);
    auto bar = app.element->addChild("AXMenuBar");
    for (const auto& title : options.menuBarItems) bar->addChild("AXMenuBarItem", {{"AXTitle", title}});
    plat::Workspace::shared().launch(app.running, options.finishedLaunching);
    return app;
}

SimulatedApplication startXcode(pid_t pid, const RunningOptions& options) {
    return start({pid, "Xcode", "com.apple.dt.Xcode", options.shortVersion, options.bundleVersion}, options);
}

SimulatedApplication startSimulator(pid_t pid, const RunningOptions& options) {
    return start({pid, "Simulator", "com.apple.iphonesimulator", options.shortVersion, options.bundleVersion},
                 options);
}

NodePtr documentWindow(const SimulatedApplication& app, const std::string& title, const plat::Rect& frame,
                       const std::optional<std::string>& document) {
    auto w = window(app, title, frame);
    // Set before publishing, so the window already names its document when it is published.
    if (document) w->set("AXDocument", *document);
    publishWindow(w);
    return w;
}

// The popover element fills its window exactly, and the window is published at the floating level,
// above ordinary windows.
NodePtr popoverWindow(const SimulatedApplication& app, const plat::Rect& frame) {
    auto w = plat::ax::Node::make("AXWindow", {{"AXSubrole", "AXUnknown"}});
    w->setFrame(frame);
    app.element->addChild(w);
    w->addChild("AXPopover")->setFrame(frame);
    publishWindow(w, solidPicture(frame.size, kPopoverColour),
                  plat::ws::windowLevelForKey(plat::ws::LevelKey::floating));
    return w;
}

NodePtr sheet(const NodePtr& window, const plat::Rect& frame) {
    return window->addChild("AXSheet")->setFrame(frame);
}

// Needs a current window server and desktop. The workspace is told last, so whoever reacts to its
// termination finds the windows and elements already gone.
void quit(const SimulatedApplication& app) {
    auto server = plat::ws::Server::current();
    for (auto number : server->windowNumbers()) {
        auto info = server->window(number);
        if (info && info->ownerPid == app.pid) server->removeWindow(number);
    }
    plat::ax::Desktop::current()->terminate(app.pid);
    plat::Workspace::shared().terminate(app.pid);
}

namespace {

// Limits for the walk in windowPicture. The count includes elements that have no usable frame, and
// an element at the deepest level is still drawn though its children are not visited.
constexpr int kMostElementsDrawn = 4000, kDeepestElementDrawn = 64;

// Takes the first non-empty string in this order: an empty AXTitle with the AXDescription "Close"
// gives "Close".
std::string elementText(const NodePtr& node) {
    for (const char* key : {"AXTitle", "AXDescription", "AXValue"}) {
        auto text = node->get(key).stringValue();
        if (text && !text->empty()) return *text;
    }
    return {};
}

void drawLabel(plat::GraphicsContext& ctx, const std::string& text, const plat::Rect& rect, const plat::Font& font,
               const plat::Color& colour) {
    if (text.empty() || rect.width() < 4 || rect.height() < 4) return;
    // The saved state confines the clip to this label; without the restore, later elements would
    // be cut to this rectangle.
    ctx.saveGState();
    ctx.clipToRect(rect);
    plat::AttributedString(text.substr(0, 200), plat::TextAttributes::withFont(font, colour))
        .drawAtPoint(ctx, {rect.minX() + 3, rect.minY() + 2});
    ctx.restoreGState();
}

}  // namespace

plat::Image windowPicture(const NodePtr& window, const ElementPainter& paint) {
    auto frame = window ? window->frame() : std::nullopt;
    // The negated comparisons also reject NaN, which a plain "less than 1" test would let through.
    // Sides from 1 to 4096 points are accepted, and fractions are cut off for the bitmap: 300.7
    // gives 300 pixels.
    if (!frame || !(frame->width() >= 1) || !(frame->height() >= 1) || frame->width() > 4096 || frame->height() > 4096)
        return {};
    plat::BitmapContext bitmap(int(frame->width()), int(frame->height()));
    if (!bitmap.isValid()) return {};
    auto& ctx = bitmap.context();
    // Window points from the top left, y down.
    ctx.translate(0, frame->height());
    // In a window 600 points high, y = 10 now lands at 600 - 10 = 590 on the bitmap's upward axis.
    ctx.scaleBy(1, -1);
    ctx.setFlipped(true);
    const plat::Rect all(0, 0, frame->width(), frame->height());
    ctx.setFillColor(plat::Color::deviceRGB(0.96, 0.96, 0.96, 1));
    ctx.fillRect(all);
    const double bar = std::min(22.0, frame->height());
    ctx.setFillColor(plat::Color::deviceRGB(0.84, 0.84, 0.84, 1));
    ctx.fillRect(plat::Rect(0, 0, frame->width(), bar));
    // The close, minimise and zoom buttons at the bar's left, as the platform draws a window.
    const plat::Color buttons[] = {plat::Color::deviceRGB(1, 0.37, 0.34, 1), plat::Color::deviceRGB(1, 0.74, 0.18, 1),
                                   plat::Color::deviceRGB(0.16, 0.78, 0.25, 1)};
    // Buttons need a bar of at least 16 points. In the full 22-point bar they sit at y = (22 - 12)
    // / 2 = 5, with left edges at 8, 28 and 48.
    for (int i = 0; i < 3 && bar >= 16; ++i) {
        ctx.setFillColor(buttons[i]);
        ctx.fillEllipse(plat::Rect(8 + 20 * i, (bar - 12) / 2, 12, 12));
    }
    const std::string title = window->get("AXTitle").stringValue().value_or("");
    if (!title.empty()) {
        plat::AttributedString text(title.substr(0, 200),
                                    plat::TextAttributes::withFont(plat::Font::boldSystemFont(13), plat::Color::black()));
        const double width = text.size().width;
        // Centres the title: 100 points of text in a 400-point window starts at 150. A title too
        // wide to centre starts at 4 and runs off the right.
        text.drawAtPoint(ctx, {std::max(4.0, (frame->width() - width) / 2), 3});
    }
    ctx.setLineWidth(1);
    ctx.setStrokeColor(plat::Color::deviceRGB(0.55, 0.55, 0.55, 1));
    ctx.strokeRect(all.insetBy(0.5, 0.5));

    struct Item {
        NodePtr node;
        int depth;
    };
    // An explicit stack replaces recursion, and each entry carries its depth because the limit
    // applies per branch.
    std::vector<Item> pending{{window, 0}};
    std::vector<std::pair<NodePtr, plat::Rect>> drawn;
    int count = 0;
    while (!pending.empty() && count < kMostElementsDrawn) {
        Item item = pending.back();
        pending.pop_back();
        if (item.node != window) {
            ++count;
            if (auto r = item.node->frame(); r && r->width() > 0 && r->height() > 0) {
                // Element frames are in screen coordinates: one at x = 340 in a window at x = 300
                // is drawn at 40.
                plat::Rect local(r->minX() - frame->minX(), r->minY() - frame->minY(), r->width(), r->height());
                if (local.intersects(all)) {
                    // What lies in the title bar (the window's buttons) is drawn by the bar.
                    if (local.maxY() > bar + 0.5) {
                        ctx.setStrokeColor(plat::Color::deviceRGB(0.75, 0.75, 0.75, 1));
                        ctx.strokeRect(local.insetBy(0.5, 0.5));
                        drawLabel(ctx, elementText(item.node), local, plat::Font::systemFont(11),
                                  plat::Color::deviceRGB(0.25, 0.25, 0.25, 1));
                    }
                    // Title bar elements are recorded too, so the painter receives them although
                    // no outline or label was drawn.
                    drawn.emplace_back(item.node, local);
                }
            }
        }
        if (item.depth >= kDeepestElementDrawn) continue;
        auto children = item.node->children();
        // Pushed in reverse so that the first child is popped first. Parents thus precede their
        // children, and later siblings are drawn over earlier ones.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, item.depth + 1});
    }
    // Runs after the whole walk, so custom painting covers the outlines and labels of every
    // element, nested ones included.
    if (paint)
        for (const auto& [node, rect] : drawn) {
            ctx.saveGState();
            ctx.clipToRect(rect);
            paint(ctx, node, rect);
            ctx.restoreGState();
        }
    return bitmap.makeImage();
}

// Returns whole rows, stride padding included, or an empty string when the pixels cannot be read.
// The flush completes pending cairo drawing before the memory is accessed directly.
std::string pixelBytes(const plat::Image& image) {
    cairo_surface_t* surface = image.surface();
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface), height = cairo_image_surface_get_height(surface);
    if (!data || stride <= 0 || height <= 0) return {};
    return std::string(reinterpret_cast<const char*>(data), std::size_t(stride) * std::size_t(height));
}

// True when at least one picture was sent; false also when there is no current server or desktop.
bool SimulatedWindowPictures::refresh(const ElementPainter& paint) {
    auto server = plat::ws::Server::current();
    auto desktop = plat::ax::Desktop::current();
    if (!server || !desktop) return false;
    bool changed = false;
    for (const auto& app : desktop->applications()) {
        if (app->pid() == except_) continue;
        for (const auto& child : app->children()) {
            auto number = child->windowNumber();
            // The range is checked before the cast below, which could otherwise turn a large
            // number into another window's id.
            if (child->role() != "AXWindow" || !number || *number <= 0 || *number > std::int64_t(UINT32_MAX)) continue;
            const auto id = plat::ws::WindowID(*number);
            if (!server->hasWindow(id)) continue;
            auto picture = windowPicture(child, paint);
            if (!picture) continue;
            auto bytes = pixelBytes(picture);
            // Empty bytes mean the pixels were unreadable, so they never count as unchanged and
            // the picture is sent each time.
            if (!bytes.empty() && shown_[id] == bytes) continue;
            shown_[id] = std::move(bytes);
            server->setPicture(id, picture);
            changed = true;
        }
    }
    return changed;
}

}  // namespace orvtest::desktop
