/*
 * Gives the controls their behaviour: taking mouse and keyboard input, keeping a value, drawing
 * and working out the size that fits. Input handlers such as performClick or performSelectItem
 * change the control's own state first and then call Control::sendAction, which writes the value
 * to a bound object and runs the action. Plain setters change state without sending an action, so
 * a value that arrives from a binding is not sent back. Binding and several input paths use
 * shared_from_this, so a control must be owned by a shared_ptr before it takes part. A text view
 * can act as a field's editor and hands its edits back through TextField::typeText.
 */
#include "ui/Controls.h"

#include "runtime/KeyValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/Notification.h"
#include "foundation/Text.h"
#include "ui/ColorPanel.h"

namespace plat {

namespace {
// The origin is rounded to whole points so the text does not start between them: a title 41 wide
// in a 100-wide rectangle at 0 would start at 29.5 and starts at 30.
void drawCentred(GraphicsContext& ctx, const AttributedString& s, const Rect& r) {
    Size ts = s.size();
    s.drawAtPoint(ctx, {std::round(r.midX() - ts.width / 2),
                        ctx.isFlipped() ? std::round(r.midY() - ts.height / 2) : std::round(r.midY() - ts.height / 2)});
}

void bezel(GraphicsContext& ctx, const Rect& r, const Color& fill) {
    // Half a point in, so the one-point outline lies wholly inside the rectangle instead of
    // straddling its edge. A rectangle too small for that gives a null one, and nothing is drawn.
    Rect in = r.insetBy(0.5, 0.5);
    if (in.isNull()) return;
    Path p = Path::roundedRect(in, 4, 4);
    ctx.setFillColor(fill);
    ctx.fill(p);
    ctx.setStrokeColor(Color::calibratedWhite(0.7));
    ctx.setLineWidth(1);
    ctx.stroke(p);
}

// The arrows of a control that drops a menu, in the arrow area at the right of `r`: one pointing
// down below the middle (pull-downs and buttons with a menu) or a pop-up's pair, their tips away
// from the middle whichever way the context's y runs.
void menuArrows(GraphicsContext& ctx, const Rect& r, bool pair, bool enabled) {
    // Turns "down" into the sign of y, so the same offsets work in flipped and unflipped contexts.
    const double down = ctx.isFlipped() ? 1 : -1;
    const double cx = r.maxX() - PopUpButton::kArrowArea / 2 - 1, cy = r.midY();
    // The sign picks the side of the middle and the way the tip points. With an offset of 1.5 the
    // arms start 1.5 from the middle and the tip lies 5 from it, so a pair leaves a gap of 3
    // points.
    auto chevron = [&](double sign, double offset) {
        Path p;
        p.moveTo({cx - 3.5, cy + sign * down * offset});
        p.lineTo({cx, cy + sign * down * (offset + 3.5)});
        p.lineTo({cx + 3.5, cy + sign * down * offset});
        ctx.stroke(p);
    };
    ctx.setStrokeColor(Color::calibratedWhite(enabled ? 0.2 : 0.6));
    ctx.setLineWidth(1.5);
    chevron(1, 1.5);
    if (pair) chevron(-1, 1.5);
}
}  // namespace

// ---- control ---------------------------------------------------------------------------------

struct ValueBinding {
    // Weak, so a binding does not keep the bound object alive; sendAction skips the write once it
    // is gone.
    std::weak_ptr<Object> object;
    std::string keyPath;
    // Lives as long as the binding, so dropping binding_ in unbindValue also ends the observing.
    std::unique_ptr<runtime::Observation> observation;
};

// Ties the control's value to a key path, both ways: the observation brings changes in through
// setDoubleValue, and sendAction writes the control's value out. A new binding replaces the old
// one, and a null object just unbinds.
void Control::bindValue(const ObjectPtr& object, const std::string& keyPath) {
    unbindValue();
    if (!object) return;
    auto binding = std::make_shared<ValueBinding>();
    binding->object = object;
    binding->keyPath = keyPath;
    binding_ = binding;
    // The binding belongs to the control, so a strong pointer in its callback would form a cycle
    // that keeps the control alive for good.
    std::weak_ptr<Control> weak = std::static_pointer_cast<Control>(shared_from_this());
    // The Initial option asks for the present value as well, so the control shows it without
    // waiting for a change.
    binding->observation = std::make_unique<runtime::Observation>(
        object, keyPath, runtime::ObservingOptionNew | runtime::ObservingOptionInitial,
        [weak](Object&, const runtime::KeyValueChange& change) {
            auto self = weak.lock();
            if (!self) return;
            // A boolean becomes 1 or 0 and a number is passed on as it is; a value that is neither
            // leaves the control as it was.
            if (auto b = change.newValue.boolValue()) self->setDoubleValue(*b ? 1 : 0);
            else if (auto n = change.newValue.number()) self->setDoubleValue(*n);
        });
}

void Control::unbindValue() { binding_.reset(); }

// Does not look at enabled_, so callers that act for the user check it first. The bound object is
// written before the action runs, so the action already finds the new value there. The result
// tells only whether there was an action: a control with a binding alone writes its value and
// still returns false.
bool Control::sendAction() {
    if (binding_)
        if (auto object = binding_->object.lock()) runtime::setValueForKey(*object, Value(doubleValue()), binding_->keyPath);
    if (!action_) return false;
    // A copy is called, because the action may replace or clear action_ while it runs.
    Action a = action_;
    a(shared_from_this());
    return true;
}

void Control::performClick() {
    if (enabled_) sendAction();
}

// Reads the number at the start of the text, after spaces and tabs, and ignores what follows: "12
// pt" gives 12. Text that does not start with a number, or one out of range, leaves v at 0. A
// leading plus sign is not accepted by from_chars, so "+5" also gives 0.
double Control::doubleValue() const {
    double v = 0;
    std::string s = stringValue();
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return 0;
    std::from_chars(s.data() + b, s.data() + s.size(), v);
    return v;
}

void Control::setDoubleValue(double v) {
    char buf[64];
    // %g keeps six significant digits, so 0.25 becomes "0.25" but 1234567 becomes "1.23457e+06",
    // which doubleValue reads back as 1234570.
    std::snprintf(buf, sizeof buf, "%g", v);
    setStringValue(buf);
}

// ---- button ----------------------------------------------------------------------------------

Button::Button(Rect frame, std::string title) : Control(frame), title_(std::move(title)) {}

// An attributed title is used exactly as set; the plain one gets the control's font, the text
// colour and centring.
AttributedString Button::attributedTitle() const {
    if (attributedTitle_) return *attributedTitle_;
    TextAttributes a = TextAttributes::withFont(font(), Color::text());
    ParagraphStyle p;
    p.alignment = TextAlignment::Center;
    a.paragraphStyle = p;
    return AttributedString(title_, a);
}

// The alternate title shows in two cases only: while a MomentaryChange button is pressed, and
// while a Toggle button is on. Without an attributed alternate title the normal one stays.
AttributedString Button::displayedTitle() const {
    const bool alternate = attributedAlternateTitle_ && ((highlighted_ && type_ == ButtonType::MomentaryChange) ||
                                                         (state_ == ControlState::On && type_ == ButtonType::Toggle));
    return alternate ? *attributedAlternateTitle_ : attributedTitle();
}

// The mask decides whether the press, the release or both run performClick. With both bits set,
// one click runs it twice.
void Button::mouseDown(const Event&) {
    if (!enabled_) return;
    highlighted_ = true;
    if (sendActionMask_ & EventMasks::LeftMouseDown) performClick();
}

void Button::mouseUp(const Event&) {
    // Cleared even on a disabled button, so one that was disabled while pressed does not stay
    // highlighted; performClick does its own check of enabled_.
    highlighted_ = false;
    if (sendActionMask_ & EventMasks::LeftMouseUp) performClick();
}

// Turning a radio button on turns off the other radio buttons in the same superview that share its
// action; buttons with another action form a group of their own. Other types, and turning a radio
// button off, touch no sibling.
void Button::setState(int s) {
    state_ = s;
    if (type_ != ButtonType::Radio || s != ControlState::On || !superview()) return;
    for (auto& sibling : superview()->subviews()) {
        auto other = std::dynamic_pointer_cast<Button>(sibling);
        // Written straight to the field, as calling setState on the sibling is not needed to turn
        // it off. No action is sent for it.
        if (other && other.get() != this && other->type_ == ButtonType::Radio && sharesActionWith(*other))
            other->state_ = ControlState::Off;
    }
}

// The new state is in place before sendAction, so both the action and a bound object get the state
// after the click. Types not named in the switch send the action with their state unchanged.
void Button::performClick() {
    if (!enabled_) return;
    switch (type_) {
    case ButtonType::PushOnPushOff:
    case ButtonType::Toggle:
    case ButtonType::Switch:
    case ButtonType::OnOff:
        // With mixed allowed the clicks go Off, Mixed, On, Off: Off is caught here, and Mixed is
        // not On, so the next line makes it On. Without it they just swap Off and On.
        if (allowsMixed_ && state_ == ControlState::Off) state_ = ControlState::Mixed;
        else state_ = state_ == ControlState::On ? ControlState::Off : ControlState::On;
        break;
    // A click on a radio button that is already on leaves it on, but the action is still sent.
    case ButtonType::Radio: setState(ControlState::On); break;
    default: break;
    }
    sendAction();
}

// True means the key is used up. A button that is disabled, hidden or has no key equivalent passes
// the event to View's own handling instead.
bool Button::performKeyEquivalent(const Event& e) {
    if (!keyEquivalent_.empty() && e.charactersIgnoringModifiers() == keyEquivalent_ && enabled_ && !isHidden()) {
        performClick();
        return true;
    }
    return View::performKeyEquivalent(e);
}

void Button::draw(GraphicsContext& ctx, const Rect&) {
    // A changeable copy, as the menu arrow below takes its area off the width before the image or
    // title is centred.
    Rect b = bounds();
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio) {
        // The mark at the left (a box or a circle), its state inside it, the title after it.
        const Rect box(b.minX() + 1, std::round(b.midY() - kCheckBoxSide / 2), kCheckBoxSide, kCheckBoxSide);
        const bool radio = type_ == ButtonType::Radio;
        Path outline = radio ? Path::ellipse(box) : Path::roundedRect(box, 3, 3);
        // A disabled one is drawn faded: a light box, a grey mark and title.
        ctx.setFillColor(state_ == ControlState::Off ? (enabled_ ? Color::white() : Color::calibratedWhite(0.93))
                                                     : Color::calibratedWhite(enabled_ ? 0.25 : 0.7));
        ctx.fill(outline);
        ctx.setStrokeColor(Color::calibratedWhite(enabled_ ? 0.45 : 0.7));
        ctx.setLineWidth(1);
        ctx.stroke(outline);
        if (radio) {
            // A radio button is on or off: its dot shows only when on.
            if (state_ == ControlState::On) {
                ctx.setFillColor(Color::white());
                // The inset leaves a dot 6 points across whatever the side: for a side of 14 it is
                // 4, and 14 - 8 = 6.
                ctx.fill(Path::ellipse(box.insetBy(kCheckBoxSide / 2 - 3, kCheckBoxSide / 2 - 3)));
            }
        } else if (state_ == ControlState::Mixed) {
            ctx.setFillColor(Color::white());
            ctx.fillRect(Rect(box.minX() + 3, box.midY() - 1, kCheckBoxSide - 6, 2));
        } else if (state_ == ControlState::On) {
            // A tick, its foot below the middle whichever way the context's y runs.
            const double down = ctx.isFlipped() ? 1 : -1;
            Path tick;
            tick.moveTo({box.minX() + 3, box.midY()});
            tick.lineTo({box.minX() + 6, box.midY() + down * 3.5});
            tick.lineTo({box.maxX() - 3, box.midY() - down * 3.5});
            ctx.setStrokeColor(Color::white());
            ctx.setLineWidth(2);
            ctx.stroke(tick);
        }
        if (!title_.empty() || attributedTitle_) {
            AttributedString t = attributedTitle();
            // t is a copy, so the fading lasts for this drawing only and the stored title keeps
            // its colours.
            if (!enabled_) t.addAttributes(TextAttributes::withColor(Color::secondaryLabel()), {0, t.length()});
            t.drawAtPoint(ctx, {box.maxX() + 5, std::round(b.midY() - t.size().height / 2)});
        }
        return;
    }
    if (bordered_) bezel(ctx, b, state_ == ControlState::On ? Color::calibratedWhite(0.85) : Color::white());
    if (menuArrow_) {
        // Drawn before b is narrowed, since menuArrows finds the arrow area from the full right
        // edge.
        menuArrows(ctx, b, false, enabled_);
        b.size.width = std::max(0.0, b.width() - PopUpButton::kArrowArea);
    }
    // An image takes the place of the title. It is centred at its own size and not scaled to the
    // button.
    if (image_) {
        Size s = image_.size();
        image_.drawInRect(ctx, Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height));
    } else if (!title_.empty() || attributedTitle_) {
        AttributedString t = displayedTitle();
        // A disabled one's title is faded, as a check box's is.
        if (!enabled_) t.addAttributes(TextAttributes::withColor(Color::secondaryLabel()), {0, t.length()});
        drawCentred(ctx, t, b);
    }
}

// Measures the normal title, not the alternate one, so the size does not change while the button
// is pressed or on.
Size Button::fittingSize() const {
    if (type_ == ButtonType::Switch || type_ == ButtonType::Radio) {
        Size t = (title_.empty() && !attributedTitle_) ? Size{0, 0} : attributedTitle().size();
        // The 7 matches draw: 1 point before the mark, 5 between mark and title, and 1 spare at
        // the end. Without a title, 1 point on each side of the mark is enough.
        return {std::ceil(t.width) + kCheckBoxSide + (t.width > 0 ? 7 : 2), std::max(kCheckBoxSide + 2, std::ceil(t.height))};
    }
    if (image_ && title_.empty() && !attributedTitle_) {
        Size i = image_.size();
        // A bordered 16 by 16 image without an arrow asks for 28 by 22; without the border it asks
        // for just its own size.
        return {std::ceil(i.width) + (bordered_ ? 12 : 0) + (menuArrow_ ? PopUpButton::kArrowArea : 0),
                std::ceil(i.height) + (bordered_ ? 6 : 0)};
    }
    Size t = attributedTitle().size();
    // A title of 40.3 by 15.2 gives 41 + 24 = 65 by 16 + 6 = 22. The height does not go below 21,
    // however small the font.
    return {std::ceil(t.width) + 24 + (menuArrow_ ? PopUpButton::kArrowArea : 0), std::max(21.0, std::ceil(t.height) + 6)};
}

// ---- text fields -----------------------------------------------------------------------------

std::shared_ptr<TextField> TextField::label(const std::string& text, Rect frame) {
    // A label is a text field with editing, selection, frame and background turned off. As it is
    // not editable, displayText keeps its colour even when it is disabled.
    auto f = std::make_shared<TextField>(frame);
    f->setStringValue(text);
    f->setEditable(false);
    f->setSelectable(false);
    f->setBezeled(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setLineBreakMode(LineBreakMode::WordWrapping);
    return f;
}

// Plain text replaces attributed text, and the insertion point goes to the end. The selection
// counts bytes of stringValue_, which draw relies on when it measures.
void TextField::setStringValue(std::string s) {
    stringValue_ = std::move(s);
    attributed_.reset();
    selection_ = Range{stringValue_.size(), 0};
}

void TextField::setAttributedStringValue(AttributedString s) {
    // The plain text is read before s is moved from on the next line. Both forms are kept in step
    // because the selection and the measuring use the plain one.
    stringValue_ = s.string();
    attributed_ = std::move(s);
    selection_ = Range{stringValue_.size(), 0};
}

// Stands for the user's typing: s is the whole new text, not a piece to add. The delegate hears of
// it before the notification's observers, and both find the new text in place.
void TextField::typeText(const std::string& s) {
    setStringValue(s);
    // Keeps the field alive until the end, since the delegate may let go of its last other owner.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->controlTextDidChange(*this);
    NotificationCenter::defaultCenter().post(kControlTextDidChangeNotification, keep);
}

void TextField::endEditing() { finishEditing(true); }

// Tells the delegate, then the observers, then sends the action if asked. endEditing asks for it;
// losing the focus does not, so leaving a field ends the editing without its action.
void TextField::finishEditing(bool action) {
    auto keep = shared_from_this();
    // Cleared before the callbacks, so a delegate that moves the focus from inside one does not
    // end the editing a second time through resignFirstResponder.
    editing_ = false;
    if (auto d = delegate()) d->controlTextDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kControlTextDidEndEditingNotification, keep);
    if (action && enabled_) sendAction();
}

// Accepts the focus in either case, but only an enabled, editable field starts editing, so a label
// that loses the focus reports no end of editing.
bool TextField::becomeFirstResponder() {
    editing_ = editable_ && enabled_;
    return true;
}

bool TextField::resignFirstResponder() {
    if (editing_) finishEditing(false);
    return true;
}

// Chooses what is drawn and measured. Attributed text is taken as it is, even when disabled.
// Otherwise an empty value shows the placeholder in the secondary colour, and a value goes through
// shownText, which a secure field uses to mask it; the placeholder is not masked.
AttributedString TextField::displayText() const {
    if (attributed_) return *attributed_;
    // A disabled input field's text and placeholder are faded, as the platform draws them: a field
    // turned on by a switch beside it shows that it now takes typing. A label keeps its colour.
    TextAttributes a = TextAttributes::withFont(font(), !enabled_ && editable_ ? Color::disabledControlText()
                                                        : stringValue_.empty() ? Color::secondaryLabel() : textColor_);
    ParagraphStyle p;
    p.alignment = alignment_;
    p.lineBreakMode = lineBreak_;
    a.paragraphStyle = p;
    return AttributedString(stringValue_.empty() ? placeholder_ : shownText(stringValue_), a);
}

// The window must be the key window as well, so a field in a background window keeps the focus but
// shows no insertion point.
bool TextField::showsInsertionPoint() const {
    if (!editable_ || !enabled_) return false;
    auto w = window();
    return w && w->isKeyWindow() && w->firstResponder() == this;
}

void TextField::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (drawsBackground_) {
        ctx.setFillColor(background_);
        ctx.fillRect(b);
    }
    // A plain border is drawn in each case, a bezel only on an editable field.
    if (bordered_ || (bezeled_ && editable_)) {
        ctx.setStrokeColor(Color::calibratedWhite(0.7));
        ctx.setLineWidth(1);
        ctx.strokeRect(b.insetBy(0.5, 0.5));
    }
    const Rect text = textRect();
    const AttributedString shown = displayText();
    if (!showsInsertionPoint() || text.isNull()) {
        shown.drawInRect(ctx, text);
        return;
    }
    // The insertion point (a line before the character it stands at) or the selection (a band
    // behind its characters), on the first line, where the field's alignment puts the text. The
    // platform's insertion point blinks; this one stays.
    const Range selected = selectedRange();
    const std::string& value = stringValue_;
    // Gives the width of the first `bytes` bytes of the value as drawn. In attributed text the
    // prefix is turned into an AttributedString first, because its length counts UTF-16 units and
    // not bytes: "é" is two bytes in UTF-8 but one unit. Plain text is masked before it is
    // measured, so a secure field's insertion point follows its dots.
    auto widthOf = [&](std::size_t bytes) {
        if (value.empty() || bytes == 0) return 0.0;
        if (attributed_) return attributed_->substring({0, AttributedString(value.substr(0, bytes)).length()}).size().width;
        return AttributedString(shownText(value.substr(0, bytes)), TextAttributes::withFont(font())).size().width;
    };
    const double whole = value.empty() ? 0 : widthOf(value.size());
    double start = text.minX();
    // In a text area 100 wide, text 40 wide starts 30 in when centred and 60 in when aligned
    // right. Text wider than the area gives a negative rest, which is held at 0 so it starts at
    // the left edge.
    if (alignment_ == TextAlignment::Center) start += std::max(0.0, (text.width() - whole) / 2);
    else if (alignment_ == TextAlignment::Right) start += std::max(0.0, text.width() - whole);
    // Capped at one and a half lines, so wrapped text does not stretch the mark: with a line
    // height of 16, three lines of 48 give 24. An empty value uses the font's line height, not the
    // placeholder's size.
    const double line = std::ceil(value.empty() ? font().lineHeight() : std::min(shown.size().height, font().lineHeight() * 1.5));
    const double top = ctx.isFlipped() ? text.minY() : text.maxY() - line;
    const double from = start + widthOf(selected.location), to = start + widthOf(selected.location + selected.length);
    ctx.saveGState();
    // The offsets may lie past the edge when the text is longer than the field, so the band is cut
    // off at the bounds.
    ctx.clipToRect(b);
    if (selected.length > 0) {
        // The platform's light blue of selected text.
        ctx.setFillColor(Color::rgb(0.7, 0.84, 1));
        // Painted before the text, which would otherwise be hidden under the band; the insertion
        // point is painted after it.
        ctx.fillRect(Rect(from, top, to - from, line));
    }
    shown.drawInRect(ctx, text);
    if (selected.length == 0) {
        ctx.setFillColor(Color::text());
        // A point clear of the character before it, as the platform's stands.
        const double at = selected.location > 0 ? std::round(from) + 1 : std::round(from);
        // Held 2 points inside the right edge, so it stays in view at the end of long text: with
        // the edge at 100 and the text ending at 120, it is drawn at 98.
        ctx.fillRect(Rect(std::min(at, b.maxX() - 2), top, 1, line));
    }
    ctx.restoreGState();
}

Size TextField::fittingSize() const {
    Size s = textlayout::size(displayText(), preferredMaxWidth_);
    return {std::ceil(s.width) + 4, std::ceil(s.height) + 2};
}

// One dot for each character, not for each byte, so the mask is as long as the text looks.
std::string SecureTextField::shownText(const std::string& plain) const {
    std::string dots;
    for (std::size_t i = 0; i < text::characterCount(plain); ++i) dots += "\u2022";
    return dots;
}

// Sends the action at each change unless whole_ is set; then it is left to endEditing.
void SearchField::typeSearch(const std::string& s) {
    typeText(s);
    if (!whole_ && enabled_) sendAction();
}

Rect SearchField::searchButtonRect() const {
    const Rect b = bounds();
    return Rect(b.minX(), b.minY(), std::min(kSearchButtonWidth, b.width()), b.height());
}

// The text starts after the button and keeps 2 points free at the right and 1 above and below.
// With a button 20 wide, a field of 100 leaves 78 for text; a field narrower than the button gets
// a width of 0 and not a negative one.
Rect SearchField::textRect() const {
    const Rect b = bounds();
    return Rect(b.minX() + kSearchButtonWidth, b.minY(), std::max(0.0, b.width() - kSearchButtonWidth - 2), b.height())
        .insetBy(0, 1);
}

// Opens the menu only when the field is enabled, the menu has items and the click falls on the
// button. Other clicks are handled as in a plain text field.
void SearchField::mouseDown(const Event& e) {
    const Rect button = searchButtonRect();
    if (!enabled_ || !searchMenuTemplate_ || searchMenuTemplate_->numberOfItems() == 0 ||
        !button.contains(convertPointFromWindow(e.locationInWindow())))
        return TextField::mouseDown(e);
    const Rect b = bounds();
    // The bottom edge is the largest y in a flipped view and the smallest otherwise, so the menu
    // hangs below the field in both.
    searchMenuTemplate_->popUp(nullptr, Point{b.minX(), isFlipped() ? b.maxY() : b.minY()}, self());
}

void SearchField::draw(GraphicsContext& ctx, const Rect& dirty) {
    TextField::draw(ctx, dirty);
    // The magnifier: a ring and its handle, with the arrow of its menu when it has one.
    const Rect button = searchButtonRect();
    const double cx = button.minX() + 9, cy = button.midY();
    const double down = ctx.isFlipped() ? 1 : -1;
    ctx.saveGState();
    ctx.setStrokeColor(Color::calibratedWhite(enabled_ ? 0.45 : 0.7));
    ctx.setLineWidth(1.5);
    // The ring is moved a point away from "down", so the handle leaves it at the lower right in
    // either kind of context.
    ctx.strokeEllipse(Rect(cx - 4.5, cy - 4.5 - down * 1, 8, 8));
    Path handle;
    handle.moveTo({cx + 2.3, cy + down * 2.3});
    handle.lineTo({cx + 5, cy + down * 5});
    ctx.stroke(handle);
    if (searchMenuTemplate_) {
        Path arrow;
        arrow.moveTo({cx + 6, cy - down * 1});
        arrow.lineTo({cx + 8, cy + down * 1});
        arrow.lineTo({cx + 10, cy - down * 1});
        ctx.setLineWidth(1);
        ctx.stroke(arrow);
    }
    ctx.restoreGState();
}

// ---- pop-up button ---------------------------------------------------------------------------

void PopUpButton::mouseDown(const Event&) {
    if (!enabled_ || numberOfItems() == 0) return;
    // The button owns the menu and the menu keeps this callback, so a strong pointer here would
    // keep both alive.
    std::weak_ptr<PopUpButton> weak = std::static_pointer_cast<PopUpButton>(shared_from_this());
    // Holds the menu while it is showing, even if an action calls setMenu and the button lets go
    // of it.
    auto menu = menu_;
    menu->setChooserForShowing([weak](std::size_t index) {
        if (auto self = weak.lock()) self->performSelectItem(index);
    });
    // The menu drops from the button's bottom left edge.
    const Rect b = bounds();
    menu->popUp(selectedItem(), Point{b.minX(), isFlipped() ? b.maxY() : b.minY()}, self());
}

// The menu is made here and setMenu replaces a null one, so menu_ is not null and the other
// methods use it unchecked.
PopUpButton::PopUpButton(Rect frame, bool pullsDown) : Control(frame), menu_(std::make_shared<Menu>()), pullsDown_(pullsDown) {}

// The old selection belongs to the old menu, so it is dropped and the first item of the new one,
// if there is one, is selected.
void PopUpButton::setMenu(std::shared_ptr<Menu> m) {
    menu_ = m ? std::move(m) : std::make_shared<Menu>();
    selected_.reset();
    if (menu_->numberOfItems() > 0) selected_ = menu_->itemAt(0);
}

void PopUpButton::addItem(const std::string& title) {
    // A repeated title moves to the end instead of staying put: adding A to A, B gives B, A.
    if (auto existing = menu_->itemWithTitle(title)) menu_->removeItem(existing);  // titles are unique
    auto item = menu_->addItem(title);
    // The selection is a weak pointer, so this covers both a button with nothing selected and one
    // whose selected item no longer exists.
    if (selected_.expired()) selected_ = item;
}

void PopUpButton::addItems(const std::vector<std::string>& titles) {
    for (auto& t : titles) addItem(t);
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
    // Needed though the pointer is weak: an item held elsewhere would outlive the menu's list and
    // still count as selected.
    selected_.reset();
}

std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> out;
    for (auto& i : menu_->items()) out.push_back(i->title());
    return out;
}

// Takes the value as an index and drops the fraction, so 2.7 selects item 2. NaN, infinities,
// negatives and values past the last item are refused before the cast, which would be undefined
// for them, and the selection stays.
void PopUpButton::setDoubleValue(double v) {
    if (std::isfinite(v) && v >= 0 && v < double(numberOfItems())) selectItemAt(long(v));
}

// A negative index clears the selection.
void PopUpButton::selectItemAt(long index) {
    selected_.reset();
    if (index >= 0) selected_ = menu_->itemAt(std::size_t(index));
}

// An unknown title clears the selection, unlike an unknown tag in selectItemWithTag, which leaves
// it alone.
bool PopUpButton::selectItemWithTitle(const std::string& title) {
    auto item = menu_->itemWithTitle(title);
    selected_ = item;
    return item != nullptr;
}

bool PopUpButton::selectItemWithTag(long tag) {
    auto item = menu_->itemWithTag(tag);
    if (item) selected_ = item;
    return item != nullptr;
}

void PopUpButton::selectItem(const MenuItemPtr& item) { selected_ = item; }

// Gives -1 when nothing is selected or the selected item is gone.
long PopUpButton::indexOfSelectedItem() const {
    auto s = selected_.lock();
    return s ? menu_->indexOfItem(s) : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
    auto s = selected_.lock();
    return s ? s->title() : std::string();
}

// Acts as the user's choice of an item. The item's own action runs before the button's, and both
// find the selection already changed. A pull-down keeps its selection, as it goes on showing its
// first item. A disabled button, a missing item or a disabled one does nothing.
void PopUpButton::performSelectItem(std::size_t index) {
    auto item = menu_->itemAt(index);
    if (!enabled_ || !item || !item->isEnabled()) return;
    if (!pullsDown_) selected_ = item;
    if (item->hasAction()) item->action()(item);
    sendAction();
}

AttributedString PopUpButton::displayedTitle(const std::string& title) const {
    return AttributedString(title, TextAttributes::withFont(font(), enabled_ ? Color::text() : Color::secondaryLabel()));
}

// The platform's pop-up look: the bezel, the title from the left and, at the right, the double
// arrow of a pop-up (a pull-down shows its first item's title and one arrow pointing down).
void PopUpButton::draw(GraphicsContext& ctx, const Rect&) {
    const Rect b = bounds();
    bezel(ctx, b, Color::white());
    const MenuItemPtr first = pullsDown_ ? menu_->itemAt(0) : nullptr;
    AttributedString t = displayedTitle(pullsDown_ ? (first ? first->title() : std::string()) : titleOfSelectedItem());
    const double th = std::ceil(t.size().height);
    const Rect text(b.minX() + kTitleInset, std::round(b.midY() - th / 2),
                    std::max(0.0, b.width() - kTitleInset - kArrowArea), th);
    ctx.saveGState();
    // Cuts a long title off where the arrow area begins, so it does not run under the arrows.
    ctx.clipToRect(text);
    t.drawAtPoint(ctx, text.origin);
    ctx.restoreGState();
    menuArrows(ctx, b, !pullsDown_, enabled_);
}

// As wide as the widest item's title with the arrows beside it, as the platform sizes a pop-up.
Size PopUpButton::fittingSize() const {
    double width = 0, height = 0;
    std::vector<std::string> titles = itemTitles();
    // An empty menu is measured with one empty title, so the loop still runs and the button keeps
    // a usable size.
    if (titles.empty()) titles.emplace_back();
    for (const auto& title : titles) {
        Size s = displayedTitle(title).size();
        // Widths and heights are gathered apart, so the widest title and the tallest may belong to
        // different items.
        width = std::max(width, std::ceil(s.width));
        height = std::max(height, std::ceil(s.height));
    }
    return {width + kTitleInset + kArrowArea, std::max(21.0, height + 6)};
}

// ---- segmented control -----------------------------------------------------------------------

void SegmentedControl::setLabel(const std::string& l, std::size_t s) {
    // An index past the last segment is ignored here and in setImage, setEnabled and setSelected;
    // the matching getters answer with an empty label or false.
    if (s < segments_.size()) segments_[s].label = l;
}
std::string SegmentedControl::label(std::size_t s) const { return s < segments_.size() ? segments_[s].label : std::string(); }
void SegmentedControl::setImage(Image img, std::size_t s) {
    if (s < segments_.size()) segments_[s].image = std::move(img);
}
void SegmentedControl::setEnabled(bool e, std::size_t s) {
    if (s < segments_.size()) segments_[s].enabled = e;
}
bool SegmentedControl::isEnabled(std::size_t s) const { return s < segments_.size() && segments_[s].enabled; }

// Selecting a segment clears the others first unless tracking is SelectAny. Deselecting touches
// only the one named, so none may be left selected.
void SegmentedControl::setSelected(bool sel, std::size_t s) {
    if (s >= segments_.size()) return;
    if (sel && tracking_ != Tracking::SelectAny)
        for (auto& seg : segments_) seg.selected = false;
    segments_[s].selected = sel;
}

bool SegmentedControl::isSelected(std::size_t s) const { return s < segments_.size() && segments_[s].selected; }

// Momentary tracking reports the last segment clicked, as a click there sets no selected flag. In
// the other modes the first selected one counts: with 1 and 3 selected the answer is 1, and with
// none it is -1.
long SegmentedControl::selectedSegment() const {
    if (tracking_ == Tracking::Momentary) return clicked_;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].selected) return long(i);
    return -1;
}

// Leaves exactly one segment selected whatever the tracking, or none for -1 or an index past the
// end.
void SegmentedControl::setSelectedSegment(long s) {
    for (auto& seg : segments_) seg.selected = false;
    if (s >= 0 && std::size_t(s) < segments_.size()) segments_[std::size_t(s)].selected = true;
}

void SegmentedControl::performClickOnSegment(std::size_t s) {
    // isEnabled is false for an index past the end, so the indexing below stays in range.
    if (!enabled_ || !isEnabled(s)) return;
    clicked_ = long(s);
    if (tracking_ == Tracking::SelectAny) segments_[s].selected = !segments_[s].selected;
    else if (tracking_ == Tracking::SelectOne) setSelectedSegment(long(s));
    sendAction();
}

void SegmentedControl::mouseDown(const Event& e) {
    if (segments_.empty() || bounds().width() <= 0) return;
    const Point p = convertPointFromWindow(e.locationInWindow());
    // The click's place as a share of the width, from 0 up to but not including 1. Three segments
    // over 90 points and a click at 70 give 0.78, times 3 is 2.33, so segment 2.
    const double share = (p.x - bounds().minX()) / bounds().width();
    // Written as a negated range so that a NaN is turned away too, as it fails both comparisons.
    if (!(share >= 0 && share < 1)) return;
    // The min guards against rounding, which could lift a share just below 1 to the segment count.
    performClickOnSegment(std::min(segments_.size() - 1, std::size_t(share * double(segments_.size()))));
}

void SegmentedControl::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (segments_.empty()) return;
    // Equal widths, the same division mouseDown uses to find the segment under a click; the two
    // must change together.
    double w = b.width() / double(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        Rect r(b.minX() + w * double(i), b.minY(), w, b.height());
        bezel(ctx, r, segments_[i].selected ? Color::calibratedWhite(0.8) : Color::white());
        drawCentred(ctx, AttributedString(segments_[i].label, TextAttributes::withFont(font(), Color::text())), r);
    }
}

// ---- slider, colour well, progress, image view -----------------------------------------------

void Slider::setDoubleValue(double v) { value_ = std::clamp(v, min_, max_); }

// Acts as a user's slide to v: the value is clamped to the range, and the action is sent whether
// or not the slider is continuous.
void Slider::performSlide(double v) {
    if (!enabled_) return;
    setDoubleValue(v);
    sendAction();
}

// Turns the event's place into a value. A slider 200 wide with a range of 0 to 100 has a track of
// 192; a click at x 100 is 96 along it, which gives 0.5 and so 50. One taller than wide is read
// upwards from the bottom edge.
double Slider::valueAt(const Event& e) const {
    const Rect b = bounds();
    const Point p = convertPoint(e.locationInWindow(), nullptr);
    const bool vertical = b.height() > b.width();
    // The knob's centre runs 4 points inside each end of the track.
    const double length = (vertical ? b.height() : b.width()) - 8;
    const double along = vertical ? (isFlipped() ? b.maxY() - p.y : p.y - b.minY()) - 4 : p.x - b.minX() - 4;
    // Places beyond the ends count as the ends. A track with no length, or a place that is not
    // finite, gives the minimum.
    const double t = length > 0 && std::isfinite(along) ? std::clamp(along / length, 0.0, 1.0) : 0;
    return min_ + t * (max_ - min_);
}

void Slider::mouseDown(const Event& e) {
    if (!enabled_) return;
    setDoubleValue(valueAt(e));
    // A slider that is not continuous still follows the mouse, but waits for mouseUp to send its
    // action.
    if (continuous_) sendAction();
}

void Slider::mouseDragged(const Event& e) {
    if (!enabled_) return;
    setDoubleValue(valueAt(e));
    if (continuous_) sendAction();
}

// The release sends the action in both modes, so a continuous slider sends once more at the end
// even if the value has not changed since the last drag.
void Slider::mouseUp(const Event& e) {
    if (!enabled_) return;
    setDoubleValue(valueAt(e));
    sendAction();
}

void Slider::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    ctx.setFillColor(Color::calibratedWhite(0.8));
    ctx.fillRect(Rect(b.minX() + 4, b.midY() - 2, b.width() - 8, 4));
    // An empty range puts the knob at the start instead of dividing by zero.
    double t = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    // The same 4-point margins as in valueAt, so the knob's centre lies where a click for that
    // value would.
    double x = b.minX() + 4 + t * (b.width() - 8);
    // A disabled one's knob is faded.
    ctx.setFillColor(enabled_ ? Color::white() : Color::calibratedWhite(0.93));
    ctx.fillEllipse(Rect(x - 6, b.midY() - 6, 12, 12));
    ctx.setStrokeColor(Color::calibratedWhite(enabled_ ? 0.6 : 0.8));
    ctx.strokeEllipse(Rect(x - 6, b.midY() - 6, 12, 12));
}

void ColorWell::performChooseColor(const Color& c) {
    if (!enabled_) return;
    color_ = c;
    sendAction();
}

void ColorWell::mouseDown(const Event&) {
    if (!enabled_) return;
    auto panel = ColorPanel::shared();
    // The panel takes this well's colour before the well becomes its active one, so it comes up
    // showing the present colour.
    panel->setColor(color_);
    panel->activateWell(std::static_pointer_cast<ColorWell>(shared_from_this()));
    panel->orderFront();
}

bool ColorWell::isActive() const {
    // Asks whether the shared panel exists first, so a mere question does not bring it into being.
    return ColorPanel::sharedExists() && ColorPanel::shared()->activeWell().get() == this;
}

void ColorWell::draw(GraphicsContext& ctx, const Rect&) {
    bezel(ctx, bounds(), Color::white());
    ctx.setFillColor(color_);
    ctx.fillRect(bounds().insetBy(4, 4));
    // A disabled one's colour shows through a veil.
    if (!enabled_) {
        ctx.setFillColor(Color::calibratedWhite(1, 0.6));
        ctx.fillRect(bounds().insetBy(4, 4));
    }
}

void ProgressIndicator::draw(GraphicsContext& ctx, const Rect&) {
    // A stopped indicator draws nothing at all unless it is set to stay visible.
    if (!animating_ && !displayedWhenStopped_) return;
    Rect b = bounds();
    if (style_ == Style::Spinning) {
        ctx.setStrokeColor(Color::gray());
        ctx.setLineWidth(2);
        ctx.strokeEllipse(b.insetBy(2, 2));
        return;
    }
    ctx.setFillColor(Color::calibratedWhite(0.85));
    ctx.fillRect(b);
    // A value of 30 in a range of 0 to 120 fills a quarter of the bar. An indeterminate bar, or
    // one with an empty range, shows only its track.
    double t = indeterminate_ || max_ <= min_ ? 0 : std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
    ctx.setFillColor(Color::selectedContentBackground());
    ctx.fillRect(Rect(b.minX(), b.minY(), b.width() * t, b.height()));
}

// Finds where the image goes: its size by the scaling, then its place by the alignment. Without an
// image the result is an empty rectangle.
Rect ImageView::imageRect() const {
    Rect b = bounds();
    if (!image_) return Rect();
    Size s = image_.size();
    double w = s.width, h = s.height;
    switch (scaling_) {
    case Scaling::AxesIndependently: return b;
    case Scaling::None: break;
    case Scaling::ProportionallyDown:
    case Scaling::ProportionallyUpOrDown: {
        // The smaller of the two ratios, so the whole image fits: 200 by 100 in a view of 100 by
        // 100 gives 0.5, and so 100 by 50. The tiny lower bound avoids dividing by zero for an
        // image with no width or height.
        double f = std::min(b.width() / std::max(w, 1e-9), b.height() / std::max(h, 1e-9));
        // Down only ever shrinks: a 50 by 50 image in that view stays at 50, where UpOrDown
        // doubles it.
        if (scaling_ == Scaling::ProportionallyDown) f = std::min(f, 1.0);
        w *= f, h *= f;
        break;
    }
    }
    // Centred first; an alignment to a side then replaces one coordinate, and a corner replaces
    // both.
    double x = b.midX() - w / 2, y = b.midY() - h / 2;
    using A = Alignment;
    const A a = alignment_;
    if (a == A::Left || a == A::TopLeft || a == A::BottomLeft) x = b.minX();
    if (a == A::Right || a == A::TopRight || a == A::BottomRight) x = b.maxX() - w;
    const bool top = a == A::Top || a == A::TopLeft || a == A::TopRight;
    const bool bottom = a == A::Bottom || a == A::BottomLeft || a == A::BottomRight;
    // Top is the smallest y in a flipped view, the largest otherwise.
    if (top) y = isFlipped() ? b.minY() : b.maxY() - h;
    if (bottom) y = isFlipped() ? b.maxY() - h : b.minY();
    return Rect(x, y, w, h);
}

void ImageView::draw(GraphicsContext& ctx, const Rect&) {
    if (image_) image_.drawInRect(ctx, imageRect());
}

// ---- text view -------------------------------------------------------------------------------

TextView::TextView(Rect frame) : View(frame) { minSize_ = frame.size; }

// Asks the field's delegate for completions of the word before the insertion point and keeps them
// in lastCompletions_. Without a field or a delegate the list becomes empty.
void TextView::complete() {
    auto field = fieldOwner();
    auto delegate = field ? field->delegate() : nullptr;
    // Held to the text's length, since setString replaces the text without moving the selection.
    std::size_t end = std::min(selected_.location, storage_.length());
    // Walks back to the nearest space: in "foo ba" with the insertion point at 6 it stops at 4, so
    // the range is 4 with length 2. Right after a space the range is empty.
    std::size_t start = end;
    const auto& text = storage_.utf16();
    while (start > 0 && text[start - 1] != u' ') --start;
    lastCompletions_ = delegate ? delegate->completions(*field, *this, Range{start, end - start}) : std::vector<std::string>{};
}

bool TextView::respondsToCommand(const std::string& selector) {
    // Keep this list in step with performCommand, whose last branch takes whatever is left to be
    // selectAll: a name added only here would select the whole text.
    static const std::vector<std::string> commands{"deleteBackward:", "deleteForward:", "moveLeft:", "moveRight:",
                                                   "moveToBeginningOfLine:", "moveToEndOfLine:", "selectAll:"};
    return std::find(commands.begin(), commands.end(), selector) != commands.end();
}

// Returns false only for a command it does not know; a known one that has nothing to do still
// counts as handled.
bool TextView::performCommand(const std::string& selector) {
    if (!respondsToCommand(selector)) return false;
    std::size_t length = storage_.length();
    // Both ends are held within the text, as the selection may be left over from a longer one.
    std::size_t at = std::min(selected_.location, length);
    std::size_t span = std::min(selected_.length, length - at);
    if (selector == "deleteBackward:" || selector == "deleteForward:") {
        Range gone{at, span};
        // With a selection either delete removes just that. Without one it takes the unit before
        // or after the insertion point; at the matching end of the text it returns early, so the
        // field is not told of an edit that did not happen.
        if (span == 0) {
            if (selector == "deleteBackward:" && at > 0) gone = Range{at - 1, 1};
            else if (selector == "deleteForward:" && at < length) gone = Range{at, 1};
            else return true;
        }
        storage_.replaceCharacters(gone, "");
        // Set before the field is told, so a delegate that looks at the text view sees text and
        // selection agree.
        selected_ = Range{gone.location, 0};
        // As a field editor the edit reaches the field and its delegate while the command runs.
        if (auto field = fieldOwner()) field->typeText(storage_.string());
    } else if (selector == "moveLeft:") {
        // A selection collapses to its start without moving further; a bare insertion point steps
        // back by one and stops at 0. moveRight: mirrors this at the other end.
        selected_ = Range{span ? at : (at > 0 ? at - 1 : 0), 0};
    } else if (selector == "moveRight:") {
        selected_ = Range{span ? at + span : std::min(at + 1, length), 0};
    } else if (selector == "moveToBeginningOfLine:") {
        // The text is treated as one line, so the line's ends are those of the whole text.
        selected_ = Range{0, 0};
    } else if (selector == "moveToEndOfLine:") {
        selected_ = Range{length, 0};
    } else {
        selected_ = Range{0, length};
    }
    return true;
}

// Replaces the text and its attributes with the current font and colour; the selection is left as
// it was.
void TextView::setString(const std::string& s) {
    TextAttributes a = TextAttributes::withFont(font(), textColor_);
    storage_ = AttributedString(s, a);
}

void TextView::setFont(const Font& f) {
    font_ = f;
    // Empty text has no range to restyle; it gets the new font when setString next fills it.
    if (storage_.length() > 0) storage_.addAttributes(TextAttributes::withFont(f), {0, storage_.length()});
}

double TextView::usedHeight() const {
    double width = frame_.size.width - 2 * inset_.width;
    // The width lines wrap at: a frame of 200 with an inset of 5 and a padding of 5 leaves 180. A
    // view that grows sideways passes 0 instead, the value sizeToFit also uses to measure the
    // text's own width.
    double container = hResizable_ || width <= 0 ? 0 : std::max(1.0, width - 2 * padding_);
    // Empty text still takes one line, so the view does not collapse.
    if (storage_.length() == 0) return font().lineHeight();
    return textlayout::height(storage_, container);
}

// Changes only the directions marked resizable and holds each within the minimum and maximum
// sizes. The constructor sets the minimum to the first frame, so the view does not shrink below
// that unless the minimum is changed.
void TextView::sizeToFit() {
    Size s = frame_.size;
    if (vResizable_) s.height = std::clamp(usedHeight() + 2 * inset_.height, minSize_.height, maxSize_.height);
    if (hResizable_) {
        double w = textlayout::size(storage_, 0).width + 2 * padding_ + 2 * inset_.width;
        s.width = std::clamp(w, minSize_.width, maxSize_.width);
    }
    setFrameSize(s);
}

void TextView::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    if (drawsBackground_) {
        ctx.setFillColor(background_);
        ctx.fillRect(b);
    }
    double width = b.width() - 2 * inset_.width - 2 * padding_;
    // Inset and padding are taken off as in usedHeight; if the two differed, lines would break in
    // other places than the measured height allows for.
    textlayout::draw(ctx, storage_, {b.minX() + inset_.width + padding_, b.minY() + inset_.height}, hResizable_ ? 0 : std::max(1.0, width));
}

}  // namespace plat

namespace plat {

// ---- ComboBox ----

void ComboBox::reloadData() {
    // Forgets a selection that lies past the end of the new list. The text in the field stays.
    if (selected_ >= numberOfItems()) selected_ = -1;
}

// Counts the box's own items or asks the data source; a missing source or a negative answer counts
// as 0, so callers can compare indexes with it directly.
long ComboBox::numberOfItems() {
    if (!usesDataSource_) return long(items_.size());
    auto source = dataSource();
    if (!source) return 0;
    long n = source->numberOfItems(*this);
    return n < 0 ? 0 : n;
}

// An index outside the list gives an empty value, so the source is asked only for rows it has
// reported.
Value ComboBox::itemObjectValue(long index) {
    if (index < 0 || index >= numberOfItems()) return {};
    if (!usesDataSource_) return items_[std::size_t(index)];
    auto source = dataSource();
    return source ? source->objectValueForItem(*this, index) : Value();
}

void ComboBox::selectItemAtIndex(long index) {
    // A bad index clears the selection but leaves the text alone.
    if (index < 0 || index >= numberOfItems()) {
        selected_ = -1;
        return;
    }
    Value v = itemObjectValue(index);
    TextField::setStringValue(v.stringValue().value_or(std::string()));
    // Set after the text, because setting the box's text counts as typing and clears the
    // selection.
    selected_ = index;
}

void ComboBox::deselectItemAtIndex(long index) {
    if (index == selected_) selected_ = -1;
}

// The action is sent for a bad index too, after the selection has been cleared.
void ComboBox::performSelectItem(long index) {
    selectItemAtIndex(index);
    sendAction();
}

// Text set from outside no longer stands for a list item, even if it equals one.
void ComboBox::setStringValue(std::string s) {
    TextField::setStringValue(std::move(s));
    selected_ = -1;
}

void ComboBox::draw(GraphicsContext& ctx, const Rect& dirty) {
    TextField::draw(ctx, dirty);
    // The pop-down arrow on the right.
    Rect b = bounds();
    // The arrow sits in a square as wide as the box is high. At a height of 20 it is 8 points wide
    // and 5 high.
    double h = b.height(), x = b.maxX() - h;
    ctx.setFillColor(Color::calibratedWhite(0.3));
    ctx.beginPath();
    ctx.moveTo({x + h * 0.3, b.y() + h * 0.6});
    ctx.lineTo({x + h * 0.7, b.y() + h * 0.6});
    ctx.lineTo({x + h * 0.5, b.y() + h * 0.35});
    ctx.closePath();
    ctx.fillPath();
}

}  // namespace plat
