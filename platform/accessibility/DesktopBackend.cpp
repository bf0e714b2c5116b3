// The backend: the handles' calls answered from the desktop.
#include "accessibility/Desktop.h"

#include <algorithm>
#include <set>

#include "accessibility/Backend.h"
#include "accessibility/DesktopInternal.h"
#include "clock/Clock.h"
#include "windowserver/WindowServer.h"

namespace plat::ax {

// ---------------------------------------------------------------------------------------------
// The backend: every call of a handle, answered from the desktop

namespace {

// Reading, writing or acting on a node goes in three steps: awaitAnswer() waits without the lock,
// then the lock is taken, then Access::enter() counts the call, checks that the node is alive and
// applies injected failures. The system-wide element has no node, so each method answers it first,
// in a branch of its own. Keep the wait outside the lock, or one slow application would block
// every other thread that uses the desktop.
class DesktopBackend final : public Backend {
public:
    // The static cast holds because handle() puts nothing but nodes behind a handle. The result is
    // null for the system-wide element.
    static NodePtr node(const AXUIElement& element) {
        return std::static_pointer_cast<Node>(targetOf(element));
    }
    // This and callBack() open the base class's protected members to the detail functions at the
    // end of the file.
    static ElementRef handle(NodePtr node) { return makeHandle(std::move(node)); }
    static void callBack(const AXObserver& observer, const ElementRef& element,
                         const std::string& notification) {
        notify(observer, element, notification);
    }

    ElementRef application(pid_t pid) override {
        Guard g(lock());
        return handle(Desktop::current()->application(pid));
    }

    pid_t pid(const AXUIElement& e) override {
        Guard g(lock());
        if (e.isSystemWide()) {
            // Counted before it fails, like the other refusals for the system-wide element.
            Access::enterSystemWide(Call::pid, {});
            throw AXException(AXError::illegalArgument);
        }
        // No awaitAnswer() here: the pid of a hung application can still be read, though an ended
        // node or an injected error still makes the call fail.
        return Access::pid(Access::enter(node(e), Call::pid, {}));
    }

    plat::Value attribute(const AXUIElement& e, const std::string& name) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            auto desktop = Access::enterSystemWide(Call::copyAttribute, name);
            if (name == "AXRole") return plat::Value("AXSystemWide");
            auto apps = Access::applications(*desktop);
            // The frontmost application counts as the focused one; with none running the attribute
            // reads as nothing.
            if (name == "AXFocusedApplication" && !apps.empty()) return plat::Value(handle(apps.front()));
            return {};
        }
        // The pointer held here keeps the node's memory valid through the wait, even if the node
        // is removed meanwhile.
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::copyAttribute, name);
        Guard g(lock());
        // enter() comes after the wait, so a node that ended while the caller slept gives
        // invalidUIElement and not a stale value. Links leave as new handles on each read.
        return detail::toHandles(Access::readAttribute(Access::enter(n, Call::copyAttribute, name), name));
    }

    std::vector<std::string> attributeNames(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::attributeNames, {});
            return {"AXRole", "AXFocusedApplication"};
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::attributeNames, {});
        Guard g(lock());
        return Access::attributeNames(Access::enter(n, Call::attributeNames, {}));
    }

    bool isAttributeSettable(const AXUIElement& e, const std::string& name) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::isAttributeSettable, name);
            return false;
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::isAttributeSettable, name);
        Guard g(lock());
        return Access::isSettable(Access::enter(n, Call::isAttributeSettable, name), name);
    }

    void setAttribute(const AXUIElement& e, const std::string& name, const plat::Value& value) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::setAttribute, name);
            throw AXException(AXError::attributeUnsupported);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::setAttribute, name);
        // Copied out so that it can run after the lock is released; the hook may then take its
        // time or wait on another thread that needs the desktop.
        Node::SetHook hook;
        {
            Guard g(lock());
            hook = Access::store(Access::enter(n, Call::setAttribute, name), name, value);
        }
        // Handles in the value reach the hook as nodes, the same form that get() gives. A plain
        // attribute has no hook and was already stored above.
        if (hook) hook(*n, detail::toNodes(detail::toStored(value)));
    }

    std::vector<std::string> actionNames(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::actionNames, {});
            return {};
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::actionNames, {});
        Guard g(lock());
        return Access::actionNames(Access::enter(n, Call::actionNames, {}));
    }

    void performAction(const AXUIElement& e, const std::string& action) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::performAction, action);
            throw AXException(AXError::actionUnsupported);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::performAction, action);
        // As with hooks, the effect runs once the lock is released, and n keeps the node in memory
        // while it does.
        Node::Action effect;
        {
            Guard g(lock());
            if (!Access::action(Access::enter(n, Call::performAction, action), action, effect))
                throw AXException(AXError::actionUnsupported);
        }
        // An action added without an effect still succeeds; only an unknown one is unsupported.
        if (effect) effect(*n);
    }

    std::int64_t windowId(const AXUIElement& e) override {
        if (e.isSystemWide()) {
            Guard g(lock());
            Access::enterSystemWide(Call::windowId, {});
            throw AXException(AXError::illegalArgument);
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::windowId, {});
        Guard g(lock());
        auto number = Access::windowNumberOf(Access::enter(n, Call::windowId, {}));
        // A live node for which no window number is found gives failure, which keeps it apart from
        // invalidUIElement for an ended one.
        if (!number) throw AXException(AXError::failure);
        return *number;
    }

    ElementRef elementAtPosition(const AXUIElement& e, double x, double y) override {
        const plat::Point p{x, y};
        NodePtr hit;
        if (e.isSystemWide()) {
            // All three window server queries come before the lock is taken, because the server
            // reads the desktop's frames itself. Asking while holding the lock could deadlock with
            // a thread that takes the two in the other order.
            const std::vector<std::int64_t> order = onScreenWindowsFrontToBack();
            std::set<std::int64_t> known;
            const auto server = plat::ws::Server::current();
            for (auto number : server->windowNumbers()) known.insert(number);
            std::map<std::int64_t, plat::Rect> own;
            for (const auto& [number, bounds] : server->ownWindowsTakingMouse()) own.emplace(number, bounds);
            {
                Guard g(lock());
                auto desktop = Access::enterSystemWide(Call::elementAtPosition, {});
                hit = Access::hitTestSystemWide(*desktop, order, known, own, p);
            }
            // The application under the point answers the question, in its own time.
            if (hit) awaitAnswer(e, hit, std::nullopt, {});
            // Nothing at the point is a null handle, not an error.
            return hit ? handle(hit) : nullptr;
        }
        const NodePtr n = node(e);
        awaitAnswer(e, n, Call::elementAtPosition, {});
        Guard g(lock());
        Node& app = Access::enter(n, Call::elementAtPosition, {});
        // Only an application's handle can be asked for a position. The check follows enter(), so
        // a refused call is counted and an ended node reports invalidUIElement first.
        if (app.role() != "AXApplication") throw AXException(AXError::illegalArgument);
        hit = Access::hitTest(app, p);
        return hit ? handle(hit) : nullptr;
    }

    void setMessagingTimeout(const AXUIElement& e, float seconds) override {
        Guard g(lock());
        if (e.isSystemWide()) {
            // The system-wide value is kept on the desktop, where timeoutOf() looks for it when a
            // handle has none of its own.
            Access::setSystemWideTimeout(*Access::enterSystemWide(Call::setMessagingTimeout, {}), seconds);
        } else {
            // Only counts the call and lets it fail: the handle keeps the time-out itself and
            // timeoutOf() reads it from there.
            Access::enter(node(e), Call::setMessagingTimeout, {});
        }
    }

    std::string describe(const AXUIElement& e) override {
        Guard g(lock());
        const NodePtr n = node(e);
        // Neither counted nor checked for life, so an ended node can still be described, for
        // instance in a log.
        return n ? n->description() : std::string("(no element)");
    }

    void addObserver(const std::shared_ptr<AXObserver>& observer) override {
        Guard g(lock());
        auto desktop = Desktop::current();
        // The observed process must be running on the current desktop.
        if (!desktop->application(observer->pid())) throw AXException(AXError::illegalArgument);
        Access::addObserver(*desktop, observer);
    }

    void addNotification(AXObserver& observer, const ElementRef& element,
                         const std::string& notification) override {
        Guard g(lock());
        const NodePtr n = node(*element);
        // Checked directly and not through enter(), as registrations aren't among the counted
        // calls and can't be made to fail by injection.
        if (!n || !Access::alive(*n)) throw AXException(AXError::invalidUIElement);
        auto app = Access::applicationOf(*n);
        auto desktop = Access::desktopOf(*n);
        // An observer may only watch elements of its own process. A detached node has no
        // application and is refused as well.
        if (!app || !desktop || app->pid() != observer.pid()) throw AXException(AXError::illegalArgument);
        Access::addRegistration(*desktop, observer, n, notification);
    }

    void removeNotification(AXObserver& observer, const ElementRef& element,
                            const std::string& notification) override {
        Guard g(lock());
        // A null or system-wide element is passed on as a null node.
        Access::removeRegistration(observer, element && !element->isSystemWide() ? node(*element) : nullptr,
                                   notification);
    }

    bool isProcessTrusted(bool prompt) override {
        Guard g(lock());
        auto desktop = Desktop::current();
        // A prompt is only recorded, for trustPromptRequests(); it doesn't change the answer,
        // which a test sets with setProcessTrusted().
        if (prompt) Access::promptForTrust(*desktop);
        return desktop->processTrusted();
    }

private:
    // The window server's on-screen windows, front to back: which window is in front at a point
    // is the window server's to say. Asked without the desktop's lock, as the server reads the
    // frames of the desktop's windows.
    static std::vector<std::int64_t> onScreenWindowsFrontToBack() {
        std::vector<std::int64_t> numbers;
        for (const auto& entry : plat::ws::windowListCopyWindowInfo(plat::ws::ListOption::OnScreenOnly, 0)) {
            // Entries without an integer window number are skipped.
            if (const std::int64_t* n = entry[plat::ws::kWindowNumber].integer()) numbers.push_back(*n);
        }
        return numbers;
    }

    // The time-out of a call on the handle, as the platform picks it.
    static double timeoutOf(const AXUIElement& e, const std::shared_ptr<Desktop>& desktop) {
        // The handle's own time-out comes first, then the system-wide one, then the default; zero
        // or less counts as not set. A handle at 0 with a system-wide value of 2 gives 2 seconds.
        if (e.messagingTimeout() > 0) return e.messagingTimeout();
        Guard g(lock());
        auto systemWide = desktop ? Access::systemWideTimeout(*desktop) : std::nullopt;
        return systemWide && *systemWide > 0 ? *systemWide : kDefaultMessagingTimeout;
    }

    // Waits, on the current clock and without the desktop's lock, as long as the node's
    // application takes to answer. When it takes longer than the time-out the call ends there
    // with cannotComplete (counted against the node when it is a call of its own).
    static void awaitAnswer(const AXUIElement& e, const NodePtr& n, std::optional<Call> call,
                            std::string_view name) {
        double response = 0;
        std::shared_ptr<Desktop> desktop;
        {
            Guard g(lock());
            if (!n) return;
            // Response time and desktop are read together under the lock, which is released before
            // any sleep. A change made during the wait doesn't alter its length.
            response = Access::responseTime(*n);
            desktop = Access::desktopOf(*n);
        }
        // The usual case: no response time is set, so the call neither sleeps nor touches the
        // action's budget. Written as a negation so that NaN ends here too.
        if (!(response > 0)) return;
        const double timeout = timeoutOf(e, desktop);
        double limit = timeout;
        // An action that bounds its waits is charged this one, up to what it has left: an answer
        // that comes just as that runs out still counts.
        auto& action = threadAction();
        const bool bounded = action.open && action.waitLeft;
        // An overspent budget counts as zero, never as a negative wait.
        if (bounded) limit = std::min(limit, std::max(0.0, *action.waitLeft));
        // An answer exactly at the time-out is too late, but one exactly at the end of the budget
        // counts. With a time-out of 6 and 1 second left, a response of 1 is answered and leaves
        // 0; with 0.4 left it sleeps 0.4 and fails. An infinite response never passes the first
        // test, so a hung application costs the whole limit.
        if (response < timeout && (!bounded || response <= limit)) {
            plat::clock().sleep(response);
            if (action.open && action.waitLeft) *action.waitLeft -= response;
            return;
        }
        // With the budget already used up the limit is 0, and the call fails at once without
        // sleeping.
        if (limit > 0) plat::clock().sleep(limit);
        if (action.open && action.waitLeft) *action.waitLeft -= limit;
        // enter() is never reached on this path, so the call is counted here; an answered call is
        // counted there instead, which makes it once either way. The system-wide hit test passes
        // no call, because enterSystemWide() has already counted it.
        if (call) {
            Guard g(lock());
            Access::count(*n, *call, name);
        }
        throw AXException(AXError::cannotComplete);
    }
};

}  // namespace

std::shared_ptr<Backend> makeBackend() { return std::make_shared<DesktopBackend>(); }

// The desktop's other code makes handles, finds nodes and notifies observers through these
// functions, since the backend class is local to this file.
ElementRef detail::makeHandle(std::shared_ptr<Node> node) { return DesktopBackend::handle(std::move(node)); }

NodePtr detail::nodeOf(const AXUIElement& element) { return DesktopBackend::node(element); }

void detail::notifyObserver(const AXObserver& observer, const ElementRef& element,
                            const std::string& notification) {
    DesktopBackend::callBack(observer, element, notification);
}

// Takes a null element as well, unlike the overload in detail, which needs an existing handle.
NodePtr nodeOf(const ElementRef& element) { return element ? detail::nodeOf(*element) : nullptr; }

}  // namespace plat::ax
