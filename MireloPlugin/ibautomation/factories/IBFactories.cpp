/*
 * Builds layout constraints for Interface Builder views, installs them, and writes texts, titles
 * and other properties into the host's objects. Each add method has the constraint factory make a
 * constraint and passes it to addConstraint with the view that is to contain it: the superview for
 * edges and centres, the view itself for sizes. The check methods create no constraint but give an
 * installed one a new constant. The Xcode service reaches its targets by key or selector, since it
 * knows them only as untyped values, and does nothing when a value holds no object. No state is
 * kept between calls.
 */
#include "ibautomation/factories/IBFactories.h"

#include <algorithm>
#include <cmath>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "runtime/Collections.h"
#include "runtime/Runtime.h"

namespace mirelo {
namespace {

namespace rt = plat::runtime;

// Serves sizes, which concern one view only, so there is no second item. The number is wrapped in
// a constant object because the constraint takes an object and not a plain double.
std::shared_ptr<IBLayoutConstraint> singleItemConstraint(const std::shared_ptr<IBUIView>& view,
                                                         std::int64_t attribute, double value) {
    return IBLayoutConstraint::initWithItem(plat::Value(view), attribute, ORVConstraintFactory::constraintConstant(value));
}

// Sets first.attribute = second.attribute × 1 + value, with the same attribute on both sides and
// priority 1000, which Auto Layout treats as required. The object is first made with one item and
// no constant, then initialised again with both items. With the leading attribute and 16, the
// first item starts 16 points after the second.
std::shared_ptr<IBLayoutConstraint> twoItemConstraint(const plat::Value& first, const plat::Value& second,
                                                      std::int64_t attribute, double value) {
    auto constraint = IBLayoutConstraint::initWithItem(first, attribute, nullptr);
    constraint->initWithFirstItem(first, attribute, kLayoutRelationEqual, second, attribute, plat::Value(1.0),
                                  ORVConstraintFactory::constraintConstant(value), 1000);
    return constraint;
}

// A null view gives an empty value, so the callers can pass the result on untested; addConstraint
// ignores a container that is not a view.
plat::Value superviewOf(const std::shared_ptr<IBUIView>& view) {
    return view ? plat::Value(view->superview()) : plat::Value();
}

// The view's items of a list held as an array or the runtime's array.
std::optional<plat::Array> listOf(const plat::Value& value) {
    // A value that is neither kind of list gives no result, which the caller can tell apart from a
    // list with nothing in it.
    if (const auto* array = value.array()) return *array;
    if (auto mutableArray = value.objectAs<rt::MutableArray>()) return mutableArray->array();
    return std::nullopt;
}

// A number read by key: plain, or as the archive keeps it with its type code.
std::optional<double> numberOf(const plat::Value& value) {
    // The stored form is an object that wraps the number, so it is tried before reading the value
    // as a plain number. The result is empty when neither form yields one.
    if (auto stored = value.objectAs<ArchiverStorageNumber>()) return stored->number().number();
    return value.number();
}

}  // namespace

// ---- ORVIBFactory ----

std::shared_ptr<IBUIView> ORVIBFactory::instantiateViewWithClassName(const std::string& className,
                                                                     const std::string& targetRuntime) {
    // Each new view starts at the origin with a size of 50 by 50, whatever its class, so a caller
    // that needs another frame must set it afterwards.
    return IBUIView::viewWithClassName(className, plat::Rect(0, 0, 50, 50), targetRuntime);
}

// ---- ORVConstraintFactory ----

std::shared_ptr<IBLayoutConstant> ORVConstraintFactory::constraintConstant(double value) {
    return IBLayoutConstant::initWithValue(value);
}

// The superview is the first item here and the view the second, the reverse of the edge
// constraints below. With a constant of 0 the order does not change the layout, but code that
// looks at firstItem will find the superview.
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::horizontalCenterConstraint(const std::shared_ptr<IBUIView>& view) {
    return twoItemConstraint(superviewOf(view), plat::Value(view), kLayoutAttributeCenterX, 0);
}
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::verticalCenterConstraint(const std::shared_ptr<IBUIView>& view) {
    return twoItemConstraint(superviewOf(view), plat::Value(view), kLayoutAttributeCenterY, 0);
}
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::widthConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    return singleItemConstraint(view, kLayoutAttributeWidth, value);
}
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::heightConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    return singleItemConstraint(view, kLayoutAttributeHeight, value);
}
// The view comes first, so the value is added to the superview's edge: 16 gives view.leading =
// superview.leading + 16, which is an inset.
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::leadingSpaceConstraint(const std::shared_ptr<IBUIView>& view,
                                                                                 double value) {
    return twoItemConstraint(plat::Value(view), superviewOf(view), kLayoutAttributeLeading, value);
}
// The view is the first item here too, so the value is added to the superview's trailing edge. In
// a left-to-right layout 8 puts the view's edge 8 points beyond it and -8 puts it 8 points inside.
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::trailingSpaceConstraint(const std::shared_ptr<IBUIView>& view,
                                                                                  double value) {
    return twoItemConstraint(plat::Value(view), superviewOf(view), kLayoutAttributeTrailing, value);
}
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::topSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    return twoItemConstraint(plat::Value(view), superviewOf(view), kLayoutAttributeTop, value);
}
// The sign works as for the trailing edge: in UIKit's downward coordinates a positive value moves
// the view's bottom below the superview's, and a negative one keeps it inside.
std::shared_ptr<IBLayoutConstraint> ORVConstraintFactory::bottomSpaceConstraint(const std::shared_ptr<IBUIView>& view,
                                                                                double value) {
    return twoItemConstraint(plat::Value(view), superviewOf(view), kLayoutAttributeBottom, value);
}

// ---- ORVAutolayoutService ----

void ORVAutolayoutService::addConstraint(const plat::Value& constraint, const plat::Value& view) {
    auto layoutConstraint = constraint.objectAs<IBLayoutConstraint>();
    auto containingView = view.objectAs<IBUIView>();
    // Values of another type, or empty ones, are dropped without an error. This is also how a view
    // with no superview to hold its constraint is meant to pass through, so callers get no sign
    // that nothing was added.
    if (!layoutConstraint || !containingView) return;
    // The constraint is told its container before that container receives it in a list of one, so
    // the two agree by the time the view handles it.
    layoutConstraint->setContainingView(containingView);
    containingView->ibAddCandidateConstraints(plat::Array{constraint}, plat::Value());
}

// A constraint between a view and its superview has to be held by their common ancestor, here the
// superview. The same goes for the vertical centre and the four edges.
void ORVAutolayoutService::addHorizontalCenterConstraint(const std::shared_ptr<IBUIView>& view) {
    addConstraint(plat::Value(ORVConstraintFactory::horizontalCenterConstraint(view)), superviewOf(view));
}
void ORVAutolayoutService::addVerticalCenterConstraint(const std::shared_ptr<IBUIView>& view) {
    addConstraint(plat::Value(ORVConstraintFactory::verticalCenterConstraint(view)), superviewOf(view));
}
void ORVAutolayoutService::addLeadingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::leadingSpaceConstraint(view, value)), superviewOf(view));
}
void ORVAutolayoutService::addTrailingSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::trailingSpaceConstraint(view, value)), superviewOf(view));
}
void ORVAutolayoutService::addTopSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::topSpaceConstraint(view, value)), superviewOf(view));
}
void ORVAutolayoutService::addBottomSpaceConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::bottomSpaceConstraint(view, value)), superviewOf(view));
}
// A size constraint names no other view, so the view holds it itself. That is also where
// checkWidthConstraint looks, as it searches the constraints installed on the view it is given.
void ORVAutolayoutService::addWidthConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::widthConstraint(view, value)), plat::Value(view));
}
void ORVAutolayoutService::addHeightConstraint(const std::shared_ptr<IBUIView>& view, double value) {
    addConstraint(plat::Value(ORVConstraintFactory::heightConstraint(view, value)), plat::Value(view));
}

// Looks among the view's installed constraints for the first one with the given first attribute
// and replaces its constant. True means one was found and updated; false means nothing was
// changed, so the caller can still add a new constraint. Later constraints with the same attribute
// are left alone.
bool ORVAutolayoutService::checkConstraintWithFirstAttribute(const plat::Value& attribute, const plat::Value& view,
                                                             double value) {
    auto object = view.object();
    if (!object) return false;
    auto installed = listOf(object->valueForKey("ibInstalledConstraints"));
    if (!installed) return false;
    const auto wanted = numberOf(attribute);
    // Needed for the comparison in the loop: two empty optionals compare equal, so without this
    // return an unreadable attribute would match a constraint whose own attribute is unreadable.
    if (!wanted) return false;
    for (const auto& item : *installed) {
        auto constraint = item.object();
        // Both sides go through numberOf, so a plain number and one in the archive's stored form
        // match when their values are equal.
        if (!constraint || numberOf(constraint->valueForKey("firstAttribute")) != wanted) continue;
        // The constant is replaced by a new object, not altered in place, so other holders of the
        // old constant object do not see the change.
        constraint->setValueForKey(plat::Value(ORVConstraintFactory::constraintConstant(value)), "constant");
        return true;
    }
    return false;
}

// The view is an untyped value here, unlike in addWidthConstraint, because the search needs only
// its keys.
bool ORVAutolayoutService::checkWidthConstraint(const plat::Value& view, double value) {
    return checkConstraintWithFirstAttribute(plat::Value(static_cast<long long>(kLayoutAttributeWidth)), view, value);
}
bool ORVAutolayoutService::checkHeightConstraint(const plat::Value& view, double value) {
    return checkConstraintWithFirstAttribute(plat::Value(static_cast<long long>(kLayoutAttributeHeight)), view, value);
}

// ---- ORVXcodeService ----

void ORVXcodeService::applyText(const std::string& text, const plat::Value& view) {
    auto object = view.object();
    if (!object) return;
    // The attributed flag is switched off and the attributed text cleared before the plain text is
    // written, so the view does not end up with both forms set. applyAttributedText does the same
    // the other way round.
    object->setValueForKey(plat::Value(false), "usesAttributedText");
    object->setValueForKey(plat::Value(), "attributedText");
    object->setValueForKey(plat::Value(text), "text");
}

void ORVXcodeService::applyTitle(const std::string& title, const plat::Value& view) {
    auto object = view.object();
    if (!object) return;
    // Follows the same order as applyText, but with the keys for a title. Only the normal title is
    // written; no other key is touched.
    object->setValueForKey(plat::Value(false), "hasAttributedTitle");
    object->setValueForKey(plat::Value(), "normalAttributedTitle");
    object->setValueForKey(plat::Value(title), "normalTitle");
}

void ORVXcodeService::applyAttributedText(const plat::Value& text, const plat::Value& view) {
    auto object = view.object();
    if (!object) return;
    // The flag and the plain text are settled first and the attributed value goes in last, passed
    // on just as the caller gave it.
    object->setValueForKey(plat::Value(true), "usesAttributedText");
    object->setValueForKey(plat::Value(), "text");
    object->setValueForKey(text, "attributedText");
}

void ORVXcodeService::applyAttributedTitle(const plat::Value& title, const plat::Value& view) {
    auto object = view.object();
    if (!object) return;
    object->setValueForKey(plat::Value(true), "hasAttributedTitle");
    object->setValueForKey(plat::Value(), "normalTitle");
    object->setValueForKey(title, "normalAttributedTitle");
}

plat::Value ORVXcodeService::storyboardImage(const std::string& name, const plat::Value& storyboard) {
    auto document = storyboard.object();
    // The selector is looked up first because the storyboard may be any object. An empty result
    // therefore means no object, no such method, or whatever the method itself returned for that
    // name.
    if (!document || !rt::respondsToSelector(*document, "documentImageNamed:")) return {};
    return rt::perform(*document, "documentImageNamed:", plat::Value(name));
}

void ORVXcodeService::controllerShowTargetIdentifier(const plat::Value& controller, const plat::Value& object,
                                                     const std::string& label, double duration) {
    auto target = controller.object();
    if (!target) return;
    const rt::Selector selector = "showTargetIdentifierForObject:showLabel:duration:";
    // The call goes through an invocation built from the method's own signature. If the target has
    // no such method there is no signature, and the request is dropped.
    auto signature = rt::methodSignatureForSelector(*target, selector);
    if (!signature) return;
    rt::Invocation invocation(*signature);
    invocation.setSelector(selector);
    // Arguments start at index 2 because an Objective-C invocation keeps 0 and 1 for the target
    // and the selector.
    invocation.setArgument(object, 2);
    invocation.setArgument(plat::Value(label), 3);
    // The duration is passed as a whole number with its fraction cut off, so 1.9 becomes 1 and 0.5
    // becomes 0. NaN and infinity become 0.
    const double seconds = std::isfinite(duration) ? std::trunc(duration) : 0;
    // Converting a double outside the range of long long is undefined behaviour. The limit of
    // 9.2e18 lies just under 2^63, about 9.223e18, so every clamped value fits.
    invocation.setArgument(plat::Value(static_cast<long long>(std::clamp(seconds, -9.2e18, 9.2e18))), 4);
    invocation.invokeWithTarget(*target);
}

// The type is fixed at 1, so a caller chooses only the size and the weight; a font picked by name
// goes through fontDescription instead.
std::shared_ptr<IBUIFontDescription> ORVXcodeService::systemFontDescription(double pointSize, std::int64_t weightCategory) {
    return IBUIFontDescription::fontDescriptionWithType(1, pointSize, weightCategory);
}

std::shared_ptr<IBUIFontDescription> ORVXcodeService::fontDescription(const std::string& name, const std::string& family,
                                                                      double pointSize) {
    return IBUIFontDescription::fontDescriptionWithName(name, family, pointSize);
}

// The value comes before the type identifier in this signature but after it in the call below, so
// the two must not be swapped back when editing. The unnamed flag stays only as part of the
// signature.
std::shared_ptr<IBUserDefinedRuntimeAttribute> ORVXcodeService::customAttribute(const std::string& keyPath,
                                                                                 const plat::Value& value, bool,
                                                                                 const std::string& typeIdentifier) {
    // The archive's runtime attribute has no localised form: the flag changes nothing.
    return IBUserDefinedRuntimeAttribute::initWithKeyPath(keyPath, typeIdentifier, value);
}

}  // namespace mirelo
