/*
 * Checks the runtime's access by name: classes, methods, properties, observers and associated
 * objects, and the value-compared collections. A static initializer registers two small classes
 * before the tests run, and the tests then reach their C++ members through names such as "width"
 * and "grow:by:". Property writes made through the runtime notify observers, while direct
 * assignments to the fields are used to set up state quietly. The delayed message needs both the
 * manual clock moved past its deadline and the main queue drained, in that order.
 */
#include "runtime/Runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "runtime/Collections.h"
#include "runtime/KeyValue.h"

using namespace plat;
using namespace plat::runtime;

namespace {

// The className strings here and in Square must match the names registered below, since a lookup
// on an instance has to find the properties and methods added under that name.
class Shape : public Object {
public:
    std::string className() const override { return "TestShape"; }
    std::int64_t width = 0;
    std::string name;
    ObjectPtr child;
};

class Square : public Shape {
public:
    std::string className() const override { return "TestSquare"; }
};

// Registered once for the whole program, as classes register themselves in the product.
const bool registered = [] {
    registerClass("TestShape", kRootClass, [] { return std::make_shared<Shape>(); });
    registerClass("TestSquare", "TestShape", [] { return std::make_shared<Square>(); });
    // The setter writes 0 for a value that holds no integer, so a wrong type resets the width
    // rather than raising.
    addProperty(
        "TestShape", "width", [](const Object& o) { return Value(static_cast<const Shape&>(o).width); },
        [](Object& o, const Value& v) { static_cast<Shape&>(o).width = v.integer() ? *v.integer() : 0; });
    // Registered with a getter alone, so the tests assign the child field directly.
    addProperty("TestShape", "child",
                [](const Object& o) { return Value(static_cast<const Shape&>(o).child); });
    // Both arguments are dereferenced without a check, so callers must pass two integers. The
    // product is added to the width, not stored in its place: a width of 0 with 3 and 4 becomes
    // 12.
    addMethod("TestShape", "grow:by:", [](Object& self, const Arguments& args) {
        auto& shape = static_cast<Shape&>(self);
        shape.width += *args.at(0).integer() * *args.at(1).integer();
        return Value(shape.width);
    });
    addMethod("TestShape", "rename:", [](Object& self, const Arguments& args) {
        auto& shape = static_cast<Shape&>(self);
        shape.name = args.at(0).string() ? *args.at(0).string() : "(none)";
        return Value();
    });
    // The value serves only to give the constant an initializer, which makes the registration run
    // during static initialization.
    return true;
}();

// Keeps a copy of each change in order of arrival, so a test can look at the calls after the
// notification has returned.
struct Recorder : KeyValueObserver {
    struct Call {
        std::string keyPath;
        KeyValueChange change;
    };
    std::vector<Call> calls;
    void observeValueForKeyPath(const std::string& keyPath, Object&, const KeyValueChange& change,
                                void*) override {
        calls.push_back({keyPath, change});
    }
};

}  // namespace

TEST(Runtime, ClassesAndMethodsByName) {
    auto square = std::dynamic_pointer_cast<Square>(allocClassNamed("TestSquare"));
    ASSERT_TRUE(square);
    EXPECT_FALSE(allocClassNamed("NoSuchClass"));
    EXPECT_TRUE(isKindOfClass(*square, "TestShape"));
    EXPECT_TRUE(isKindOfClass(*square, kRootClass));
    EXPECT_EQ(classChain("TestSquare"), (std::vector<std::string>{"TestSquare", "TestShape", "Object"}));
    // A name that was never registered still reports the root class as its superclass, not an
    // empty result.
    EXPECT_EQ(superclassOf("Unregistered"), std::optional<std::string>("Object"));

    // Inherited from the superclass; arguments in order.
    EXPECT_TRUE(respondsToSelector(*square, "grow:by:"));
    EXPECT_EQ(perform(*square, "grow:by:", Value(3), Value(4)), Value(12));
    // Null holds no string, so the method takes its fallback name.
    perform(*square, "rename:", Value::null());
    EXPECT_EQ(square->name, "(none)");

    EXPECT_FALSE(respondsToSelector(*square, "fly"));
    try {
        perform(*square, "fly");
        FAIL() << "an unknown selector must raise";
    } catch (const RuntimeException& e) {
        EXPECT_EQ(e.name(), kInvalidArgumentException);
        EXPECT_NE(e.reason().find("fly"), std::string::npos);
    }
}

TEST(Runtime, InvocationCarriesArgumentsFromIndexTwo) {
    auto shape = std::make_shared<Shape>();
    auto signature = methodSignatureForSelector(*shape, "grow:by:");
    ASSERT_TRUE(signature);
    // Two declared arguments plus the two leading slots make 4, so the valid indexes end at 3 and
    // setting index 4 below must raise.
    EXPECT_EQ(signature->numberOfArguments, 4u);
    EXPECT_FALSE(methodSignatureForSelector(*shape, "fly"));

    Invocation invocation(*signature);
    invocation.setTarget(shape);
    invocation.setSelector("grow:by:");
    invocation.setArgument(Value(5), 2);
    invocation.setArgument(Value(2), 3);
    EXPECT_THROW(invocation.setArgument(Value(1), 4), RuntimeException);
    invocation.invoke();
    EXPECT_EQ(invocation.returnValue(), Value(10));
}

TEST(Runtime, DelayedPerformWaitsForTheClockAndTheMainQueue) {
    ManualClock::Scope clock;
    // Empties the main queue of work left by earlier tests, so that the drains below run this
    // test's message.
    RunLoop::drain();
    auto shape = std::make_shared<Shape>();
    performAfterDelay(shape, "rename:", Value("later"), 2.0);
    std::weak_ptr<Shape> weak = shape;
    // With the local reference gone, the pending message is what keeps the shape alive. The weak
    // pointer can therefore show both that it is held at 1.9 s and that it is released once the
    // message is sent at 2.1 s.
    shape.reset();
    clock->advance(1.9);
    RunLoop::drain();
    ASSERT_FALSE(weak.expired()) << "the target is kept until the message is sent";
    EXPECT_EQ(weak.lock()->name, "");
    clock->advance(0.2);
    RunLoop::drain();
    EXPECT_TRUE(weak.expired());
}

TEST(KeyValue, AccessAndObservationByName) {
    auto shape = std::make_shared<Shape>();
    auto child = std::make_shared<Shape>();
    child->width = 7;
    shape->child = child;
    EXPECT_EQ(valueForKey(*shape, "width"), Value(0));
    EXPECT_EQ(valueForKeyPath(*shape, "child.width"), Value(7));
    // The width is a number, not an object, so the path cannot go on to "child" and gives nothing
    // instead of raising.
    EXPECT_TRUE(valueForKeyPath(*shape, "width.child").isNothing());

    Recorder recorder;
    // Prior makes one write produce two calls: the first before the change with the old value, the
    // second after it with old 0 and new 5. The observer of "child.width" stays silent, since the
    // child's own width did not change.
    addObserver(*shape, recorder, "width", ObservingOptionNew | ObservingOptionOld | ObservingOptionPrior);
    addObserver(*shape, recorder, "child.width", ObservingOptionNew);
    setValueForKey(*shape, Value(5), "width");
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(recorder.calls[0].change.isPrior);
    EXPECT_EQ(recorder.calls[0].change.oldValue, Value(0));
    EXPECT_FALSE(recorder.calls[1].change.isPrior);
    EXPECT_EQ(recorder.calls[1].change.oldValue, Value(0));
    EXPECT_EQ(recorder.calls[1].change.newValue, Value(5));

    // A change of the first component reaches the key path below it.
    recorder.calls.clear();
    // Announces a change without making one; the observer of the longer path is told the value
    // found there now, still 7.
    didChangeValueForKey(*shape, "child");
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].keyPath, "child.width");
    EXPECT_EQ(recorder.calls[0].change.newValue, Value(7));

    removeObserver(*shape, recorder, "width");
    removeObserver(*shape, recorder, "child.width");
    recorder.calls.clear();
    setValueForKey(*shape, Value(6), "width");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(shape->width, 6);
}

TEST(KeyValue, ObserversThatGoAreForgotten) {
    auto shape = std::make_shared<Shape>();
    {
        // Goes out of scope without removeObserver, and the shape's count must still fall to 0.
        Recorder gone;
        addObserver(*shape, gone, "width");
        EXPECT_EQ(observationCount(*shape, "width"), 1u);
    }
    EXPECT_EQ(observationCount(*shape, "width"), 0u);

    std::vector<Value> seen;
    {
        // Ending the scope ends the observation: the initial 0 and the 3 are seen, the 4 set
        // afterwards is not.
        Observation observation(
            shape, "width", ObservingOptionInitial | ObservingOptionNew,
            [&](Object&, const KeyValueChange& change) { seen.push_back(change.newValue); });
        setValueForKey(*shape, Value(3), "width");
    }
    setValueForKey(*shape, Value(4), "width");
    EXPECT_EQ(seen, (std::vector<Value>{Value(0), Value(3)}));
}

TEST(Associations, LiveAsLongAsTheObject) {
    // The address is the key, not the character, so two statics that both hold 0 are different
    // keys.
    static const char key = 0;
    static const char weakKey = 0;
    auto value = std::make_shared<Shape>();
    std::weak_ptr<Shape> watch = value;
    auto owner = std::make_shared<Shape>();
    setAssociatedObject(*owner, &key, Value(value));
    // After value.reset() the association under the other key keeps the object alive, which is why
    // this Assign entry can still be read.
    setAssociatedObject(*owner, &weakKey, Value(value), AssociationPolicy::Assign);
    EXPECT_EQ(associatedObject(*owner, &key).object(), value);
    value.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(associatedObject(*owner, &weakKey).object());

    int made = 0;
    auto first = associatedObject(*owner, &weakKey, [&] { return Value(++made); });
    EXPECT_EQ(made, 0) << "an existing value is returned, not replaced";
    EXPECT_TRUE(first.object());
    // This copy holds a strong reference too; unless it is dropped, the weak pointer could not
    // expire below.
    first = Value();

    // The owner's death releases the value once the table next tidies up.
    owner.reset();
    std::vector<std::shared_ptr<Shape>> others;
    // Adding associations to new objects gives the table occasions to tidy up. The loop stops as
    // soon as the value is released, and the limit of 300 makes a failure end rather than hang.
    for (int i = 0; i < 300 && !watch.expired(); ++i) {
        others.push_back(std::make_shared<Shape>());
        setAssociatedObject(*others.back(), &key, Value(i));
    }
    EXPECT_TRUE(watch.expired());
}

TEST(Collections, MembersCompareAsValues) {
    auto inner = MutableDictionary::make({{"a", Value(1)}});
    auto dictionary = MutableDictionary::make();
    dictionary->setObjectForKey(Value("one"), Value(1));
    // 1 and 1.0 are equal as keys, so this replaces the first entry, and the count with the inner
    // dictionary is 2.
    dictionary->setObjectForKey(Value("one again"), Value(1.0));
    dictionary->setObjectForKey(Value("by identity"), Value(inner));
    EXPECT_EQ(dictionary->count(), 2u);
    EXPECT_EQ(dictionary->objectForKey(Value(1)), Value("one again"));
    EXPECT_EQ(dictionary->objectForKey(Value(inner)), Value("by identity"));
    // An object used as a key is matched by identity: a second dictionary with equal contents is
    // not found.
    EXPECT_TRUE(dictionary->objectForKey(Value(MutableDictionary::make({{"a", Value(1)}}))).isNothing());
    EXPECT_EQ(valueForKey(*inner, "a"), Value(1));

    auto ordered = MutableOrderedSet::make({Value("b"), Value("a"), Value("b"), Value("c")});
    EXPECT_EQ(ordered->array(), (Array{Value("b"), Value("a"), Value("c")}));
    ordered->removeObject(Value("a"));
    // A repeated member keeps its first place, giving b, a, c; removing a moves c from index 2 to
    // 1.
    EXPECT_EQ(ordered->indexOfObject(Value("c")), std::optional<std::size_t>(1));

    // The integer 2 and 2.0 count as one member, while the string "2" is another.
    auto set = MutableSet::make({Value(2), Value(2.0), Value("2")});
    EXPECT_EQ(set->count(), 2u);

    EXPECT_TRUE(std::dynamic_pointer_cast<MutableOrderedSet>(allocClassNamed("MutableOrderedSet")));
}
