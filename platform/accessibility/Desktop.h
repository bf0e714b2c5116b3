#pragma once
// The simulated desktop behind the accessibility interface: applications as trees of nodes with
// typed attributes and scripted actions, which tests build, change, break and observe.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/AX.h"

namespace plat::ax {

// The kinds of call the desktop counts and can make fail.
enum class Call {
    copyAttribute,
    setAttribute,
    isAttributeSettable,
    attributeNames,
    actionNames,
    performAction,
    pid,
    windowId,
    elementAtPosition,
    setMessagingTimeout,
};

class Desktop;
class Node;
using NodePtr = std::shared_ptr<Node>;
namespace detail {
struct Access;
}

// Calls counted by kind and name (the attribute or action; empty for the others).
class CallCounter {
public:
    void count(Call call, std::string_view name);
    std::size_t total() const { return total_; }
    // All calls of a kind when name is empty.
    std::size_t of(Call call, std::string_view name = {}) const;
    void reset();

private:
    struct Less {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.first != b.first ? a.first < b.first
                                      : std::string_view(a.second) < std::string_view(b.second);
        }
    };
    std::map<std::pair<Call, std::string>, std::size_t, Less> counts_;
    std::size_t total_ = 0;
};

// One element of a simulated application. Attributes set here override the computed ones
// (AXChildren, AXChildrenInNavigationOrder, AXParent, AXWindows of an application, AXWindow,
// AXTopLevelUIElement); setting one to nothing makes it absent. Node-valued attributes keep their
// targets weakly and are read as fresh handles.
class Node final : public plat::Object {
public:
    using Action = std::function<void(Node&)>;
    using SetHook = std::function<void(Node&, const plat::Value&)>;

    // A detached node with the given role and attributes.
    static NodePtr make(std::string role, plat::Dictionary attributes = {});

    std::string className() const override { return "AXNode"; }
    std::string description() const override;

    // Structure. Adding a window under an application gives it a window number and posts
    // AXWindowCreated; removing a node posts AXUIElementDestroyed and ends its subtree: handles
    // on it answer invalidUIElement from then on.
    NodePtr addChild(std::string role, plat::Dictionary attributes = {});
    NodePtr addChild(NodePtr child);
    NodePtr insertChild(std::size_t index, NodePtr child);
    void removeFromParent();
    // Runs once when the node closes: it or a node above it is removed, or its application quits.
    // A rebuilt node hands the effect to its copy. Runs on the caller's thread, after the node
    // has ended.
    NodePtr onClose(std::function<void()> effect);
    // Replaces this subtree by a copy in the same place, as an application does when it rebuilds
    // part of its interface; the old nodes end. Returns the new root.
    NodePtr rebuild();
    std::vector<NodePtr> children() const;
    NodePtr parent() const;
    // First descendant (depth first, this node excluded) with the role and, when given, the
    // attribute value.
    NodePtr find(std::string_view role, const std::string& attribute = {},
                 const plat::Value& equals = {}) const;
    bool isAlive() const;
    std::string role() const;
    // The pid of the application the node belongs to; 0 when detached.
    pid_t pid() const;

    // Attributes.
    // A new attribute starts not settable; an existing one keeps its flag unless one is given.
    NodePtr set(const std::string& name, const plat::Value& value);
    NodePtr set(const std::string& name, const plat::Value& value, bool settable);
    NodePtr setSettable(const std::string& name, bool settable = true);
    // Drops the stored value: a computed attribute comes back, any other becomes absent.
    void remove(const std::string& name);
    plat::Value get(const std::string& name) const;
    // AXFrame, AXPosition and AXSize at once (screen points, origin top left). A window that
    // moves carries its elements along, as on the platform: every node below it with a frame
    // moves by the same distance (a resize leaves them where they are).
    NodePtr setFrame(const plat::Rect& frame);
    std::optional<plat::Rect> frame() const;
    void setNavigationOrder(const std::vector<NodePtr>& order);
    std::optional<std::int64_t> windowNumber() const;
    void setWindowNumber(std::int64_t number);
    // Replaces the plain store of a settable attribute: the hook decides what is kept.
    NodePtr onSet(const std::string& name, SetHook hook);

    // Actions, listed in the order added; the effect runs on the caller's thread.
    NodePtr addAction(const std::string& name, Action effect = {});
    void removeAction(const std::string& name);

    // The next `times` calls of the kind (and name, when not empty) fail with the error, then
    // the node answers again. Negative times: every call.
    NodePtr inject(Call call, const std::string& name, AXError error, int times = 1);
    void clearInjections();

    std::size_t calls(Call call, std::string_view name = {}) const;
    std::size_t totalCalls() const;

    // How long the application takes to answer a call on this node or below it; the longest
    // time set on the node and its ancestors counts. A call waits that long on the current clock
    // and is then answered; when the handle's messaging time-out (else the system-wide one, else
    // the platform's default) is shorter, it waits the time-out and ends with cannotComplete, as
    // a call to a busy application does. Infinity: the application hangs.
    NodePtr setResponseTime(double seconds);
    NodePtr hang() { return setResponseTime(std::numeric_limits<double>::infinity()); }
    double responseTime() const;

    // Sends a notification to the observers of this node's process.
    void post(const std::string& notification);
    // A new handle on this node.
    ElementRef handle();

    struct Private;
    Node(const Private&, std::string role);

private:
    friend class Desktop;
    friend struct detail::Access;
    struct Attribute {
        plat::Value value;
        bool settable = false;
    };
    struct Injection {
        Call call;
        std::string name;
        AXError error;
        int remaining;
    };

    // All below is guarded by the accessibility lock.
    std::map<std::string, Attribute> attributes_;
    std::vector<std::pair<std::string, Action>> actions_;
    std::map<std::string, SetHook> hooks_;
    std::vector<NodePtr> children_;
    std::optional<std::vector<std::weak_ptr<Node>>> navigationOrder_;
    std::weak_ptr<Node> parent_;
    std::weak_ptr<Desktop> desktop_;
    std::optional<std::int64_t> windowNumber_;
    pid_t pid_ = 0;  // application nodes only
    bool alive_ = true;
    std::vector<Injection> injections_;
    CallCounter calls_;
    double responseTime_ = 0;
    std::vector<std::function<void()>> closeEffects_;
};

// The set of running applications, their observers and the process's trust. One desktop is
// current at a time; a Scope installs a fresh one for a test.
class Desktop final : public std::enable_shared_from_this<Desktop> {
public:
    static std::shared_ptr<Desktop> current();

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Desktop& operator*() const { return *desktop_; }
        Desktop* operator->() const { return desktop_.get(); }

    private:
        std::shared_ptr<Desktop> desktop_;
        std::shared_ptr<Desktop> previous_;
    };

    // A running application: an AXApplication node with AXTitle.
    NodePtr addApplication(pid_t pid, std::string title = {});
    NodePtr application(pid_t pid) const;
    // Front to back.
    std::vector<NodePtr> applications() const;
    void bringToFront(pid_t pid);
    // The application quits: its nodes end and its observers fall silent.
    void terminate(pid_t pid);

    void setProcessTrusted(bool trusted);
    bool processTrusted() const;
    std::size_t trustPromptRequests() const;

    std::size_t calls() const;
    std::size_t calls(Call call, std::string_view name = {}) const;
    void resetCalls();
    // The last time-out set on the system-wide element.
    std::optional<float> systemWideMessagingTimeout() const;

    void post(const NodePtr& node, const std::string& notification);

    struct Private;
    explicit Desktop(const Private&);

private:
    friend class Node;
    friend struct detail::Access;
    std::int64_t nextWindowNumber();

    // Guarded by the accessibility lock.
    struct Registration {
        std::weak_ptr<Node> node;
        std::string notification;
    };
    struct ObserverRecord {
        const AXObserver* key = nullptr;
        std::weak_ptr<AXObserver> observer;
        std::vector<Registration> registrations;
    };
    std::vector<NodePtr> applications_;
    std::vector<ObserverRecord> observers_;
    bool trusted_ = false;
    std::size_t prompts_ = 0;
    CallCounter calls_;
    std::optional<float> systemWideTimeout_;
    std::int64_t nextWindowNumber_ = 1000;
    // This process as the system-wide hit test answers for its own windows; not listed among the
    // applications.
    NodePtr ownApplication_;
};

// The node behind a handle of the simulated desktop; null for the system-wide element.
NodePtr nodeOf(const ElementRef& element);

}  // namespace plat::ax
