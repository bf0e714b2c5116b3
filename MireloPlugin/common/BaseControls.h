#pragma once
// The button and text field of the application's window layouts: every instance gets the
// interface font; a few, known by their view identifier, a different button type or font.
#include <memory>
#include <optional>
#include <string>

#include "graphics/Font.h"
#include "ui/Controls.h"

namespace mirelo {

inline constexpr const char* kRegularInterfaceFontName = "SF-UI-Text-Regular";
inline constexpr const char* kSemiboldInterfaceFontName = "SF-UI-Text-Semibold";
// "SF-UI-Text-Regular" at 11 pt and "SF-UI-Text-Semibold" at 13 pt from the application's
// resources; nothing when the font file is missing (controls then keep their default font).
std::optional<plat::Font> regularInterfaceFont();
std::optional<plat::Font> semiboldInterfaceFont();

class BaseButton : public plat::Button {
public:
    // Makes a button (or a subclass), gives it the identifier a layout would, then runs setup().
    template <class T = BaseButton, class... Args>
    static std::shared_ptr<T> make(plat::Rect frame, std::optional<std::string> identifier, Args&&... args) {
        auto button = std::make_shared<T>(frame, std::forward<Args>(args)...);
        button->setIdentifier(std::move(identifier));
        button->setup();
        return button;
    }

    using plat::Button::Button;
    std::string className() const override { return "BaseButton"; }
    // Every button but "syncButton" becomes a momentary-change button; all get the regular font.
    virtual void setup();
};

class BaseTextField : public plat::TextField {
public:
    using plat::TextField::TextField;
    // A label of a layout (not editable, no bezel or background) with the identifier given.
    static std::shared_ptr<BaseTextField> label(const std::string& text, plat::Rect frame,
                                                std::optional<std::string> identifier);
    std::string className() const override { return "BaseTextField"; }
    // "projectName" and "bundleName" truncate at the tail in the semibold font; every other field
    // takes the regular font. Applied each time the field draws.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
