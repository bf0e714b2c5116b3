// Typing into text fields and moving between them with Tab.
#include <vector>

#include "ui/Controls.h"
#include "ui/Window.h"

namespace plat {

namespace {

bool takesKeyFocus(View& v) {
    if (v.isHiddenOrHasHiddenAncestor() || !v.acceptsFirstResponder()) return false;
    auto* control = dynamic_cast<Control*>(&v);
    return !control || control->isEnabled();
}

bool offerToWindowButtons(View& field, const Event& e) {
    auto window = field.window();
    return window && window->contentView() && window->contentView()->performKeyEquivalent(e);
}

}  // namespace

bool Window::selectNextKeyView() {
    if (!contentView_) return false;
    std::vector<ViewPtr> loop;
    contentView_->forEachDescendant([&](View& v) {
        if (takesKeyFocus(v)) loop.push_back(v.self());
    });
    if (loop.empty()) return false;
    View* current = firstResponder();
    std::size_t next = 0;
    for (std::size_t i = 0; i < loop.size(); ++i)
        if (loop[i].get() == current) next = (i + 1) % loop.size();
    return makeFirstResponder(loop[next]);
}

void TextField::keyDown(const Event& e) {
    const std::string& chars = e.characters();
    if (e.keyCode() == KeyCode::Tab || chars == "\t") {
        if (auto window = this->window()) window->selectNextKeyView();
        return;
    }
    if (e.keyCode() == KeyCode::Return || chars == "\r") {
        if (hasAction()) endEditing();
        else offerToWindowButtons(*this, e);
        return;
    }
    if (e.keyCode() == KeyCode::Escape || chars == "\x1b") {
        offerToWindowButtons(*this, e);
        return;
    }
    if (!editable_ || !enabled_) return;
    if (e.keyCode() == KeyCode::Delete || chars == "\x7f") {
        std::string s = stringValue();
        // Back to the start of the last UTF-8 sequence.
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
        if (!s.empty()) s.pop_back();
        typeText(s);
        return;
    }
    if (chars.empty() || (e.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control))) return;
    for (unsigned char c : chars)
        if (c < 0x20) return;
    typeText(stringValue() + chars);
}

}  // namespace plat
