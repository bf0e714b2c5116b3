#include "ui/WindowStacking.h"

#include <mutex>

#include "ui/Window.h"

namespace plat {

namespace {
std::mutex gStackingMutex;
// Never destroyed: windows held by other statics (the shared colour panel) close after this file's
// statics would have gone at exit.
std::shared_ptr<WindowStacking>& stackingSlot() {
    static auto* stacking = new std::shared_ptr<WindowStacking>();
    return *stacking;
}
}  // namespace

StackedWindow StackedWindow::of(const Window& w) {
    return {w.windowNumber(), w.level(), w.frame(), w.alphaValue(), w.title(), w.ignoresMouseEvents()};
}

void setWindowStacking(std::shared_ptr<WindowStacking> stacking) {
    std::lock_guard lock(gStackingMutex);
    stackingSlot() = std::move(stacking);
}

std::shared_ptr<WindowStacking> windowStacking() {
    std::lock_guard lock(gStackingMutex);
    return stackingSlot();
}

}  // namespace plat
