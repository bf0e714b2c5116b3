#pragma once
// Shared between the handle side and the desktop side of the stand-in; not installed.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/Desktop.h"

namespace plat::ax::detail {

// One lock for every node, desktop and observer: calls are short, and actions and set hooks run
// outside it.
std::recursive_mutex& lock();

// How node-valued attributes are stored: weakly, so that trees may point at each other freely.
class NodeLink final : public plat::Object {
public:
    explicit NodeLink(std::weak_ptr<Node> n) : node(std::move(n)) {}
    std::string className() const override { return "AXNodeLink"; }
    std::weak_ptr<Node> node;
};

// Handles and nodes in a value become links (for storing).
plat::Value toStored(const plat::Value& v);
// Links become fresh handles (for the interface).
plat::Value toHandles(const plat::Value& v);
// Links become nodes (for tests reading the desktop).
plat::Value toNodes(const plat::Value& v);

ElementRef makeHandle(std::shared_ptr<Node> node);
NodePtr nodeOf(const AXUIElement& element);
void notifyObserver(const AXObserver& observer, const ElementRef& element, const std::string& notification);

// The private side of nodes, desktops and observers. Every function expects the lock held.
struct Access {
    // Counts the call, then fails as the element would: gone, or an injected error.
    static Node& enter(const NodePtr& node, Call call, std::string_view name);
    static void count(const Node& node, Call call, std::string_view name);
    // How long the element's process takes to answer a call on the node: the longest response
    // time set on the node or above it; 0 when the node has gone.
    static double responseTime(const Node& node);
    static std::shared_ptr<Desktop> desktopOf(const Node& node);
    // The system-wide element's calls are counted on the current desktop.
    static std::shared_ptr<Desktop> enterSystemWide(Call call, std::string_view name);

    // The attribute as the element reports it, in stored form; nothing when absent.
    static plat::Value readAttribute(const Node& node, const std::string& name);
    static std::vector<std::string> attributeNames(const Node& node);
    static bool isSettable(const Node& node, const std::string& name);
    // Stores the value, or hands back the hook that decides instead.
    static Node::SetHook store(Node& node, const std::string& name, const plat::Value& value);
    static std::vector<std::string> actionNames(const Node& node);
    // Null effect and false when the node has no such action.
    static bool action(const Node& node, const std::string& name, Node::Action& effect);

    static pid_t pid(const Node& node);
    // The application node above (or at) the node, or null.
    static NodePtr applicationOf(const Node& node);
    // The window number of the nearest node at or above that has one.
    static std::optional<std::int64_t> windowNumberOf(const Node& node);
    static bool alive(const Node& node);
    // Marks the node gone and hands over its close effects.
    static void end(Node& node, std::vector<std::function<void()>>& effects);
    // Deepest node containing the point below the application's windows.
    static NodePtr hitTest(const Node& application, plat::Point p);
    // The system-wide hit test: the windows the window server shows (front to back) first, in
    // its order, then the windows it does not know at all. Among the shown ones, this
    // application's own windows that take the mouse (`own`, by number, window-list bounds)
    // answer with their window element.
    static NodePtr hitTestSystemWide(Desktop& desktop, const std::vector<std::int64_t>& frontToBack,
                                     const std::set<std::int64_t>& known,
                                     const std::map<std::int64_t, plat::Rect>& own, plat::Point p);
    // The element of one of this application's own windows, made on first use and kept at the
    // given frame.
    static NodePtr ownWindow(Desktop& desktop, std::int64_t number, const plat::Rect& frame);
    static std::vector<NodePtr> applications(const Desktop& desktop);
    static void setSystemWideTimeout(Desktop& desktop, float seconds);

    static std::optional<float> systemWideTimeout(const Desktop& desktop);

    static void addObserver(Desktop& desktop, const std::shared_ptr<AXObserver>& observer);
    static void addRegistration(Desktop& desktop, const AXObserver& observer, const NodePtr& node,
                                const std::string& notification);
    // Looks in every desktop the observer could be on: the node's, else the current one.
    static void removeRegistration(const AXObserver& observer, const NodePtr& node,
                                   const std::string& notification);
    static void deliver(Desktop& desktop, const NodePtr& node, const std::string& notification);
    static void promptForTrust(Desktop& desktop);
    // A copy of the subtree, every node recorded against its original.
    static NodePtr clone(const Node& from, std::map<const Node*, NodePtr>& copies);
};

}  // namespace plat::ax::detail
