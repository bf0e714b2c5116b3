#pragma once
// Messages the application adds to the object runtime: deep clearing of the mutable collections,
// forwarders of dynamic messaging for callers that hold an object only as a plain reference,
// creating objects by class name, sending messages safely, a high-quality image scaler, and the
// cursor setting that lets cursors change while another application is active.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "runtime/Runtime.h"

namespace plat {
class TextView;
}

namespace mirelo {

using plat::runtime::Selector;

// Registers "deepClear" on the four mutable collections. Runs once; every function below calls
// it, and the application calls it at start so that a collection answers the selector before
// anything here has been used.
void installRuntimeMessages();

// Sends "deepClear" when the object answers it. A dictionary, array or set collects its members
// (a dictionary its values, then its keys), empties itself, then clears each member that answers
// the selector; an ordered set keeps its members and only clears them. An ordered set met again
// while it is being cleared is skipped, so a graph that leads back to one ends.
void deepClear(plat::Object& object);

bool dyn_respondsToSelector(const plat::Object& object, const Selector& selector);
plat::Value dyn_performSelector(plat::Object& object, const Selector& selector);
plat::Value dyn_performSelector(plat::Object& object, const Selector& selector, const plat::Value& object1);
plat::Value dyn_performSelector(plat::Object& object, const Selector& selector, const plat::Value& object1,
                                const plat::Value& object2);
void dyn_performSelectorWithObjectAfterDelay(const plat::ObjectPtr& object, const Selector& selector,
                                             const plat::Value& argument, double delay);
// Sends the selector with the array's elements as its arguments, in order; the null object is
// passed as nothing. Raises as the runtime does for a selector the object does not answer.
void dyn_performSelectorWithArgs(plat::Object& object, const Selector& selector,
                                 const plat::Array& arguments);

// The image scaled to the size (fractions dropped): enlarged with cairo's best filter, reduced
// with its box filter (the covered pixels averaged). No image for no image; no image, and the
// reason logged, when scaling fails or the target is under one pixel.
plat::Image dyn_vImageScaledImage(const plat::Image& image, plat::Size size);

// Returns at once without doing anything or calling the handler: archives are unpacked with the
// system's tar program elsewhere.
void dyn_decompressTarGzip(const std::string& archivePath, const std::string& destination,
                           const plat::ObjectPtr& progress,
                           const std::function<void(std::optional<plat::Error>)>& handler);

// The JSON object of the data as a dictionary; the null object for anything else or bad JSON.
plat::Value dyn_parseJSONObjectWithData(const plat::Data& data);

// Sends the selector to the target; false, after logging "Failed to perform selector " and its
// name, when the runtime raises.
bool xc_performSelector(const Selector& selector, plat::Object& target, const plat::Value& object);
bool xc_performSelector(const Selector& selector, plat::Object& target, const plat::Value& object1,
                        const plat::Value& object2);
// An uninitialised instance of the named class; null when no class has the name.
plat::ObjectPtr xc_allocClassNamed(const std::string& className);
// Interface Builder's member identifiers do not exist here: always nothing.
plat::Value memberIDFromInteger(std::int64_t value);

// Invokes the selector on the text view at once, from the view's own signature for it (an editing
// command handed over by a search field). Raises when the view has no method for it.
void invocationForSelector(plat::TextView& textView, const Selector& selector);

namespace inactiveWindowCursor {
// Once per process, when the cursor is first used: sets the default window-server connection's
// "SetsCursorInBackground" to true, so the application's cursors apply while it is inactive.
void initialize();
}  // namespace inactiveWindowCursor

// The recorded properties of the default window-server connection (false when never set).
bool defaultConnectionProperty(const std::string& name);

}  // namespace mirelo
