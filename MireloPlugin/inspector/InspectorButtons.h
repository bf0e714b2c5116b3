#pragma once
// The inspector's controls: the outlined pill of every apply button, the marker class of the
// "Copy" buttons, and the view that shows its button only while the mouse is over it.
#include <memory>
#include <string>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

class ORVInspectorButton : public plat::Button {
public:
    explicit ORVInspectorButton(plat::Rect frame = {}, std::string title = {});
    std::string className() const override { return "ORVInspectorButton"; }
    // The title centred in the font, in `color`, and in `pressedColor` while the button is held
    // down (a momentary-change button).
    void setTitle(const std::string& title, const plat::Color& color, const plat::Color& pressedColor,
                  const plat::Font& font);
    using plat::Button::setTitle;
    // A pill outlined in dark grey on a clear layer; the title dark grey, black while pressed.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVInspectorCopyButton : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "ORVInspectorCopyButton"; }
};

class ORVInspectorHoverView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVInspectorHoverView"; }
    // Shown while the pointer is inside the tracked area (held strongly; set by the panel).
    std::shared_ptr<plat::Button> button;
    void mouseEntered(const plat::Event&) override;
    void mouseMoved(const plat::Event&) override;
    void mouseExited(const plat::Event&) override;
};

}  // namespace mirelo
