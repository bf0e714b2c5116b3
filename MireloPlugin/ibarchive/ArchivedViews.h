#pragma once
// The archived forms of the Interface Builder views the program creates, reads and restyles, and
// the platform values they hold (points, sizes, rectangles, colours) in the platform's keyed forms.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "ibarchive/ArchiverStorage.h"

namespace mirelo {

// "{x, y}", "{w, h}" and "{{x, y}, {w, h}}" with the shortest digits that read back exactly.
std::string pointText(const plat::Point& point);
std::string sizeText(const plat::Size& size);
std::string rectText(const plat::Rect& rect);
std::optional<plat::Point> pointFromText(const std::string& text);
std::optional<plat::Size> sizeFromText(const std::string& text);
std::optional<plat::Rect> rectFromText(const std::string& text);

// A point, size or rectangle archived as "NSValue" ("NS.special" 1, 2, 3 with "NS.pointval",
// "NS.sizeval" or "NS.rectval" in text form).
class ArchivedValue : public plat::Object {
public:
    using Geometry = std::variant<plat::Point, plat::Size, plat::Rect>;
    explicit ArchivedValue(Geometry value = plat::Point{}) : value(value) {}
    std::string className() const override { return "NSValue"; }
    std::string description() const override;
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
    Geometry value;
};

// An RGB or grey colour archived as "NSColor" ("NSColorSpace" 1 calibrated RGB, 2 device RGB,
// 3 calibrated white, 4 device white; components as text in "NSRGB" or "NSWhite").
class ArchivedColor : public plat::Object {
public:
    explicit ArchivedColor(plat::Color color = {}) : color(color), readAs(color) {}
    std::string className() const override { return "NSColor"; }
    std::string description() const override;
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
    plat::Color color;
    // A colour read from an archive: every key it was stored with ("NSComponents",
    // "NSCustomColorSpace", "NSLinearExposure"...) and the colour it was read as. The keys beside
    // "NSColorSpace", "NSRGB" and "NSWhite" are written back while the colour is unchanged; a
    // changed colour drops them, as they describe the old one.
    std::shared_ptr<ArchiverStorageObject> carried;
    plat::Color readAs;
};

// An attributed text archived as "NSAttributedString": its characters in "NSString", its runs in
// "NSAttributes" (the one dictionary of a text of one run, else a list of dictionaries with
// "NSAttributeInfo" giving each run's UTF-16 length and dictionary index as base-128 numbers). Of
// the attributes the text colour ("NSColor") is archived; the others are left out.
class ArchivedAttributedString : public plat::Object {
public:
    explicit ArchivedAttributedString(plat::AttributedString text = {}) : text(std::move(text)) {}
    std::string className() const override { return "NSAttributedString"; }
    std::string description() const override { return text.string(); }
    // The same characters and attributes throughout.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
    plat::AttributedString text;
};

class IBUIAccessibilityConfiguration;
class IBUIFontDescription;
class MyCustomResource;
class IBLayoutConstraint;

class IBUIView : public ArchiverStorageObject {
public:
    static constexpr const char* kClassName = "IBUIView";
    // The seven keys every view created by the program starts with.
    void initWithFrame(const plat::Rect& frame, const std::string& targetRuntime);
    template <class T>
    static std::shared_ptr<T> make(const plat::Rect& frame, const std::string& targetRuntime);
    // A view of the class registered under `name` (IBUIView or derived); null for other names.
    static std::shared_ptr<IBUIView> viewWithClassName(const std::string& name, const plat::Rect& frame,
                                                       const std::string& targetRuntime);

    plat::Rect frame() const;
    void setFrame(const plat::Rect& frame);
    void setFrameOrigin(const plat::Point& origin);
    void setFrameSize(const plat::Size& size);
    double alpha() const;
    void setAlpha(double alpha);
    std::uint64_t contentMode() const;
    void setContentMode(std::uint64_t mode);
    plat::Value backgroundColor() const { return objectForKeyedSubscript("IBUIBackgroundColor"); }
    void setBackgroundColor(const plat::Value& color) { setObjectForKeyedSubscript(color, "IBUIBackgroundColor"); }
    std::shared_ptr<IBUIAccessibilityConfiguration> accessibilityConfiguration() const;
    void setAccessibilityConfiguration(const std::shared_ptr<IBUIAccessibilityConfiguration>& configuration);
    std::shared_ptr<IBUIView> superview() const;

    // Lists the constraints as turned on for this view in its container; `configuration` unused.
    void ibAddCandidateConstraints(const plat::Array& constraints, const plat::Value& configuration);

protected:
    // Key-value access by property name for the names a class lists (property, archive key,
    // whether a flag); other names read and write the archive key of that name.
    struct PropertyKey {
        const char* property;
        const char* key;
        bool flag;
    };
    plat::Value valueForProperty(const std::string& name, std::span<const PropertyKey> properties) const;
    void setValueForProperty(const plat::Value& value, const std::string& name,
                             std::span<const PropertyKey> properties);
    std::int64_t integerOr(const std::string& key, std::int64_t absent) const;
    bool boolOr(const std::string& key, bool absent) const;
    void setBool(bool value, const std::string& key);
};

template <class T>
std::shared_ptr<T> IBUIView::make(const plat::Rect& frame, const std::string& targetRuntime) {
    auto view = std::make_shared<T>();
    view->setClassName(T::kClassName);
    view->initWithFrame(frame, targetRuntime);
    return view;
}

class IBUILabel : public IBUIView {
public:
    static constexpr const char* kClassName = "IBUILabel";
    plat::Value textColor() const { return objectForKeyedSubscript("IBUITextColor"); }
    void setTextColor(const plat::Value& color) { setObjectForKeyedSubscript(color, "IBUITextColor"); }
    plat::Value text() const { return objectForKeyedSubscript("IBUIText"); }
    void setText(const plat::Value& text) { setObjectForKeyedSubscript(text, "IBUIText"); }
    plat::Value attributedText() const { return objectForKeyedSubscript("IBUIAttributedText"); }
    void setAttributedText(const plat::Value& text) { setObjectForKeyedSubscript(text, "IBUIAttributedText"); }
    std::int64_t textAlignment() const { return integerOr("IBUITextAlignment", 0); }
    void setTextAlignment(std::int64_t alignment) { setNumber(plat::Value(static_cast<long long>(alignment)), typecode::kInt8, "IBUITextAlignment"); }
    std::uint64_t lineBreakMode() const { return std::uint64_t(integerOr("IBUILineBreakMode", 4)); }
    void setLineBreakMode(std::uint64_t mode) { setNumber(plat::Value(static_cast<long long>(mode)), typecode::kInt8, "IBUILineBreakMode"); }
    std::int64_t numberOfLines() const { return integerOr("IBUINumberOfLines", 1); }
    void setNumberOfLines(std::int64_t lines) { setNumber(plat::Value(static_cast<long long>(lines)), typecode::kInt8, "IBUINumberOfLines"); }
    std::shared_ptr<IBUIFontDescription> fontDescription() const;
    void setFontDescription(const std::shared_ptr<IBUIFontDescription>& font);
    bool usesAttributedText() const { return boolOr("IBUIUsesAttributedText", true); }
    void setUsesAttributedText(bool on) { setBool(on, "IBUIUsesAttributedText"); }
    bool enabled() const { return boolOr("IBUIEnabled", true); }
    void setEnabled(bool on) { setBool(on, "IBUIEnabled"); }
    // "text", "attributedText", "usesAttributedText", "textColor", "fontDescription", "enabled".
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

private:
    static std::span<const PropertyKey> properties();
};

class IBUITextField : public IBUILabel {
public:
    static constexpr const char* kClassName = "IBUITextField";
};
class IBUITextView : public IBUILabel {
public:
    static constexpr const char* kClassName = "IBUITextView";
};

class IBUIButton : public IBUIView {
public:
    static constexpr const char* kClassName = "IBUIButton";
    plat::Value ibInspectedNormalTitleColor() const { return objectForKeyedSubscript("IBUINormalTitleColor"); }
    void setIbInspectedNormalTitleColor(const plat::Value& c) { setObjectForKeyedSubscript(c, "IBUINormalTitleColor"); }
    plat::Value ibInspectedNormalTitle() const { return objectForKeyedSubscript("IBUINormalTitle"); }
    void setIbInspectedNormalTitle(const plat::Value& t) { setObjectForKeyedSubscript(t, "IBUINormalTitle"); }
    plat::Value normalAttributedTitle() const { return objectForKeyedSubscript("IBUINormalAttributedTitle"); }
    void setNormalAttributedTitle(const plat::Value& t) { setObjectForKeyedSubscript(t, "IBUINormalAttributedTitle"); }
    std::shared_ptr<MyCustomResource> ibInspectedNormalImage() const;
    void setIbInspectedNormalImage(const std::shared_ptr<MyCustomResource>& image);
    std::shared_ptr<IBUIFontDescription> fontDescription() const;
    void setFontDescription(const std::shared_ptr<IBUIFontDescription>& font);
    std::uint64_t lineBreakMode() const { return std::uint64_t(integerOr("IBUILineBreakMode", 0)); }
    void setLineBreakMode(std::uint64_t mode) { setNumber(plat::Value(static_cast<long long>(mode)), typecode::kInt8, "IBUILineBreakMode"); }
    bool hasAttributedTitle() const { return boolOr("IBUIHasAttributedTitle", true); }
    void setHasAttributedTitle(bool on) { setBool(on, "IBUIHasAttributedTitle"); }
    // "normalTitle", "normalAttributedTitle", "hasAttributedTitle", "normalTitleColor",
    // "fontDescription".
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

private:
    static std::span<const PropertyKey> properties();
};

class IBUIImageView : public IBUIView {
public:
    static constexpr const char* kClassName = "IBUIImageView";
    std::shared_ptr<MyCustomResource> image() const;
    void setImage(const std::shared_ptr<MyCustomResource>& image);
};

class IBUIViewController : public ArchiverStorageObject {};
class IBUINavigationController : public IBUIViewController {};
class IBUITableViewController : public IBUIViewController {};

class IBUIAccessibilityConfiguration : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBUIAccessibilityConfiguration> initWithLabel(const std::string& label,
                                                                         const std::string& hint,
                                                                         const std::string& identifier);
    plat::Value accessibilityLabel() const { return objectForKeyedSubscript("IBUIAccessibilityLabel"); }
    void setAccessibilityLabel(const plat::Value& v) { setObjectForKeyedSubscript(v, "IBUIAccessibilityLabel"); }
    plat::Value accessibilityHint() const { return objectForKeyedSubscript("IBUIAccessibilityHint"); }
    void setAccessibilityHint(const plat::Value& v) { setObjectForKeyedSubscript(v, "IBUIAccessibilityHint"); }
    plat::Value accessibilityIdentifier() const { return objectForKeyedSubscript("IBUIAccessibilityIdentifier"); }
    void setAccessibilityIdentifier(const plat::Value& v) { setObjectForKeyedSubscript(v, "IBUIAccessibilityIdentifier"); }
    plat::Value accessibilityTraits() const { return objectForKeyedSubscript("IBUIAccessibilityTraits"); }
    void setAccessibilityTraits(const plat::Value& v) { setObjectForKeyedSubscript(v, "IBUIAccessibilityTraits"); }
    plat::Value isAccessibilityElement() const { return objectForKeyedSubscript("IBUIIsAccessibilityElement"); }
    void setIsAccessibilityElement(const plat::Value& v) { setObjectForKeyedSubscript(v, "IBUIIsAccessibilityElement"); }
};

class IBUIFontDescription : public ArchiverStorageObject {
public:
    static std::shared_ptr<IBUIFontDescription> fontDescriptionWithType(std::int64_t type, double pointSize,
                                                                        std::int64_t weightCategory);
    static std::shared_ptr<IBUIFontDescription> fontDescriptionWithName(const std::string& name,
                                                                        const std::string& family, double pointSize);
    plat::Value family() const { return objectForKeyedSubscript("family"); }
    plat::Value name() const { return objectForKeyedSubscript("name"); }
    std::optional<double> type() const { return numberForKey("type"); }
    std::optional<double> weightCategory() const { return numberForKey("weightCategory"); }
    // "size" (an integer) wins over "pointSize".
    double pointSize() const;
};

// A reference to a named resource, archived as "NSCustomResource".
class MyCustomResource : public plat::Object {
public:
    MyCustomResource(std::string name = {}, std::string resourceClassName = "NSImage")
        : name_(std::move(name)), className_(std::move(resourceClassName)) {}
    static std::shared_ptr<MyCustomResource> initWithName(const std::string& name) {
        return std::make_shared<MyCustomResource>(name);
    }
    static std::shared_ptr<MyCustomResource> initWithNameClassName(const std::string& name, const std::string& cls) {
        return std::make_shared<MyCustomResource>(name, cls);
    }
    // The object's own class; the resource's class is resourceClassName().
    std::string className() const override { return "MyCustomResource"; }
    const std::string& name() const { return name_; }
    const std::string& resourceClassName() const { return className_; }
    std::string description() const override;
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;

private:
    friend void registerViewClasses();
    std::string name_;
    std::string className_;
};

void registerViewClasses();

}  // namespace mirelo
