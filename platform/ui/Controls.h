#pragma once
// Controls with target and action and a plain fixed look. performClick (and the perform... calls
// of the other controls) act as a user would: change the value, then send the action.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "foundation/Value.h"
#include "ui/Menu.h"
#include "ui/View.h"

namespace plat {

inline constexpr const char* kControlTextDidChangeNotification = "NSControlTextDidChangeNotification";
inline constexpr const char* kControlTextDidEndEditingNotification = "NSControlTextDidEndEditingNotification";

class Control : public View {
public:
    using View::View;
    std::string className() const override { return "NSControl"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e) { enabled_ = e; }
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return bool(action_); }
    template <class T>
    void setTargetAction(const std::shared_ptr<T>& target, void (T::*method)(const ObjectPtr&)) {
        std::weak_ptr<T> weak = target;
        target_ = target;
        action_ = [weak, method](const ObjectPtr& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);
        };
        actionKey_.assign(reinterpret_cast<const char*>(&method), sizeof method);
    }
    // The same target and method: radio buttons sharing an action form one group.
    bool sharesActionWith(const Control& other) const {
        return !actionKey_.empty() && actionKey_ == other.actionKey_ && !target_.expired() &&
               target_.lock() == other.target_.lock();
    }
    // Binds the control's value to the object's key path: the control shows the value the key has
    // now and after every change, and a user's change is written to the key (announced to its
    // observers) before the action runs. Numbers, truth values and tags as doubles.
    void bindValue(const ObjectPtr& object, const std::string& keyPath);
    void unbindValue();
    bool isValueBound() const { return binding_ != nullptr; }
    ObjectPtr target() const { return target_.lock(); }
    void setTarget(const ObjectPtr& t) { target_ = t; }
    // Runs the action with this control as sender; false without one.
    bool sendAction();
    // The mouse events that send the action: the left button's release unless set otherwise
    // (EventMasks::LeftMouseDown sends it as the button goes down).
    EventMask sendActionMask() const { return sendActionMask_; }
    void sendActionOn(EventMask mask) { sendActionMask_ = mask; }
    virtual void performClick();

    virtual std::string stringValue() const { return stringValue_; }
    virtual void setStringValue(std::string s) { stringValue_ = std::move(s); }
    virtual double doubleValue() const;
    virtual void setDoubleValue(double v);
    int intValue() const { return int(doubleValue()); }
    Font font() const { return font_ ? *font_ : Font::systemFont(Font::systemFontSize()); }
    void setFont(const Font& f) { font_ = f; }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a) { alignment_ = a; }

protected:
    bool enabled_ = true;
    Action action_;
    std::string actionKey_;
    std::shared_ptr<struct ValueBinding> binding_;
    std::weak_ptr<Object> target_;
    std::string stringValue_;
    std::optional<Font> font_;
    TextAlignment alignment_ = TextAlignment::Natural;
    EventMask sendActionMask_ = EventMasks::LeftMouseUp;
};

// NSButton.ButtonType values.
enum class ButtonType { MomentaryLight = 0, PushOnPushOff = 1, Toggle = 2, Switch = 3, Radio = 4,
                        MomentaryChange = 5, OnOff = 6, MomentaryPushIn = 7 };
namespace ControlState {
constexpr int Mixed = -1, Off = 0, On = 1;
}

class Button : public Control {
public:
    explicit Button(Rect frame = Rect(), std::string title = {});
    std::string className() const override { return "NSButton"; }
    // The box of a check box (ButtonType::Switch), or the circle of a radio button, drawn before its
    // title.
    static constexpr double kCheckBoxSide = 14;
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); attributedTitle_.reset(); }
    AttributedString attributedTitle() const;
    void setAttributedTitle(AttributedString t) { attributedTitle_ = std::move(t); }
    // What the button shows while it is pressed (momentary-change kinds) or on (toggles); none:
    // the title.
    const std::optional<AttributedString>& attributedAlternateTitle() const { return attributedAlternateTitle_; }
    void setAttributedAlternateTitle(AttributedString t) { attributedAlternateTitle_ = std::move(t); }
    bool isHighlighted() const { return highlighted_; }
    void highlight(bool h) { highlighted_ = h; }
    // What the button shows now: the alternate title while held down (momentary change) or on
    // (toggles), else the title.
    AttributedString displayedTitle() const;
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType t) { type_ = t; }
    int state() const { return state_; }
    // A radio button switched on switches off the radio buttons beside it that share its action.
    void setState(int s);
    bool allowsMixedState() const { return allowsMixed_; }
    void setAllowsMixedState(bool a) { allowsMixed_ = a; }
    Image image() const { return image_; }
    void setImage(Image i) { image_ = std::move(i); }
    Image alternateImage() const { return alternateImage_; }
    void setAlternateImage(Image i) { alternateImage_ = std::move(i); }
    // NSImageScaling value of the button's image (0: proportionally down).
    int imageScaling() const { return imageScaling_; }
    void setImageScaling(int scaling) { imageScaling_ = scaling; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; }
    int bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(int b) { bezelStyle_ = b; }
    // A button that drops a menu wears the platform's sign of it: an arrow pointing down at its
    // right (as a pull-down's), its title centred in the room left of the arrow.
    bool showsMenuArrow() const { return menuArrow_; }
    void setShowsMenuArrow(bool s) { menuArrow_ = s; }
    std::string stringValue() const override { return title_; }
    double doubleValue() const override { return state_; }
    void setDoubleValue(double v) override { state_ = int(v); }

    // Toggles the state of on/off kinds, then sends the action (nothing when disabled).
    void performClick() override;
    bool performKeyEquivalent(const Event& e) override;
    // Held down, then clicked on the press or the release as sendActionMask says.
    void mouseDown(const Event&) override;
    void mouseUp(const Event&) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    Size fittingSize() const override;
    Size intrinsicContentSize() const override { return fittingSize(); }

private:
    std::string title_;
    std::optional<AttributedString> attributedTitle_, attributedAlternateTitle_;
    bool highlighted_ = false;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    int state_ = ControlState::Off;
    bool allowsMixed_ = false, bordered_ = true, menuArrow_ = false;
    Image image_, alternateImage_;
    int imageScaling_ = 0;
    std::string keyEquivalent_;
    int bezelStyle_ = 1;
};

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidChange(class TextField&) {}
    virtual void controlTextDidEndEditing(class TextField&) {}
    // The field editor asks for completions of the partial word in `range` of its text.
    virtual std::vector<std::string> completions(class TextField&, class TextView&, Range) { return {}; }
    // The field editor is about to perform an editing command; true: the delegate handled it.
    virtual bool doCommandBySelector(class TextField&, class TextView&, const std::string&) { return false; }
};

class TextField : public Control {
public:
    using Control::Control;
    // A non-editable, borderless label.
    static std::shared_ptr<TextField> label(const std::string& text, Rect frame = Rect());
    std::string className() const override { return "NSTextField"; }

    void setStringValue(std::string s) override;
    const std::optional<AttributedString>& attributedStringValue() const { return attributed_; }
    void setAttributedStringValue(AttributedString s);
    const std::string& placeholderString() const { return placeholder_; }
    void setPlaceholderString(std::string p) { placeholder_ = std::move(p); }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool b) { bezeled_ = b; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) { background_ = c; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxWidth_ = w; }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }
    bool acceptsFirstResponder() const override { return editable_ || selectable_; }
    // A click in a field makes a panel that only becomes key when needed the key window.
    bool needsPanelToBecomeKey() const override { return editable_ || selectable_; }

    // Typing as a user: sets the text, tells the delegate and posts the change notification.
    void typeText(const std::string& s);
    // Ends editing as Return does: delegate, notification, then the action.
    virtual void endEditing();
    // Whether the field is being edited: it became first responder (or was typed into) and no
    // Return, Tab or loss of focus has ended it since.
    bool isEditing() const { return editing_; }
    bool becomeFirstResponder() override;
    // Losing the focus ends editing: the delegate and the notification hear of it (no action).
    bool resignFirstResponder() override;
    // Keys as the field editor takes them: characters replace the selection (the insertion point
    // where nothing is selected); Delete removes the selection or the character before the
    // insertion point, Forward Delete the selection or the character after it; the left and right
    // arrows move the insertion point a character (or to the selection's edge); Command-A selects
    // the whole text. Tab moves to the window's next key view, Return ends editing (a field
    // without an action offers it to the window's buttons, the default button takes it), Escape
    // goes to the window's buttons.
    void keyDown(const Event& e) override;
    // The selection in bytes of the text, on character boundaries; set text puts the insertion
    // point at its end.
    Range selectedRange() const;
    void setSelectedRange(Range r);

    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    Size fittingSize() const override;
    Size intrinsicContentSize() const override { return fittingSize(); }
    // An editable field shows the focus ring round its bounds while it has the keys.
    Rect focusRingMaskBounds() const override { return editable_ && enabled_ ? bounds() : Rect(); }
    // Whether the field is edited in the key window now: it then shows its insertion point (or
    // its selection).
    bool showsInsertionPoint() const;
    // Where the text is drawn in the bounds.
    virtual Rect textRect() const { return bounds().insetBy(2, 1); }

protected:
    // The characters shown for the text (a secure field's bullets).
    virtual std::string shownText(const std::string& text) const { return text; }
    AttributedString displayText() const;
    std::optional<AttributedString> attributed_;
    std::string placeholder_;
    bool editable_ = true, selectable_ = true, bordered_ = false, bezeled_ = true, drawsBackground_ = true;
    Color background_ = Color::white(), textColor_ = Color::text();
    LineBreakMode lineBreak_ = LineBreakMode::Clipping;
    double preferredMaxWidth_ = 0;
    std::weak_ptr<TextFieldDelegate> delegate_;
    Range selection_{0, 0};
    bool editing_ = false;
    // The delegate and the notification hear that editing ended; the action runs when asked.
    void finishEditing(bool action);
};

class SecureTextField : public TextField {
public:
    using TextField::TextField;
    std::string className() const override { return "NSSecureTextField"; }

protected:
    // A bullet for each character.
    std::string shownText(const std::string& text) const override;
};

class SearchField : public TextField {
public:
    using TextField::TextField;
    std::string className() const override { return "NSSearchField"; }
    bool sendsSearchStringImmediately() const { return immediate_; }
    void setSendsSearchStringImmediately(bool i) { immediate_ = i; }
    bool sendsWholeSearchString() const { return whole_; }
    void setSendsWholeSearchString(bool w) { whole_ = w; }
    const std::vector<std::string>& recentSearches() const { return recents_; }
    void setRecentSearches(std::vector<std::string> r) { recents_ = std::move(r); }
    // Typing in a search field also sends the action unless it waits for the whole string.
    void typeSearch(const std::string& s);
    // The magnifier at the field's left is its search button: with a search menu template, a
    // press on it shows that menu below the field, as the platform's search field shows its
    // recent searches. Elsewhere a press goes to the text.
    static constexpr double kSearchButtonWidth = 22;
    Rect searchButtonRect() const;
    Rect textRect() const override;
    void mouseDown(const Event& e) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    long maximumRecents() const { return maximumRecents_; }
    void setMaximumRecents(long m) { maximumRecents_ = m; }
    // The menu the field's magnifier shows; its items are copied from this template.
    const std::shared_ptr<Menu>& searchMenuTemplate() const { return searchMenuTemplate_; }
    void setSearchMenuTemplate(std::shared_ptr<Menu> menu) { searchMenuTemplate_ = std::move(menu); }

private:
    bool immediate_ = false, whole_ = false;
    std::vector<std::string> recents_;
    long maximumRecents_ = 10;
    std::shared_ptr<Menu> searchMenuTemplate_;
};

class ComboBox;

// Gives a combo box its items when it uses a data source.
class ComboBoxDataSource {
public:
    virtual ~ComboBoxDataSource() = default;
    virtual long numberOfItems(ComboBox&) = 0;
    virtual Value objectValueForItem(ComboBox&, long index) = 0;
};

// An editable text field with a list of items, from its own list or a data source. Selecting an
// item puts the item's text in the field; typing leaves no item selected.
class ComboBox : public TextField {
public:
    using TextField::TextField;
    std::string className() const override { return "NSComboBox"; }
    bool usesDataSource() const { return usesDataSource_; }
    void setUsesDataSource(bool u) { usesDataSource_ = u; }
    std::shared_ptr<ComboBoxDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<ComboBoxDataSource>& d) { dataSource_ = d; }
    void addItem(Value v) { items_.push_back(std::move(v)); }
    void removeAllItems() { items_.clear(); selected_ = -1; }
    // Asks the data source again; a selection beyond the new count is dropped.
    void reloadData();
    long numberOfItems();
    Value itemObjectValue(long index);
    long indexOfSelectedItem() const { return selected_; }
    void selectItemAtIndex(long index);
    void deselectItemAtIndex(long index);
    // Chooses an item as a user: selects it, then sends the action.
    void performSelectItem(long index);
    void setStringValue(std::string s) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    bool usesDataSource_ = false;
    std::weak_ptr<ComboBoxDataSource> dataSource_;
    std::vector<Value> items_;
    long selected_ = -1;
};

class PopUpButton : public Control {
public:
    explicit PopUpButton(Rect frame = Rect(), bool pullsDown = false);
    std::string className() const override { return "NSPopUpButton"; }
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> m);
    bool pullsDown() const { return pullsDown_; }
    void addItem(const std::string& title);
    void addItems(const std::vector<std::string>& titles);
    void removeAllItems();
    std::size_t numberOfItems() const { return menu_->numberOfItems(); }
    std::vector<std::string> itemTitles() const;
    MenuItemPtr itemAt(std::size_t i) const { return menu_->itemAt(i); }
    void selectItemAt(long index);
    bool selectItemWithTitle(const std::string& title);
    bool selectItemWithTag(long tag);
    void selectItem(const MenuItemPtr& item);
    long indexOfSelectedItem() const;
    MenuItemPtr selectedItem() const { return selected_.lock(); }
    std::string titleOfSelectedItem() const;
    std::string stringValue() const override { return titleOfSelectedItem(); }
    // The selected index (-1 for none), as the platform's "selectedIndex" binding reads it.
    double doubleValue() const override { return double(indexOfSelectedItem()); }
    void setDoubleValue(double v) override;
    // Chooses an item as a user: selects it, runs the item's action, then the control's.
    void performSelectItem(std::size_t index);
    // A press shows the menu below the button, as the platform's pop-up does; the item chosen from
    // it is chosen as performSelectItem chooses it.
    void mouseDown(const Event& e) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;
    Size fittingSize() const override;
    Size intrinsicContentSize() const override { return fittingSize(); }
    // Room before the title and, at the right, for the arrows.
    static constexpr double kTitleInset = 8, kArrowArea = 22;

private:
    AttributedString displayedTitle(const std::string& title) const;
    std::shared_ptr<Menu> menu_;
    bool pullsDown_;
    std::weak_ptr<MenuItem> selected_;
};

class SegmentedControl : public Control {
public:
    using Control::Control;
    std::string className() const override { return "NSSegmentedControl"; }
    // NSSegmentedControl.SwitchTracking values.
    enum class Tracking { SelectOne = 0, SelectAny = 1, Momentary = 2 };
    std::size_t segmentCount() const { return segments_.size(); }
    void setSegmentCount(std::size_t n) { segments_.resize(n); }
    void setLabel(const std::string& l, std::size_t segment);
    std::string label(std::size_t segment) const;
    void setImage(Image img, std::size_t segment);
    void setEnabled(bool e, std::size_t segment);
    bool isEnabled(std::size_t segment) const;
    using Control::isEnabled;
    using Control::setEnabled;
    void setSelected(bool s, std::size_t segment);
    bool isSelected(std::size_t segment) const;
    long selectedSegment() const;
    void setSelectedSegment(long s);
    Tracking trackingMode() const { return tracking_; }
    void setTrackingMode(Tracking t) { tracking_ = t; }
    // Clicks a segment as a user: selection per tracking mode, then the action.
    void performClickOnSegment(std::size_t segment);
    // A press clicks the segment under the pointer.
    void mouseDown(const Event& e) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    struct Segment {
        std::string label;
        Image image;
        bool enabled = true, selected = false;
    };
    std::vector<Segment> segments_;
    Tracking tracking_ = Tracking::SelectOne;
    long clicked_ = -1;
};

class Slider : public Control {
public:
    using Control::Control;
    std::string className() const override { return "NSSlider"; }
    double minValue() const { return min_; }
    void setMinValue(double v) { min_ = v; }
    double maxValue() const { return max_; }
    void setMaxValue(double v) { max_ = v; }
    double doubleValue() const override { return value_; }
    void setDoubleValue(double v) override;
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    // Moves the knob as a user (clamped), then sends the action.
    void performSlide(double value);
    // The knob follows the pointer along the track (across it when the slider is taller than
    // wide) from the press; the action goes with every move of a continuous slider, else once
    // at the release.
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    double valueAt(const Event& e) const;
    double min_ = 0, max_ = 1, value_ = 0;
    bool continuous_ = false;
};

class ColorWell : public Control {
public:
    using Control::Control;
    std::string className() const override { return "NSColorWell"; }
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    // Picks a colour as a user, then sends the action.
    void performChooseColor(const Color& c);
    // A press activates the well: the colour panel shows with the well's colour, and a colour
    // picked in it comes to the well (and its action), as on the platform.
    void mouseDown(const Event& e) override;
    // Whether the colour panel sends its colours here now.
    bool isActive() const;
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    Color color_ = Color::white();
};

class ProgressIndicator : public View {
public:
    using View::View;
    std::string className() const override { return "NSProgressIndicator"; }
    enum class Style { Bar = 0, Spinning = 1 };
    double doubleValue() const { return value_; }
    void setDoubleValue(double v) { value_ = v; }
    double minValue() const { return min_; }
    void setMinValue(double v) { min_ = v; }
    double maxValue() const { return max_; }
    void setMaxValue(double v) { max_ = v; }
    void incrementBy(double d) { value_ += d; }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool i) { indeterminate_ = i; }
    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool d) { displayedWhenStopped_ = d; }
    void startAnimation() { animating_ = true; }
    void stopAnimation() { animating_ = false; }
    bool isAnimating() const { return animating_; }
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    double value_ = 0, min_ = 0, max_ = 100;
    bool indeterminate_ = true, displayedWhenStopped_ = true, animating_ = false;
    Style style_ = Style::Bar;
};

class ImageView : public Control {
public:
    using Control::Control;
    std::string className() const override { return "NSImageView"; }
    // NSImageScaling values.
    enum class Scaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };
    Image image() const { return image_; }
    void setImage(Image i) { image_ = std::move(i); }
    Scaling imageScaling() const { return scaling_; }
    void setImageScaling(Scaling s) { scaling_ = s; }
    // NSImageAlignment values: where a smaller image sits in the bounds.
    enum class Alignment { Center = 0, Top = 1, TopLeft = 2, TopRight = 3, Left = 4, Bottom = 5, BottomLeft = 6,
                           BottomRight = 7, Right = 8 };
    Alignment imageAlignment() const { return alignment_; }
    void setImageAlignment(Alignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    // Where the image lands in the view's bounds.
    Rect imageRect() const;
    // The image's size; none without an image.
    Size intrinsicContentSize() const override { return image_ ? image_.size() : Size{-1, -1}; }
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    Image image_;
    Scaling scaling_ = Scaling::ProportionallyDown;
    Alignment alignment_ = Alignment::Center;
    bool editable_ = false;
};

// A text view: text storage laid out in a container as wide as the view less the insets and
// 5 points of line fragment padding on each side.
class TextView : public View {
public:
    explicit TextView(Rect frame = Rect());
    std::string className() const override { return "NSTextView"; }
    bool isFlipped() const override { return true; }

    AttributedString& textStorage() { return storage_; }
    const AttributedString& textStorage() const { return storage_; }
    std::string string() const { return storage_.string(); }
    void setString(const std::string& s);
    void setAttributedString(AttributedString s) { storage_ = std::move(s); }
    Font font() const { return font_ ? *font_ : Font::systemFont(12); }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) { background_ = c; }
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size s) { inset_ = s; }
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double p) { padding_ = p; }
    bool isHorizontallyResizable() const { return hResizable_; }
    void setHorizontallyResizable(bool r) { hResizable_ = r; }
    bool isVerticallyResizable() const { return vResizable_; }
    void setVerticallyResizable(bool r) { vResizable_ = r; }
    Size minSize() const { return minSize_; }
    void setMinSize(Size s) { minSize_ = s; }
    Size maxSize() const { return maxSize_; }
    void setMaxSize(Size s) { maxSize_ = s; }
    Range selectedRange() const { return selected_; }
    void setSelectedRange(Range r) { selected_ = r; }
    // As a window's field editor: the text field it edits for.
    std::shared_ptr<class TextField> fieldOwner() const { return fieldOwner_.lock(); }
    void setFieldOwner(const std::shared_ptr<class TextField>& field) { fieldOwner_ = field; }
    // complete: asks the field's delegate for the completions of the word before the selection;
    // the last answer is kept for tests.
    void complete();
    const std::vector<std::string>& lastCompletions() const { return lastCompletions_; }
    // The editing commands this view answers, by their selector names ("deleteBackward:", ...).
    static bool respondsToCommand(const std::string& selector);
    // Performs one; false for a selector it does not answer.
    bool performCommand(const std::string& selector);
    // Height of the laid-out text (an empty text has one line of the view's font).
    double usedHeight() const;
    // Grows or shrinks the resizable dimensions to the text, within min and max size.
    void sizeToFit();
    void draw(GraphicsContext& ctx, const Rect& dirty) override;

private:
    AttributedString storage_;
    std::optional<Font> font_;
    Color textColor_ = Color::text(), background_ = Color::white();
    bool editable_ = true, selectable_ = true, drawsBackground_ = true, hResizable_ = false, vResizable_ = true;
    Size inset_;
    double padding_ = 5;
    Size minSize_, maxSize_{1e7, 1e7};
    Range selected_;
    std::weak_ptr<class TextField> fieldOwner_;
    std::vector<std::string> lastCompletions_;
};

}  // namespace plat
