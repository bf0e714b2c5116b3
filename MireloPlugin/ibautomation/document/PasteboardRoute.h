#pragma once
// The pasteboard route's steps on the general pasteboard and Xcode's Edit menu, shared with the
// commands that paste through Interface Builder.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "accessibility/AX.h"
#include "net/URL.h"

namespace plat {
class Pasteboard;
}
namespace Marionet {
class XCMenu;
class XCMenuItem;
class XCIBOutline;
class XCIDEWindow;
}  // namespace Marionet

namespace mirelo {

// Types and their data, in the order read.
using PasteboardContents = std::vector<std::pair<std::string, plat::Data>>;

// The types Interface Builder copies its archive under, in order of preference.
const std::vector<std::string>& ibCopyPasteboardTypes();
// The types that tell Interface Builder which runtime pasted objects are for, and their text.
const std::vector<std::string>& ibTargetRuntimePasteboardTypes();
inline constexpr const char* kIBTargetRuntimeText = "IBCocoaTouchFramework-NineOneAndLater";

// The start, and the data of every listed type the pasteboard holds.
PasteboardContents savePasteboardContents(PasteboardContents start, const std::vector<std::string>& types,
                                          plat::Pasteboard& pasteboard);
// Clears the pasteboard, then puts the contents back when there are any.
void restorePasteboardContents(plat::Pasteboard& pasteboard, const std::optional<PasteboardContents>& contents);
// Whether one of the types holds data, the pasteboard listing at least two types; up to three
// looks per type, 0.1 s apart.
bool pasteboardHoldsIBData(const std::vector<std::string>& types, plat::Pasteboard& pasteboard);
// Runs the press step on the Edit menu's item of that title until it yields, for up to 4.0 s.
void pressEditMenuItem(Marionet::XCMenu& editMenu, const std::string& title,
                       const std::function<std::optional<bool>(Marionet::XCMenuItem&)>& step);
// The press step of Delete and Paste: presses the item while enabled (logging the line first
// unless it is empty, then pausing); a disabled item closes the menu Xcode left open, brings
// Xcode forward and fails the attempt with menuNotActive.
std::function<std::optional<bool>(Marionet::XCMenuItem&)> editPressStep(Marionet::XCIDEWindow& window,
                                                                        const std::string& logLine, double pause);
// Runs on main and waits; the work's failure comes back to the calling (batch) thread.
void onMainAndWait(const std::function<void()>& work);
// When Interface Builder shows "No Selection" beside the canvas element after a paste, clears the
// outline selection and opens the document again with the running Xcode. Throws when either
// fails.
void reopenIfNoSelection(const plat::ax::ElementRef& canvas, Marionet::XCIBOutline& outline,
                         Marionet::XCIDEWindow& window, const std::optional<plat::URL>& document);

}  // namespace mirelo
