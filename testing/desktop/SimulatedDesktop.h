#pragma once
// Builds simulated applications on the accessibility stand-in's desktop: the process record with
// its bundle, windows and controls that behave as the platform's do. Fixtures of particular
// applications are made of these pieces.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "accessibility/Desktop.h"
#include "foundation/Bundle.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"

namespace orvtest::desktop {

using plat::ax::NodePtr;

struct AppInfo {
    pid_t pid = 0;
    std::string name;
    std::string bundleIdentifier;
    std::string shortVersion = "1.0";
    std::string bundleVersion = "1";
};

// A running application: its process record (with its bundle and Info.plist) and its element.
struct SimulatedApplication {
    pid_t pid = 0;
    std::shared_ptr<plat::Bundle> bundle;
    plat::RunningApplication running;
    NodePtr element;
};

// The system's python3 when there is one (version-manager shims take a second to start): the
// fixtures' independent writer of files.
std::string python();
// A picture's pixel as a colour to draw with.
plat::Color colour(plat::RGBA8 c);

// Starts the application on the current desktop. Its bundle has no folder: Info.plist holds
// CFBundleIdentifier, CFBundleName, CFBundleShortVersionString and CFBundleVersion.
SimulatedApplication launch(const AppInfo& info);

// A window under the application: AXTitle, AXMain, AXMinimized, AXFullScreen, AXRaise, and a
// close button (AXCloseButton) whose AXPress closes it.
NodePtr window(const SimulatedApplication& app, const std::string& title, const plat::Rect& frame);

NodePtr toolbar(const NodePtr& parent, const plat::Rect& frame);
NodePtr group(const NodePtr& parent, const plat::Rect& frame, const std::string& description = {});
// A scroll area whose AXContents is one content group (returned by content()).
NodePtr scrollArea(const NodePtr& parent, const plat::Rect& frame, const plat::Rect& contentFrame);
NodePtr content(const NodePtr& scrollArea);
// A push button known by its AXDescription; AXPress.
NodePtr button(const NodePtr& parent, const std::string& description, const plat::Rect& frame);
NodePtr staticText(const NodePtr& parent, const std::string& text, const plat::Rect& frame);

// How a text field answers a focus request.
enum class Focus {
    boolean,  // AXFocused reads back as the Boolean written
    integer,  // reads back as the integer 1 or 0
    never,    // stays false whatever is written
};
// A text field: AXIdentifier and AXTitle when given, settable AXValue and AXFocused, AXConfirm.
NodePtr textField(const NodePtr& parent, const std::optional<std::string>& identifier,
                  const std::optional<std::string>& title, const std::string& value, const plat::Rect& frame,
                  Focus focus = Focus::boolean);
// A text area: settable AXValue (AXNumberOfCharacters follows it, in UTF-16 units), AXFocused
// and AXSelectedTextRange (clamped to the text).
NodePtr textArea(const NodePtr& parent, const std::string& text, const plat::Rect& frame);
// The same behaviour given to a node already made (the value and focus of a text field, all of
// a text area's), as an application does when it fills a control again.
NodePtr behaveAsTextField(const NodePtr& field, const std::string& value, Focus focus = Focus::boolean);
NodePtr behaveAsTextArea(const NodePtr& area, const std::string& text);

// The first fixture: an application whose window holds a toolbar (with an "Inspector" button),
// the buttons "OK" and "Cancel", a text field, a text area, a group with a label and a scroll
// area.
struct BasicWindowFixture {
    static constexpr pid_t kPid = 4101;

    SimulatedApplication app;
    NodePtr window, toolbar, inspectorButton, okButton, cancelButton, textField, textArea, group, label,
        scrollArea;

    static BasicWindowFixture make(pid_t pid = kPid);
};

}  // namespace orvtest::desktop
