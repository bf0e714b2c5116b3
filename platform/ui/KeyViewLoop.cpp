// Typing into text fields, editing their text and moving between them with Tab.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Window.h"

namespace plat {

namespace {

// A view that is no Control passes by accepting first responder; a Control must be enabled as
// well.
bool takesKeyFocus(View& v) {
    if (v.isHiddenOrHasHiddenAncestor() || !v.acceptsFirstResponder()) return false;
    auto* control = dynamic_cast<Control*>(&v);
    return !control || control->isEnabled();
}

bool offerToWindowButtons(View& field, const Event& e) {
    auto window = field.window();
    return window && window->contentView() && window->contentView()->performKeyEquivalent(e);
}

// Character boundaries of UTF-8 text: a continuation byte never starts one.
std::size_t previousCharacter(const std::string& s, std::size_t at) {
    if (at == 0) return 0;
    // From 3 in "aé" (bytes 61 C3 A9) this steps to 2, a continuation byte, and the loop goes on
    // to 1, where é starts.
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::size_t nextCharacter(const std::string& s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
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
    // Stays 0, the first view, when the first responder is not in the loop. With three views the
    // last, index 2, leads to (2 + 1) % 3 = 0.
    std::size_t next = 0;
    for (std::size_t i = 0; i < loop.size(); ++i)
        if (loop[i].get() == current) next = (i + 1) % loop.size();
    return makeFirstResponder(loop[next]);
}

// Clamps on reading, because the text may have become shorter since selection_ was stored: {4, 3}
// over 5 bytes gives {4, 1}.
Range TextField::selectedRange() const {
    const std::size_t size = stringValue_.size();
    const std::size_t start = std::min(selection_.location, size);
    return Range{start, std::min(selection_.length, size - start)};
}

void TextField::setSelectedRange(Range r) {
    const std::string& text = stringValue_;
    // Kept on character boundaries, inside the text.
    auto boundary = [&](std::size_t at) {
        at = std::min(at, text.size());
        while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        return at;
    };
    const std::size_t start = boundary(r.location);
    // The length is capped first so that a huge one does not by itself overflow the sum. In "aé",
    // {2, 1} becomes {1, 2}: the start moves back to the first byte of é and the end stays at 3.
    const std::size_t end = boundary(r.location + std::min(r.length, text.size()));
    selection_ = Range{start, std::max(start, end) - start};
}

// The order of the checks matters: Tab, Return, Escape, Command and the arrows also work in a
// field that cannot be edited, while whatever changes the text comes after the editable check.
void TextField::keyDown(const Event& e) {
    const std::string& chars = e.characters();
    if (e.keyCode() == KeyCode::Tab || chars == "\t") {
        // Holds the field through the calls below, which may run outside code that lets go of it.
        auto keep = shared_from_this();
        if (editing_) finishEditing(false);
        if (auto window = this->window()) window->selectNextKeyView();
        return;
    }
    if (e.keyCode() == KeyCode::Return || chars == "\r") {
        // Return ends editing whether or not the field has an action, and the delegate hears of it.
        auto keep = shared_from_this();
        const bool action = hasAction();
        finishEditing(action);
        if (!action) offerToWindowButtons(*this, e);
        return;
    }
    if (e.keyCode() == KeyCode::Escape || chars == "\x1b") {
        offerToWindowButtons(*this, e);
        return;
    }
    const std::string text = stringValue();
    const Range selected = selectedRange();
    const std::size_t start = selected.location, end = selected.location + selected.length;
    if (e.modifierFlags() & ModifierFlags::Command) {
        if (e.keyCode() == KeyCode::A && (chars == "a" || chars == "A")) setSelectedRange(Range{0, text.size()});
        return;
    }
    if (e.keyCode() == KeyCode::LeftArrow) {
        // With a selection an arrow just collapses it: from {2, 3} Left goes to 2 and Right to 5.
        const std::size_t at = start == end ? previousCharacter(text, start) : start;
        selection_ = Range{at, 0};
        return;
    }
    if (e.keyCode() == KeyCode::RightArrow) {
        const std::size_t at = start == end ? nextCharacter(text, end) : end;
        selection_ = Range{at, 0};
        return;
    }
    if (!editable_ || !enabled_) return;
    // The selection, or the character before (Delete) or after (Forward Delete) the insertion
    // point, goes.
    auto replace = [&](std::size_t from, std::size_t to, const std::string& with) {
        // In "cat" with {1, 1} selected, typing "o" gives "c" + "o" + "t" and an insertion point
        // at 2. The selection comes last because it is clamped to the text then in place.
        editing_ = true;
        typeText(text.substr(0, from) + with + text.substr(to));
        setSelectedRange(Range{from + with.size(), 0});
    };
    if (e.keyCode() == KeyCode::Delete || chars == "\x7f") {
        const std::size_t from = start == end ? previousCharacter(text, start) : start;
        // Equal at the start of the text with nothing selected; no edit begins then.
        if (from != end) replace(from, end, "");
        return;
    }
    if (e.keyCode() == KeyCode::ForwardDelete) {
        const std::size_t to = start == end ? nextCharacter(text, end) : end;
        if (start != to) replace(start, to, "");
        return;
    }
    if (chars.empty() || (e.modifierFlags() & ModifierFlags::Control)) return;
    // One control byte refuses the whole input. The bytes are read unsigned, since UTF-8 bytes
    // from 0x80 up would be negative in a signed char and refused too.
    for (unsigned char c : chars)
        if (c < 0x20) return;
    replace(start, end, chars);
}

}  // namespace plat
