/*
 * Tests the helpers that reach objects by class and selector name, along with JSON parsing, image
 * scaling and a few window helpers. A static initializer first registers a test class and its
 * methods with the runtime; the tests then allocate, query and message objects by string and look
 * at what arrived. Failures come in two styles, an exception or an empty result with a log line,
 * and the tests pin down which helper uses which.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "graphics/BitmapContext.h"
#include "runtime/Collections.h"
#include "runtime/Runtime.h"
#include "ui/Controls.h"
#include "utilities/RuntimeMessages.h"

using namespace mirelo;
namespace rt = plat::runtime;

namespace {

// Keeps the arguments it is sent, in order, so that a test can see what the dispatch passed on.
class Recipient : public plat::Object {
public:
    std::string className() const override { return "TestRecipient"; }
    std::vector<plat::Value> received;
};

// The initializer of this constant does the registration, so the class and methods exist before
// any test body runs. The value itself carries no information.
const bool registered = [] {
    rt::registerClass("TestRecipient", rt::kRootClass, [] { return std::make_shared<Recipient>(); });
    rt::addMethod("TestRecipient", "take:and:", [](plat::Object& self, const rt::Arguments& args) {
        // The cast relies on the method being registered for this class alone; a handler receives
        // just the base type.
        auto& recipient = static_cast<Recipient&>(self);
        recipient.received.insert(recipient.received.end(), args.begin(), args.end());
        return plat::Value();
    });
    rt::addMethod("NSTextView", "selectAll:", [](plat::Object& self, const rt::Arguments&) {
        auto& view = static_cast<plat::TextView&>(self);
        view.setSelectedRange(plat::Range{0, view.string().size()});
        return plat::Value();
    });
    return true;
}();

plat::Data bytes(const std::string& text) { return plat::Data(text.begin(), text.end()); }

}  // namespace

TEST(RuntimeMessages, DeepClearTakesGraphsApart) {
    auto inner = rt::MutableDictionary::make({{"a", plat::Value(1)}});
    // A container used as a dictionary key, to show that clearing descends into keys as well as
    // values.
    auto asKey = rt::MutableDictionary::make({{"b", plat::Value(2)}});
    auto outer = rt::MutableDictionary::make();
    outer->setObjectForKey(plat::Value(inner), plat::Value("inner"));
    outer->setObjectForKey(plat::Value("key"), plat::Value(asKey));
    auto array = rt::MutableArray::make({plat::Value(outer)});
    // Starts at the array and has to reach all four containers: the array, outer, inner as a value
    // and asKey as a key.
    deepClear(*array);
    EXPECT_EQ(array->count(), 0u);
    EXPECT_EQ(outer->count(), 0u);
    EXPECT_EQ(inner->count(), 0u);
    EXPECT_EQ(asKey->count(), 0u);

    // An ordered set keeps its members and clears those that answer; a way back to it ends.
    auto set = rt::MutableSet::make({plat::Value("x")});
    auto ordered = rt::MutableOrderedSet::make({plat::Value(set), plat::Value("text")});
    // The set now contains itself, so clearing must recognise a container it is already working on
    // or it would never return.
    ordered->addObject(plat::Value(ordered));
    deepClear(*ordered);
    // The set, the text and the ordered set itself are still members; only the nested set was
    // emptied.
    EXPECT_EQ(ordered->count(), 3u);
    EXPECT_EQ(set->count(), 0u);
    ordered->removeAllObjects();  // its own cycle, for the test's cleanup

    auto plain = std::make_shared<Recipient>();
    EXPECT_FALSE(dyn_respondsToSelector(*plain, "deepClear"));
    deepClear(*plain);  // does not answer: left alone
}

TEST(RuntimeMessages, SendingByName) {
    auto recipient = std::dynamic_pointer_cast<Recipient>(xc_allocClassNamed("TestRecipient"));
    ASSERT_TRUE(recipient);
    EXPECT_FALSE(xc_allocClassNamed("NoSuchClass"));

    dyn_performSelectorWithArgs(*recipient, "take:and:", {plat::Value::null(), plat::Value("b")});
    ASSERT_EQ(recipient->received.size(), 2u);
    EXPECT_TRUE(recipient->received[0].isNothing()) << "the null object is passed as nothing";
    EXPECT_EQ(recipient->received[1], plat::Value("b"));
    // An unknown selector throws here, whereas xc_performSelector below returns false and logs the
    // name.
    EXPECT_THROW(dyn_performSelectorWithArgs(*recipient, "fly:", {}), rt::RuntimeException);

    plat::LogCapture log;
    EXPECT_TRUE(xc_performSelector("take:and:", *recipient, plat::Value(1), plat::Value(2)));
    EXPECT_FALSE(xc_performSelector("fly:", *recipient, plat::Value(1)));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to perform selector fly:"});
    EXPECT_TRUE(memberIDFromInteger(7).isNothing());
}

TEST(RuntimeMessages, ParseJsonObjectOrNull) {
    // Valid JSON, but its top level is an array; only an object is accepted. Truncated and empty
    // input give the same null.
    EXPECT_TRUE(dyn_parseJSONObjectWithData(bytes("[1,2]")).isNull());
    EXPECT_TRUE(dyn_parseJSONObjectWithData(bytes("{\"a\":")).isNull());
    EXPECT_TRUE(dyn_parseJSONObjectWithData(bytes("")).isNull());
    auto object = dyn_parseJSONObjectWithData(bytes(R"({"a":[1,{"b":null}]})"));
    ASSERT_TRUE(object.dictionary());
    // A null inside the object survives as a null value, so the input is not rejected because of
    // it.
    EXPECT_TRUE(object["a"][1]["b"].isNull());
}

TEST(RuntimeMessages, ScaledImage) {
    plat::BitmapContext bitmap(40, 20);
    bitmap.context().setFillColor(plat::Color::rgb(1, 0, 0));
    // Left half red, right half blue, so that a mirrored or shifted result would show in the
    // sampled pixels.
    bitmap.context().fillRect(plat::Rect(0, 0, 20, 20));
    bitmap.context().setFillColor(plat::Color::rgb(0, 0, 1));
    bitmap.context().fillRect(plat::Rect(20, 0, 20, 20));
    auto source = bitmap.makeImage();

    // Fractions are dropped, not rounded: 10.9 by 5.2 gives 10 by 5.
    auto scaled = dyn_vImageScaledImage(source, plat::Size{10.9, 5.2});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled.pixelWidth(), 10);
    EXPECT_EQ(scaled.pixelHeight(), 5);
    // Columns 1 and 8 lie well away from the colour seam at 5, where scaling may blend the two.
    EXPECT_EQ(scaled.pixel(1, 2), (plat::RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(scaled.pixel(8, 2), (plat::RGBA8{0, 0, 255, 255}));

    EXPECT_FALSE(dyn_vImageScaledImage(plat::Image(), plat::Size{10, 10}));
    plat::LogCapture log;
    // Half a pixel truncates to a width of 0, and 1e12 is far too large. Both give an empty image
    // and one log line each.
    EXPECT_FALSE(dyn_vImageScaledImage(source, plat::Size{0.5, 10}));
    EXPECT_FALSE(dyn_vImageScaledImage(source, plat::Size{1e12, 10}));
    ASSERT_EQ(log.messages().size(), 2u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(log.messages()[0].rfind("HighQualityImageScalingFailureException: ", 0), 0u);
}

TEST(RuntimeMessages, TextViewInvocationAndCursor) {
    plat::TextView view;
    view.setString("hello");
    ASSERT_TRUE(dyn_respondsToSelector(view, "selectAll:"));
    // Reaches the selectAll: handler registered above, which selects all 5 characters of "hello".
    invocationForSelector(view, "selectAll:");
    EXPECT_EQ(view.selectedRange().length, 5u);
    EXPECT_THROW(invocationForSelector(view, "fly:"), rt::RuntimeException);

    inactiveWindowCursor::initialize();
    // Called a second time on purpose: repeating it must do no harm, and the property must still
    // be set afterwards.
    inactiveWindowCursor::initialize();
    EXPECT_TRUE(defaultConnectionProperty("SetsCursorInBackground"));
}
