#include "ui/ColorPanel.h"

#include <mutex>

#include "foundation/Notification.h"

namespace plat {

namespace {
std::mutex gColorPanelMutex;
std::shared_ptr<ColorPanel> gColorPanel;
}  // namespace

ColorPanel::ColorPanel() : Panel(Rect(0, 0, 220, 300), WindowStyle::Titled | WindowStyle::Closable | WindowStyle::UtilityWindow) {}

std::shared_ptr<ColorPanel> ColorPanel::shared() {
    std::lock_guard lock(gColorPanelMutex);
    if (!gColorPanel) gColorPanel = std::shared_ptr<ColorPanel>(new ColorPanel());
    return gColorPanel;
}

bool ColorPanel::sharedExists() {
    std::lock_guard lock(gColorPanelMutex);
    return gColorPanel != nullptr;
}

void ColorPanel::setColor(Color c) {
    color_ = c;
    NotificationCenter::defaultCenter().post(kColorPanelColorDidChangeNotification, shared_from_this());
}

void ColorPanel::performChooseColor(const Color& c) {
    setColor(c);
    if (action_) action_(shared_from_this());
}

}  // namespace plat
