#pragma once
// The object runtime the application talks to by name: classes looked up by name, methods
// registered under selector names and sent dynamically, invocations, and objects associated with
// other objects. Everything here is process-wide and safe to use from any thread.
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <typeindex>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace plat::runtime {

// A selector is its name as the platform writes it: "deepClear", "insertText:", "a:b:".
using Selector = std::string;
using Arguments = std::vector<Value>;
// A method body: the receiver and as many arguments as the selector has colons.
using Implementation = std::function<Value(Object& self, const Arguments& arguments)>;

// What the runtime raises: an exception with a name and a reason, as the platform's are.
class RuntimeException : public std::exception {
public:
    RuntimeException(std::string name, std::string reason);
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    std::string what_;
};

// Name of the exception raised for a selector the receiver does not answer.
inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";

// ---- Classes ----

// The root class every chain ends in.
inline constexpr const char* kRootClass = "Object";

// Registers (or replaces) a class. `allocate` makes an uninitialised instance; a class without
// one cannot be made by name. A class never registered still has the root as its superclass.
void registerClass(const std::string& name, const std::string& superclass = kRootClass,
                   std::function<ObjectPtr()> allocate = {});
bool classExists(const std::string& name);
// Nothing for the root; the root for a class never registered.
std::optional<std::string> superclassOf(const std::string& name);
// The chain from the class itself up to the root.
std::vector<std::string> classChain(const std::string& name);
// A new instance of the named class; null when no class has that name or it cannot be made.
ObjectPtr allocClassNamed(const std::string& name);
bool isKindOfClass(const Object& object, const std::string& className);
// Objects of a C++ type registered here are sent messages as instances of that class, whatever
// their className() says (an archived object answers the name it was archived under).
void registerClassForType(std::type_index type, const std::string& className);
std::string dispatchClassName(const Object& object);

// ---- Methods ----

// Adds or replaces the method of `className` for `selector`; subclasses inherit it.
void addMethod(const std::string& className, const Selector& selector, Implementation implementation);
// The number of arguments a selector takes: its colons.
std::size_t argumentCount(const Selector& selector);
bool instancesRespondToSelector(const std::string& className, const Selector& selector);
bool respondsToSelector(const Object& object, const Selector& selector);

// Sends a selector; raises kInvalidArgumentException ("unrecognized selector sent to instance")
// when the receiver has no method for it. Missing arguments are passed as nothing.
Value perform(Object& target, const Selector& selector);
Value perform(Object& target, const Selector& selector, const Value& object);
Value perform(Object& target, const Selector& selector, const Value& object1, const Value& object2);
// Sends the selector on the main queue after `delay` seconds of the current clock. The target is
// kept alive until then. A selector it does not answer by then is logged and dropped.
void performAfterDelay(const ObjectPtr& target, const Selector& selector, const Value& object, double delay);

struct MethodSignature {
    // Counting the receiver and the selector, as the platform does.
    std::size_t numberOfArguments = 2;
};
// Nothing when the receiver has no method for the selector.
std::optional<MethodSignature> methodSignatureForSelector(const Object& object, const Selector& selector);

// A message captured as an object: a target, a selector and arguments at index 2 upwards.
class Invocation {
public:
    explicit Invocation(MethodSignature signature);
    const MethodSignature& methodSignature() const { return signature_; }

    void setTarget(ObjectPtr target) { target_ = std::move(target); }
    const ObjectPtr& target() const { return target_; }
    void setSelector(Selector selector) { selector_ = std::move(selector); }
    const Selector& selector() const { return selector_; }
    // Raises kInvalidArgumentException for an index outside 2 ..< numberOfArguments.
    void setArgument(const Value& value, std::size_t index);
    const Value& argument(std::size_t index) const;

    // Sends the message; raises as perform() does, also when there is no target.
    void invoke();
    void invokeWithTarget(Object& target);
    const Value& returnValue() const { return returnValue_; }

private:
    MethodSignature signature_;
    ObjectPtr target_;
    Selector selector_;
    Arguments arguments_;
    Value returnValue_;
};

// ---- Associated objects ----

enum class AssociationPolicy { Assign, RetainNonatomic, CopyNonatomic, Retain, Copy };

// Keys are addresses, usually of a static variable private to the caller. Setting nothing removes
// the association. Values live as long as the object: entries of an object held by a shared
// pointer go once it has died; for other objects call removeAssociatedObjects before they die.
void setAssociatedObject(const Object& object, const void* key, const Value& value,
                         AssociationPolicy policy = AssociationPolicy::Retain);
Value associatedObject(const Object& object, const void* key);
void removeAssociatedObjects(const Object& object);
// The value under the key, made by `make` and stored first when there is none, in one step.
Value associatedObject(const Object& object, const void* key, const std::function<Value()>& make);

}  // namespace plat::runtime
