/*
 * Builds an application as a tree of accessibility nodes and gives its controls handlers that
 * answer what a client writes or presses. launch() comes first because window() hangs its node
 * under the application's element, and the other builders then add to a parent already made.
 * Frames are screen coordinates throughout, not offsets from the parent. The nodes' attributes
 * hold all the state: handlers read and write them on the node they are given, and none of them
 * owns a node.
 */
#include "testing/desktop/SimulatedDesktop.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/Text.h"

namespace orvtest::desktop {

std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Dividing by 255.0 rather than 255 keeps the fractions: 255 becomes exactly 1 and 236 about
// 0.925, where integer division would give 0.
plat::Color colour(plat::RGBA8 c) {
    return plat::Color::rgb(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

using plat::Value;
using plat::ax::Desktop;
using plat::ax::Node;

SimulatedApplication launch(const AppInfo& info) {
    SimulatedApplication app;
    app.pid = info.pid;
    const std::string path = "/Applications/" + info.name + ".app";
    app.bundle = plat::Bundle::withInfo({{"CFBundleIdentifier", info.bundleIdentifier},
                                         {"CFBundleName", info.name},
                                         {"CFBundleShortVersionString", info.shortVersion},
                                         {"CFBundleVersion", info.bundleVersion}},
                                        path);
    app.running.processIdentifier = info.pid;
    app.running.bundleIdentifier = info.bundleIdentifier;
    app.running.bundleURL = path;
    app.running.localizedName = info.name;
    app.running.bundle = app.bundle;
    // Needs a current desktop. The element returned here is the root that window() searches and
    // extends.
    app.element = Desktop::current()->addApplication(info.pid, info.name);
    app.element->set("AXHidden", false)->set("AXFrontmost", false);
    return app;
}

NodePtr window(const SimulatedApplication& app, const std::string& title, const plat::Rect& frame) {
    // Looked up before the new node is attached, otherwise the search would find the window
    // itself. The first window of an application is therefore main and later ones are not.
    const bool first = app.element->find("AXWindow") == nullptr;
    auto w = Node::make("AXWindow", {{"AXTitle", title},
                                     {"AXSubrole", "AXStandardWindow"},
                                     {"AXMain", first},
                                     {"AXMinimized", false},
                                     {"AXFullScreen", false}});
    w->setFrame(frame)->addAction("AXRaise");
    auto close = w->addChild("AXButton", {{"AXSubrole", "AXCloseButton"}, {"AXDescription", "close button"}});
    // Offset by hand from the window's corner, since frames are absolute: a window at (200, 100)
    // gets its button at (208, 104).
    close->setFrame({frame.origin.x + 8, frame.origin.y + 4, 14, 14});
    // The window owns the button and the button owns this handler, so a strong pointer here would
    // be a cycle that keeps a closed window alive.
    std::weak_ptr<Node> weak = w;
    close->addAction("AXPress", [weak](Node&) {
        if (auto target = weak.lock()) target->removeFromParent();
    });
    w->set("AXCloseButton", close);
    app.element->addChild(w);
    return w;
}

NodePtr toolbar(const NodePtr& parent, const plat::Rect& frame) {
    return parent->addChild("AXToolbar")->setFrame(frame);
}

NodePtr group(const NodePtr& parent, const plat::Rect& frame, const std::string& description) {
    auto g = parent->addChild("AXGroup")->setFrame(frame);
    // Without a description the attribute stays absent rather than being present and empty.
    if (!description.empty()) g->set("AXDescription", description);
    return g;
}

NodePtr scrollArea(const NodePtr& parent, const plat::Rect& frame, const plat::Rect& contentFrame) {
    auto area = parent->addChild("AXScrollArea")->setFrame(frame);
    auto inside = area->addChild("AXGroup")->setFrame(contentFrame);
    // The array refers to the same node that is the area's child, so both ways of reaching the
    // content agree. Its frame may be larger than the area's.
    area->set("AXContents", plat::Array{Value(inside)});
    return area;
}

NodePtr content(const NodePtr& scrollArea) {
    // Held in a local because the array pointer below points into it. A missing attribute, a value
    // that is not an array and an empty array all give null.
    const Value contents = scrollArea->get("AXContents");
    const plat::Array* list = contents.array();
    return list && !list->empty() ? list->front().objectAs<Node>() : nullptr;
}

NodePtr button(const NodePtr& parent, const std::string& description, const plat::Rect& frame) {
    return parent->addChild("AXButton", {{"AXDescription", description}, {"AXEnabled", true}})
        ->setFrame(frame)
        ->addAction("AXPress");
}

NodePtr staticText(const NodePtr& parent, const std::string& text, const plat::Rect& frame) {
    return parent->addChild("AXStaticText", {{"AXValue", text}})->setFrame(frame);
}

NodePtr textField(const NodePtr& parent, const std::optional<std::string>& identifier,
                  const std::optional<std::string>& title, const std::string& value, const plat::Rect& frame,
                  Focus focus) {
    auto field = parent->addChild("AXTextField", {{"AXEnabled", true}});
    // An absent identifier or title leaves its attribute out, while an empty string would still be
    // set.
    if (identifier) field->set("AXIdentifier", *identifier);
    if (title) field->set("AXTitle", *title);
    field->setFrame(frame);
    return behaveAsTextField(field, value, focus);
}

NodePtr behaveAsTextField(const NodePtr& field, const std::string& value, Focus focus) {
    field->set("AXValue", value, true)->set("AXFocused", false)->addAction("AXConfirm");
    // With a handler in place a written value is stored only if the handler stores it, which is
    // how Focus::never keeps AXFocused false. A request counts as on for true or the integer 1;
    // anything else counts as off.
    field->onSet("AXFocused", [focus](Node& n, const Value& v) {
        const bool on = v == Value(true) || v == Value(1);
        switch (focus) {
            case Focus::boolean:
                n.set("AXFocused", on);
                break;
            case Focus::integer:
                n.set("AXFocused", on ? 1 : 0);
                break;
            case Focus::never:
                break;
        }
    });
    return field;
}

NodePtr textArea(const NodePtr& parent, const std::string& text, const plat::Rect& frame) {
    return behaveAsTextArea(parent->addChild("AXTextArea")->setFrame(frame), text);
}

NodePtr behaveAsTextArea(const NodePtr& area, const std::string& text) {
    area->set("AXValue", text, true)->set("AXFocused", false, true);
    // Counted in UTF-16 units, so a character outside the basic plane, such as most emoji, adds 2.
    // The selection handler below takes this count as its limit.
    area->set("AXNumberOfCharacters", std::int64_t(plat::text::utf16Length(text)));
    area->set("AXSelectedTextRange", plat::ax::value(plat::ax::Range{0, 0}));
    area->onSet("AXValue", [](Node& n, const Value& v) {
        // A value that is not a string empties the text, and the count goes to 0 with it.
        const std::string s = v.string() ? *v.string() : std::string();
        n.set("AXValue", s);
        n.set("AXNumberOfCharacters", std::int64_t(plat::text::utf16Length(s)));
    });
    area->onSet("AXSelectedTextRange", [](Node& n, const Value& v) {
        auto range = plat::ax::rangeValue(v);
        const auto count = n.get("AXNumberOfCharacters").integerValue();
        // A value that holds no range leaves the selection as it was.
        if (!range || !count) return;
        // The location is clamped first, so that the room left for the length is never negative.
        // In "Hello, world", 12 units long, {10, 5} becomes {10, 2} and {20, 3} becomes {12, 0}.
        const std::int64_t location = std::clamp<std::int64_t>(range->location, 0, *count);
        const std::int64_t length = std::clamp<std::int64_t>(range->length, 0, *count - location);
        n.set("AXSelectedTextRange", plat::ax::value(plat::ax::Range{location, length}));
    });
    return area;
}

BasicWindowFixture BasicWindowFixture::make(pid_t pid) {
    BasicWindowFixture f;
    f.app = launch({pid, "Tool", "io.orvelt.test.tool", "3.1", "310"});
    // The desktop:: prefix is needed from here on: the fixture's members window, toolbar and so on
    // hide the free functions of the same names.
    f.window = desktop::window(f.app, "Untitled", {200, 100, 800, 600});
    f.toolbar = desktop::toolbar(f.window, {200, 122, 800, 40});
    f.inspectorButton = desktop::button(f.toolbar, "Hide or show the Inspector", {960, 130, 24, 24});
    f.okButton = desktop::button(f.window, "OK", {880, 650, 80, 24});
    f.cancelButton = desktop::button(f.window, "Cancel", {790, 650, 80, 24});
    f.textField = desktop::textField(f.window, "name-field", "Name", "", {220, 180, 300, 22});
    f.textArea = desktop::textArea(f.window, "Hello, world", {220, 220, 300, 100});
    f.group = desktop::group(f.window, {540, 180, 240, 140}, "Details");
    f.label = desktop::staticText(f.group, "Details", {550, 190, 100, 17});
    // The content is 900 high in a view of 280, so 620 points of it lie out of sight.
    f.scrollArea = desktop::scrollArea(f.window, {220, 340, 560, 280}, {220, 340, 560, 900});
    return f;
}

}  // namespace orvtest::desktop
