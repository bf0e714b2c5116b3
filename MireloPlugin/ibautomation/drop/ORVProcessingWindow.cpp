/*
 * Builds, shows and retires the progress box. showProcessing puts an ORVProcessingView in a clear
 * panel, remembers the panel and makes it a child of the main window; showCompleted works on that
 * remembered panel, changing its label and starting a delayed fade whose completion detaches and
 * forgets it. installProcessingContent registers a factory that makes the same kind of view for
 * the processing cover.
 */
#include "ibautomation/drop/ORVProcessingWindow.h"

#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "graphics/Font.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Path.h"
#include "overlays/OverlayWindowController.h"
#include "ui/AnimationContext.h"
#include "ui/Announcement.h"
#include "ui/Application.h"
#include "windowserver/WindowServer.h"

namespace mirelo {

using plat::Rect;

namespace {
// Falls back to the system font at the same size when the named font is not installed.
plat::Font processingLabelFont() {
    if (auto font = plat::Font::named("HelveticaNeue-Light", 17)) return *font;
    return plat::Font::systemFont(17);
}
}  // namespace

ORVProcessingView::ORVProcessingView()
    : plat::View(Rect()),
      statusLabel(std::make_shared<plat::TextField>(Rect())),
      logoImageView(std::make_shared<plat::ImageView>(Rect())) {
    statusLabel->setDrawsBackground(false);
    statusLabel->setBezeled(false);
    statusLabel->setEditable(false);
    statusLabel->setSelectable(false);
    statusLabel->setFont(processingLabelFont());
    statusLabel->setTextColor(plat::Color::black());
    statusLabel->setAlignment(plat::TextAlignment::Center);
    statusLabel->setStringValue(kProcessingText);
    // An empty image when the resource is missing: the box and label still show.
    logoImageView->setImage(ShellResources::image("big_logo"));
    // The order matters, as the two frames overlap by 15 in height: the label is added last so
    // that it lies over the logo.
    addSubview(logoImageView);
    addSubview(statusLabel);
}

// Offsets are from the centre: in bounds of 400 × 300 the logo's origin is (125, 100) and the
// label's (125, 40). The logo's top, h / 2 + 100, meets the top of the grey box that draw fills.
void ORVProcessingView::placeSubviews() {
    const double w = bounds().width(), h = bounds().height();
    logoImageView->setFrame(Rect{w / 2 - 75, h / 2 - 50, 150, 150});
    statusLabel->setFrame(Rect{w / 2 - 75, h / 2 - 110, 150, 75});
}

void ORVProcessingView::layout() { placeSubviews(); }

void ORVProcessingView::draw(plat::GraphicsContext& ctx, const Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // Placed here as well as in layout, so the subviews match the bounds being drawn even when no
    // layout pass came first.
    placeSubviews();
    const double w = bounds().width(), h = bounds().height();
    ctx.saveGState();
    ctx.setFillColor(plat::Color::deviceRGB(241.0 / 255, 241.0 / 255, 241.0 / 255, 0.9));
    ctx.fill(plat::Path::roundedRect(Rect{w / 2 - 100, h / 2 - 100, 200, 200}, 15, 15));
    ctx.restoreGState();
}

void installProcessingContent() {
    // Each call makes a fresh view with its own label, so a status text changed in one does not
    // show in another.
    setProcessingContentFactory([](Rect frame) -> plat::ViewPtr {
        auto view = std::make_shared<ORVProcessingView>();
        view->setFrame(frame);
        return view;
    });
}

ORVProcessingManager& ORVProcessingManager::shared() {
    static auto manager = std::make_shared<ORVProcessingManager>();
    return *manager;
}

void ORVProcessingManager::showProcessing() {
    auto host = plat::Application::shared().mainWindow();
    // Returns quietly when there is no main window or it is of another class; processingWindow
    // then keeps its earlier value.
    if (!host || host->className() != kWorkspaceWindowClass) return;
    const auto& content = host->contentView();
    if (!content) return;
    const Rect b = content->bounds();
    auto panel = std::make_shared<plat::Panel>(b, plat::WindowStyle::NonactivatingPanel);
    panel->setOpaque(false);
    panel->setAlphaValue(1.0);
    panel->setHasShadow(false);
    // The panel spans the whole content and takes the mouse events there, not just those on the
    // grey box.
    panel->setIgnoresMouseEvents(false);
    panel->setBackgroundColor(plat::Color::clear());
    auto view = std::make_shared<ORVProcessingView>();
    view->setFrame(b);
    panel->setContentView(view);
    panel->setFrame(b, false);
    panel->setLevel(plat::ws::windowLevelForKey(plat::ws::LevelKey::desktop));
    processingWindow = panel;
    panel->orderFront();
    // Being a child is also what showCompleted checks: a panel without a parent window is treated
    // as not shown.
    host->addChildWindow(panel, plat::WindowOrderingMode::Above);
    // The box shows while a batch runs, often for a moment only: said aloud too.
    plat::announce(*view, view->statusLabel->stringValue());
}

void ORVProcessingManager::showCompleted() {
    auto panel = processingWindow;
    if (!panel || !panel->parentWindow()) return;
    if (auto view = std::dynamic_pointer_cast<ORVProcessingView>(panel->contentView())) {
        view->statusLabel->setStringValue(kCompletedText);
        view->setNeedsDisplay(true);
        plat::announce(*view, kCompletedText);
    }
    // Both delayed steps hold the panel weakly, so waiting does not keep it alive; if it is gone
    // by then, the sequence simply ends.
    std::weak_ptr<plat::Window> weak = panel;
    plat::DispatchQueue::main()->after(1.0, [weak] {
        auto faded = weak.lock();
        if (!faded) return;
        plat::AnimationContext::runAnimationGroup(
            [&](plat::AnimationContext& context) {
                context.duration = 1.0;
                context.timingFunction = plat::TimingFunction::EaseInEaseOut;
                // Fades the content view, while the panel itself stays attached until the
                // completion below removes it.
                context.setAlphaValue(faded->contentView(), 0);
            },
            [weak] {
                auto done = weak.lock();
                if (!done) return;
                if (auto parent = done->parentWindow()) {
                    for (const auto& child : parent->childWindows())
                        if (child == done) parent->removeChildWindow(done);
                }
                // A box shown since stays remembered: only this one's completion clears it.
                auto& manager = ORVProcessingManager::shared();
                if (manager.processingWindow == done) manager.processingWindow.reset();
            });
    });
}

}  // namespace mirelo
