#pragma once
// What the overlays' tests stand in for of the plugin object: a host of the toolbar button and a
// delegate of the main window that records what it was told.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "overlays/ToolbarButtonOverlayWindowController.h"
#include "overlays/XcodeOverlayWindowController.h"
#include "testing/TestSupport.h"

namespace orvtest {

// Runs the work on another thread while this (the main) thread serves the main queue, as a layout
// pass runs; false when it did not end within 20 s.
inline bool offMain(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        plat::DispatchQueue::main()->async([] {});
    });
    const bool ended = pumpUntil([&] { return done.load(); }, 20);
    worker.join();
    plat::RunLoop::drain();
    return ended;
}

// One layout pass of the controller, and what its queue held before.
inline void layoutPass(mirelo::OverlayWindowController& controller) {
    offMain([&] { controller.queue()->sync([] {}); });
    offMain([&] { controller.updateLayout(); });
}

// Shown, with the passes that showing queued run out, then one pass.
inline void showAndPass(mirelo::OverlayWindowController& controller) {
    controller.showWindow();
    layoutPass(controller);
    layoutPass(controller);
}

// Controllers without the refresh loop: tests run each pass themselves.
class ButtonOverlay : public mirelo::ToolbarButtonOverlayWindowController {
public:
    using ToolbarButtonOverlayWindowController::ToolbarButtonOverlayWindowController;
    void startUpdateLoop() override {}
};

// A button controller whose panel is never built.
class WindowlessButtonOverlay : public ButtonOverlay {
public:
    using ButtonOverlay::ButtonOverlay;
    void loadWindow() override {}
};

class MainOverlay : public mirelo::XcodeOverlayWindowController {
public:
    using XcodeOverlayWindowController::XcodeOverlayWindowController;
    void startUpdateLoop() override {}
};

// The plugin's part in showing its toolbar button: each createToolbarButton makes a new button
// view of one colour.
class ToolbarButtonHost : public mirelo::ToolbarButtonOverlayHost {
public:
    explicit ToolbarButtonHost(std::shared_ptr<Marionet::XCIDEWindow> window, bool windowless = false)
        : window_(std::move(window)), windowless_(windowless) {}

    std::shared_ptr<Marionet::XCIDEWindow> hostWindow() override { return window_; }
    std::shared_ptr<mirelo::ToolbarButtonOverlayWindowController> buttonWindowController() override {
        return controller_;
    }
    void setButtonWindowController(std::shared_ptr<mirelo::ToolbarButtonOverlayWindowController> c) override {
        controller_ = std::move(c);
    }
    void createToolbarButton() override {
        auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 32, 32));
        view->setWantsLayer(true);
        view->layer()->backgroundColor = colour;
        view->setIdentifier("toolbar button " + std::to_string(++made));
        button_ = view;
    }
    plat::ViewPtr toolbarButton() override { return button_; }
    std::shared_ptr<mirelo::ToolbarButtonOverlayWindowController> makeButtonWindowController(
        std::shared_ptr<Marionet::XCIDEWindow> window) override {
        if (windowless_) return mirelo::OverlayWindowController::make<WindowlessButtonOverlay>(std::move(window));
        return mirelo::OverlayWindowController::make<ButtonOverlay>(std::move(window));
    }

    plat::Color colour = plat::Color::rgb(1, 0, 0, 1);
    int made = 0;

private:
    std::shared_ptr<Marionet::XCIDEWindow> window_;
    bool windowless_;
    std::shared_ptr<mirelo::ToolbarButtonOverlayWindowController> controller_;
    plat::ViewPtr button_;
};

// Records "close" and "activate", each followed by what `state` says at that moment.
class RecordingDelegate : public mirelo::OverlayWindowControllerDelegate {
public:
    void overlayWindowDidClose(mirelo::OverlayWindowController&) override { calls.push_back("close" + now()); }
    void overlayWindowDidActivate(mirelo::OverlayWindowController&) override {
        calls.push_back("activate" + now());
    }
    std::vector<std::string> calls;
    std::function<std::string()> state;

private:
    std::string now() const { return state ? " " + state() : std::string(); }
};

}  // namespace orvtest
