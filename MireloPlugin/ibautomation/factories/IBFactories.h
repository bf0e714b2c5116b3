#pragma once
// Stateless makers of Interface Builder objects for the in-process route, where commands change
// unarchived objects of a container: views by class name, layout constraints and their constants,
// constraints installed on views, and properties set by name. Class names are resolved only by
// the archive's closed registry: a name it lacks gives no object. Properties are set and read by
// key-value access, so each operation works on any object answering the names.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "graphics/AttributedString.h"

namespace mirelo {

class IBLayoutConstant;
class IBLayoutConstraint;
class IBUIFontDescription;
class IBUIView;
class IBUserDefinedRuntimeAttribute;

// The platform's layout-attribute numbers and the relation "equal".
enum IBLayoutAttribute : std::int64_t {
    kLayoutAttributeTop = 3,
    kLayoutAttributeBottom = 4,
    kLayoutAttributeLeading = 5,
    kLayoutAttributeTrailing = 6,
    kLayoutAttributeWidth = 7,
    kLayoutAttributeHeight = 8,
    kLayoutAttributeCenterX = 9,
    kLayoutAttributeCenterY = 10,
};
inline constexpr std::int64_t kLayoutRelationEqual = 0;

class ORVIBFactory {
public:
    // A view of the registered class of that name, frame (0, 0, 50, 50); nothing for other names.
    static std::shared_ptr<IBUIView> instantiateViewWithClassName(const std::string& className,
                                                                  const std::string& targetRuntime);
};

// Every operation returns a new object. The two-item constraints carry multiplier 1 and priority
// 1000; the single-item ones (width, height) priority 1000.
class ORVConstraintFactory {
public:
    static std::shared_ptr<IBLayoutConstant> constraintConstant(double value);
    // Superview first, the view second, constant 0.
    static std::shared_ptr<IBLayoutConstraint> horizontalCenterConstraint(const std::shared_ptr<IBUIView>& view);
    static std::shared_ptr<IBLayoutConstraint> verticalCenterConstraint(const std::shared_ptr<IBUIView>& view);
    // The view alone.
    static std::shared_ptr<IBLayoutConstraint> widthConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static std::shared_ptr<IBLayoutConstraint> heightConstraint(const std::shared_ptr<IBUIView>& view, double value);
    // The view first, its superview second.
    static std::shared_ptr<IBLayoutConstraint> leadingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static std::shared_ptr<IBLayoutConstraint> trailingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static std::shared_ptr<IBLayoutConstraint> topSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static std::shared_ptr<IBLayoutConstraint> bottomSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
};

class ORVAutolayoutService {
public:
    // Makes the view the constraint's containing view and adds the constraint to the view's
    // candidate constraints; nothing when either is not of a kind that takes it.
    static void addConstraint(const plat::Value& constraint, const plat::Value& view);
    // Installed on the superview.
    static void addHorizontalCenterConstraint(const std::shared_ptr<IBUIView>& view);
    static void addVerticalCenterConstraint(const std::shared_ptr<IBUIView>& view);
    static void addLeadingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static void addTrailingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static void addTopSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static void addBottomSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value);
    // Installed on the view itself.
    static void addWidthConstraint(const std::shared_ptr<IBUIView>& view, double value);
    static void addHeightConstraint(const std::shared_ptr<IBUIView>& view, double value);

    // Gives the first of the view's "ibInstalledConstraints" whose "firstAttribute" is the one
    // asked a new "constant"; no when the view lists none or none matches.
    static bool checkConstraintWithFirstAttribute(const plat::Value& attribute, const plat::Value& view, double value);
    static bool checkWidthConstraint(const plat::Value& view, double value);
    static bool checkHeightConstraint(const plat::Value& view, double value);
};

class ORVXcodeService {
public:
    // Plain text: "usesAttributedText" off, "attributedText" nothing, then "text".
    static void applyText(const std::string& text, const plat::Value& view);
    // "hasAttributedTitle" off, "normalAttributedTitle" nothing, then "normalTitle".
    static void applyTitle(const std::string& title, const plat::Value& view);
    static void applyAttributedText(const plat::Value& text, const plat::Value& view);
    static void applyAttributedTitle(const plat::Value& title, const plat::Value& view);
    // The document's image of that name when the document answers "documentImageNamed:".
    static plat::Value storyboardImage(const std::string& name, const plat::Value& storyboard);
    // Asks the controller to show the object's target identifier for whole seconds.
    static void controllerShowTargetIdentifier(const plat::Value& controller, const plat::Value& object,
                                               const std::string& label, double duration);
    static std::shared_ptr<IBUIFontDescription> systemFontDescription(double pointSize, std::int64_t weightCategory);
    static std::shared_ptr<IBUIFontDescription> fontDescription(const std::string& name, const std::string& family,
                                                                double pointSize);
    static std::shared_ptr<IBUserDefinedRuntimeAttribute> customAttribute(const std::string& keyPath,
                                                                           const plat::Value& value, bool isLocalized,
                                                                           const std::string& typeIdentifier);
};

}  // namespace mirelo
