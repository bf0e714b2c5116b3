#pragma once
// The application's one colour panel: a panel with a colour, a target and action sent when the
// user picks a colour, made on first use and kept. Every change of its colour (set by code or
// picked by the user) posts kColorPanelColorDidChangeNotification with the panel as sender.
#include <memory>
#include <vector>

#include "graphics/Color.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace plat {

inline constexpr const char* kColorPanelColorDidChangeNotification = "NSColorPanelColorDidChangeNotification";

class ColorPanel : public Panel {
public:
    static std::shared_ptr<ColorPanel> shared();
    // Whether shared() has made the panel yet.
    static bool sharedExists();
    std::string className() const override { return "NSColorPanel"; }

    Color color() const { return color_; }
    // Posts the change notification on the calling thread, as the platform does.
    void setColor(Color c);
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    template <class T>
    void setTargetAction(const std::shared_ptr<T>& target, void (T::*method)(const ObjectPtr&)) {
        std::weak_ptr<T> weak = target;
        action_ = [weak, method](const ObjectPtr& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);
        };
    }
    // Picks a colour as a user: the active colour well takes it (and sends its action), then the
    // panel's action runs with the panel as sender. A click on one of the panel's swatches picks
    // its colour.
    void performChooseColor(const Color& c);
    // The colour well a click activated: it takes the colours picked until another is activated
    // or the panel closes.
    void activateWell(const std::shared_ptr<class ColorWell>& well) { well_ = well; }
    std::shared_ptr<class ColorWell> activeWell() const { return well_.lock(); }
    void close() override;
    // The swatches' colours, left to right and top to bottom.
    static const std::vector<Color>& swatches();

private:
    ColorPanel();
    Color color_ = Color::white();
    Action action_;
    std::weak_ptr<class ColorWell> well_;
};

}  // namespace plat
