#include "common/BaseControls.h"

#include "common/ShellResources.h"

namespace mirelo {

std::optional<plat::Font> regularInterfaceFont() { return ShellResources::font(kRegularInterfaceFontName, 11); }

std::optional<plat::Font> semiboldInterfaceFont() { return ShellResources::font(kSemiboldInterfaceFontName, 13); }

void BaseButton::setup() {
    if (identifier() != std::optional<std::string>("syncButton")) setButtonType(plat::ButtonType::MomentaryChange);
    if (auto font = regularInterfaceFont()) setFont(*font);
}

std::shared_ptr<BaseTextField> BaseTextField::label(const std::string& text, plat::Rect frame,
                                                    std::optional<std::string> identifier) {
    auto field = std::make_shared<BaseTextField>(frame);
    field->setStringValue(text);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setIdentifier(std::move(identifier));
    return field;
}

void BaseTextField::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    const auto& id = identifier();
    if (id && (*id == "projectName" || *id == "bundleName")) {
        setLineBreakMode(plat::LineBreakMode::TruncatingTail);
        if (auto font = semiboldInterfaceFont()) setFont(*font);
    } else if (auto font = regularInterfaceFont()) {
        setFont(*font);
    }
    plat::TextField::draw(ctx, dirty);
}

}  // namespace mirelo
