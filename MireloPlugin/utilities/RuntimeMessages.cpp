/*
 * Adds a recursive clear to the runtime's mutable collections and wraps the runtime's message
 * sending, alongside image scaling, JSON reading and a small table of named flags. The wrappers
 * that look up or send a selector first call installRuntimeMessages, so the added methods are
 * there even if a caller runs before this file's own static initializer. Failure is reported in
 * different ways: the dyn_ senders let runtime exceptions out, the xc_ senders turn them into
 * false, and scaling logs a reason and returns an empty image.
 */
#include "utilities/RuntimeMessages.h"

#include <cairo.h>

#include <map>
#include <mutex>
#include <unordered_set>

#include "dispatch/Dispatch.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "runtime/Collections.h"
#include "ui/Controls.h"

namespace mirelo {

namespace rt = plat::runtime;

namespace {

constexpr const char* kDeepClear = "deepClear";

// Works on the caller's copy of the members, so the collections can be emptied while this walks.
// Values that are not objects are skipped, and deepClear ignores objects without the method.
void clearEach(const std::vector<plat::Value>& members) {
    for (const auto& member : members) {
        if (auto object = member.object()) deepClear(*object);
    }
}

// Ordered sets keep their members, so a path back to one being cleared would never end.
thread_local std::unordered_set<const plat::Object*> orderedSetsBeingCleared;

void registerMessages() {
    rt::addMethod("MutableDictionary", kDeepClear, [](plat::Object& self, const rt::Arguments&) {
        auto& dictionary = static_cast<rt::MutableDictionary&>(self);
        std::vector<plat::Value> collected = dictionary.allValues();
        // Keys are collected too, since a key may itself be a collection to clear.
        for (auto& key : dictionary.allKeys()) collected.push_back(std::move(key));
        // Emptying before descending is what ends a cycle: if A holds B and B holds A, the second
        // visit to A finds no members. The array and set versions keep the same order.
        dictionary.removeAllObjects();
        clearEach(collected);
        return plat::Value();
    });
    rt::addMethod("MutableArray", kDeepClear, [](plat::Object& self, const rt::Arguments&) {
        auto& array = static_cast<rt::MutableArray&>(self);
        auto collected = array.array();
        array.removeAllObjects();
        clearEach(collected);
        return plat::Value();
    });
    rt::addMethod("MutableSet", kDeepClear, [](plat::Object& self, const rt::Arguments&) {
        auto& set = static_cast<rt::MutableSet&>(self);
        auto collected = set.allObjects();
        set.removeAllObjects();
        clearEach(collected);
        return plat::Value();
    });
    rt::addMethod("MutableOrderedSet", kDeepClear, [](plat::Object& self, const rt::Arguments&) {
        // A failed insert means this set is already being cleared further up this thread's stack,
        // so the path stops here.
        if (!orderedSetsBeingCleared.insert(&self).second) return plat::Value();
        auto& set = static_cast<rt::MutableOrderedSet&>(self);
        clearEach(set.array());
        // Taken off again so that a later, separate clear visits the members once more.
        orderedSetsBeingCleared.erase(&self);
        return plat::Value();
    });
}

// The comma expression runs the registration during static initialization; the flag itself is not
// read.
[[maybe_unused]] const bool installedAtLoad = (installRuntimeMessages(), true);

std::mutex connectionMutex;
// Hold connectionMutex while using the returned map; the lock is not taken here.
std::map<std::string, bool>& connectionProperties() {
    static std::map<std::string, bool> properties;
    return properties;
}

}  // namespace

void installRuntimeMessages() {
    static std::once_flag once;
    std::call_once(once, registerMessages);
}

void deepClear(plat::Object& object) {
    installRuntimeMessages();
    if (rt::respondsToSelector(object, kDeepClear)) rt::perform(object, kDeepClear);
}

bool dyn_respondsToSelector(const plat::Object& object, const Selector& selector) {
    installRuntimeMessages();
    return rt::respondsToSelector(object, selector);
}

plat::Value dyn_performSelector(plat::Object& object, const Selector& selector) {
    installRuntimeMessages();
    return rt::perform(object, selector);
}

plat::Value dyn_performSelector(plat::Object& object, const Selector& selector, const plat::Value& object1) {
    installRuntimeMessages();
    return rt::perform(object, selector, object1);
}

plat::Value dyn_performSelector(plat::Object& object, const Selector& selector, const plat::Value& object1,
                                const plat::Value& object2) {
    installRuntimeMessages();
    return rt::perform(object, selector, object1, object2);
}

void dyn_performSelectorWithObjectAfterDelay(const plat::ObjectPtr& object, const Selector& selector,
                                             const plat::Value& argument, double delay) {
    installRuntimeMessages();
    rt::performAfterDelay(object, selector, argument, delay);
}

// Takes any number of arguments, unlike the fixed forms above, and drops the method's return
// value. Throws before anything is sent when the object has no such method.
void dyn_performSelectorWithArgs(plat::Object& object, const Selector& selector,
                                 const plat::Array& arguments) {
    installRuntimeMessages();
    auto signature = rt::methodSignatureForSelector(object, selector);
    if (!signature) {
        throw rt::RuntimeException(
            rt::kInvalidArgumentException,
            "-[" + object.className() + " " + selector + "]: unrecognized selector sent to instance");
    }
    rt::Invocation invocation(*signature);
    invocation.setSelector(selector);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Indexes 0 and 1 belong to the receiver and the selector, as in Objective-C invocations,
        // so arguments[0] goes to index 2. A null entry is passed as an empty Value.
        invocation.setArgument(arguments[i].isNull() ? plat::Value() : arguments[i], i + 2);
    }
    invocation.invokeWithTarget(object);
}

// Stretches the image to fill the size, without keeping its proportions. An empty input gives an
// empty image with no log line.
plat::Image dyn_vImageScaledImage(const plat::Image& image, plat::Size size) {
    if (!image) return {};
    auto fail = [](const std::string& reason) {
        plat::log("HighQualityImageScalingFailureException: " + reason);
        return plat::Image();
    };
    // Cairo's image surfaces end at 32767 pixels a side.
    constexpr double kMaxSide = 32767;
    // Written as a negated "at least 1" so that NaN, which fails every comparison, is refused too.
    if (!(size.width >= 1 && size.height >= 1)) return fail("target size under 1 pixel");
    if (size.width > kMaxSide || size.height > kMaxSide) return fail("target size over 32767 pixels");
    // Fractions are cut off, so 99.9 gives 99 pixels; the checks above keep both sides within 1 to
    // 32767.
    int width = int(size.width), height = int(size.height);
    int sourceWidth = image.pixelWidth(), sourceHeight = image.pixelHeight();
    if (sourceWidth < 1 || sourceHeight < 1) return fail("source image has no pixels");

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    cairo_surface_flush(image.surface());
    // The scale must be set before the source, because cairo fixes a source pattern to the
    // transformation in force when it is set. A 600 by 400 image going to 150 by 100 is scaled by
    // 0.25 both ways.
    cairo_scale(cr, double(width) / sourceWidth, double(height) / sourceHeight);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    // A reduction averages the pixels each target pixel covers (cairo's "good" box filter): the
    // "best" filter's kernel grows with the square of the reduction, which made a 150-pixel
    // thumbnail of a 600-pixel picture cost four times its PNG decoding, for no visible gain.
    const bool reduces = width < sourceWidth || height < sourceHeight;
    cairo_pattern_set_filter(cairo_get_source(cr), reduces ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BEST);
    // Samples past the border repeat the edge pixels; otherwise the outer rows and columns would
    // blend with transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Writes the pixels with their alpha as they are instead of blending them over the target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // Cairo contexts keep their first error, so one check after painting covers the calls before
    // it. It must be read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(target);
    plat::Image scaled =
        status == CAIRO_STATUS_SUCCESS ? plat::Image::fromSurface(target, 1.0) : plat::Image();
    cairo_surface_destroy(target);
    // The code is 0 when cairo succeeded but fromSurface gave an empty image.
    if (!scaled) return fail("vImageScale returned error code " + std::to_string(int(status)));
    return scaled;
}

void dyn_decompressTarGzip(const std::string&, const std::string&, const plat::ObjectPtr&,
                           const std::function<void(std::optional<plat::Error>)>&) {}

// Only a top-level JSON object is accepted: text such as [1,2], or text that does not parse, gives
// a null Value.
plat::Value dyn_parseJSONObjectWithData(const plat::Data& data) {
    auto parsed =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed || !parsed->is_object()) return plat::Value::null();
    return plat::json::toValue(*parsed);
}

// True means the send ended without a runtime exception; what the method returned is dropped.
// Exceptions of other types still reach the caller.
bool xc_performSelector(const Selector& selector, plat::Object& target, const plat::Value& object) {
    installRuntimeMessages();
    try {
        rt::perform(target, selector, object);
        return true;
    } catch (const rt::RuntimeException&) {
        plat::log("Failed to perform selector " + selector);
        return false;
    }
}

bool xc_performSelector(const Selector& selector, plat::Object& target, const plat::Value& object1,
                        const plat::Value& object2) {
    installRuntimeMessages();
    try {
        rt::perform(target, selector, object1, object2);
        return true;
    } catch (const rt::RuntimeException&) {
        plat::log("Failed to perform selector " + selector);
        return false;
    }
}

plat::ObjectPtr xc_allocClassNamed(const std::string& className) { return rt::allocClassNamed(className); }

plat::Value memberIDFromInteger(std::int64_t) { return {}; }

// Sends the selector to the text view without arguments and gives nothing back. An unknown
// selector throws, as in dyn_performSelectorWithArgs.
void invocationForSelector(plat::TextView& textView, const Selector& selector) {
    installRuntimeMessages();
    auto signature = rt::methodSignatureForSelector(textView, selector);
    if (!signature) {
        throw rt::RuntimeException(
            rt::kInvalidArgumentException,
            "-[" + textView.className() + " " + selector + "]: unrecognized selector sent to instance");
    }
    rt::Invocation invocation(*signature);
    invocation.setSelector(selector);
    invocation.invokeWithTarget(textView);
}

// Until this has run, defaultConnectionProperty gives false for the name set here; repeated calls
// change nothing.
void inactiveWindowCursor::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(connectionMutex);
        connectionProperties()["SetsCursorInBackground"] = true;
    });
}

bool defaultConnectionProperty(const std::string& name) {
    std::lock_guard lock(connectionMutex);
    // Uses find because operator[] would add an entry for each unknown name. A name that was never
    // set reads as false.
    auto it = connectionProperties().find(name);
    return it != connectionProperties().end() && it->second;
}

}  // namespace mirelo
