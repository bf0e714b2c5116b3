// The desktop: its applications, the current one, the process's trust; the lock; calls entered and
// counted.
#include "accessibility/Desktop.h"

#include <algorithm>
#include <stdexcept>

#include "accessibility/DesktopInternal.h"

namespace plat::ax {

namespace detail {

// Recursive because guarded methods call one another: terminate() takes the lock and then calls
// application(), which takes it again. A plain mutex would deadlock there.
std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

// ---------------------------------------------------------------------------------------------

Node& Access::enter(const NodePtr& node, Call call, std::string_view name) {
    // Counting comes before the checks, so a call on an ended node, or one that an injection makes
    // fail, is still counted as long as the desktop exists.
    std::shared_ptr<Desktop> desktop = node ? node->desktop_.lock() : nullptr;
    if (desktop) {
        desktop->calls_.count(call, name);
        node->calls_.count(call, name);
    }
    if (!node || !desktop || !node->alive_) throw AXException(AXError::invalidUIElement);
    auto& list = node->injections_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // The first matching injection in list order wins; an empty name matches every name of
        // that kind of call.
        if (it->call != call || (!it->name.empty() && it->name != name)) continue;
        // Copied first, because the erase below invalidates the iterator. With two times left, the
        // first call leaves 1, the second reaches 0 and drops the entry, and the third gets past
        // it. A negative count is never decremented, so it stays.
        AXError error = it->error;
        if (it->remaining > 0 && --it->remaining == 0) list.erase(it);
        throw AXException(error);
    }
    return *node;
}

// For calls that end in a time-out and so never reach enter(). It doesn't check that the node is
// alive, as the node may have ended during the wait.
void Access::count(const Node& node, Call call, std::string_view name) {
    if (auto desktop = node.desktop_.lock()) {
        desktop->calls_.count(call, name);
        const_cast<Node&>(node).calls_.count(call, name);
    }
}

double Access::responseTime(const Node& node) {
    // An ended node costs no wait, so the caller goes straight on to enter(), which reports
    // invalidUIElement.
    if (!node.alive_) return 0;
    double longest = 0;
    // A button set to 0.5 s inside an application set to 2 s answers after 2 s: the longest time
    // counts, not the sum.
    for (NodePtr n = self(node); n; n = n->parent_.lock()) longest = std::max(longest, n->responseTime_);
    return longest;
}

std::shared_ptr<Desktop> Access::desktopOf(const Node& node) { return node.desktop_.lock(); }

std::optional<float> Access::systemWideTimeout(const Desktop& desktop) { return desktop.systemWideTimeout_; }

std::shared_ptr<Desktop> Access::enterSystemWide(Call call, std::string_view name) {
    // The system-wide element has no node to lead to a desktop, so its calls count on whichever
    // desktop is current.
    auto desktop = Desktop::current();
    desktop->calls_.count(call, name);
    return desktop;
}

std::vector<NodePtr> Access::applications(const Desktop& desktop) { return desktop.applications_; }

void Access::setSystemWideTimeout(Desktop& desktop, float seconds) { desktop.systemWideTimeout_ = seconds; }

void Access::promptForTrust(Desktop& desktop) { ++desktop.prompts_; }

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Counters

void CallCounter::count(Call call, std::string_view name) {
    ++total_;
    // The transparent comparison lets a string_view key be looked up; a string is built only when
    // a new entry goes in.
    auto it = counts_.find(std::pair<Call, std::string_view>{call, name});
    if (it != counts_.end()) {
        ++it->second;
    } else {
        counts_.emplace(std::pair<Call, std::string>{call, std::string(name)}, 1);
    }
}

std::size_t CallCounter::of(Call call, std::string_view name) const {
    if (!name.empty()) {
        auto it = counts_.find(std::pair<Call, std::string_view>{call, name});
        return it == counts_.end() ? 0 : it->second;
    }
    // After two reads of AXTitle and one of AXRole, copyAttribute without a name gives 3, and with
    // AXTitle it gives 2.
    std::size_t sum = 0;
    for (const auto& [key, n] : counts_) {
        if (key.first == call) sum += n;
    }
    return sum;
}

void CallCounter::reset() {
    counts_.clear();
    total_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Desktop

struct Desktop::Private {};

// The constructor is public for make_shared, but it needs a Private, which is defined in this
// file; desktops therefore come from current() or a Scope.
Desktop::Desktop(const Private&) {}

namespace {

std::shared_ptr<Desktop>& currentSlot() {
    static std::shared_ptr<Desktop> slot;
    return slot;
}

}  // namespace

std::shared_ptr<Desktop> Desktop::current() {
    Guard g(lock());
    auto& slot = currentSlot();
    // Made on first use, and again if a Scope has put back an empty slot.
    if (!slot) slot = std::make_shared<Desktop>(Private{});
    return slot;
}

Desktop::Scope::Scope() {
    Guard g(lock());
    // Read from the slot and not through current(), so opening a Scope doesn't create a default
    // desktop; previous_ may be null.
    previous_ = currentSlot();
    desktop_ = std::make_shared<Desktop>(Private{});
    currentSlot() = desktop_;
}

Desktop::Scope::~Scope() {
    Guard g(lock());
    // Loops over the copy that applications() returns, since terminate() erases from the list
    // itself. The slot is put back only afterwards, so code that runs while an application ends
    // still finds this desktop current. Scopes must close in the reverse order of opening.
    for (const auto& app : desktop_->applications()) desktop_->terminate(app->pid());
    currentSlot() = previous_;
}

NodePtr Desktop::addApplication(pid_t pid, std::string title) {
    Guard g(lock());
    // Pid 0 is refused because it is what a detached node reports.
    if (pid <= 0 || application(pid)) throw std::invalid_argument("an application needs a pid of its own");
    auto app = Node::make("AXApplication", {{"AXTitle", plat::Value(std::move(title))}});
    app->pid_ = pid;
    // Weak, since the desktop owns its applications and a strong link back would keep both alive
    // for good.
    app->desktop_ = weak_from_this();
    // The newest application goes to the front, which also makes it the system-wide
    // AXFocusedApplication.
    applications_.insert(applications_.begin(), app);
    return app;
}

NodePtr Desktop::application(pid_t pid) const {
    Guard g(lock());
    for (const auto& app : applications_) {
        if (app->pid() == pid) return app;
    }
    return nullptr;
}

std::vector<NodePtr> Desktop::applications() const {
    Guard g(lock());
    return applications_;
}

void Desktop::bringToFront(pid_t pid) {
    Guard g(lock());
    auto it = std::find_if(applications_.begin(), applications_.end(),
                           [&](const NodePtr& a) { return a->pid() == pid; });
    // Moves one application and keeps the order of the rest: A, B, C with C brought forward
    // becomes C, A, B. An unknown pid changes nothing.
    if (it != applications_.end()) std::rotate(applications_.begin(), it, it + 1);
}

void Desktop::terminate(pid_t pid) {
    Guard g(lock());
    auto app = application(pid);
    if (!app) return;
    // Off the list before its nodes end, so nothing run by the ending can find the application by
    // pid; the local pointer keeps it alive until then.
    applications_.erase(std::remove(applications_.begin(), applications_.end(), app), applications_.end());
    run(end(app));
}

void Desktop::setProcessTrusted(bool trusted) {
    Guard g(lock());
    trusted_ = trusted;
}

bool Desktop::processTrusted() const {
    Guard g(lock());
    return trusted_;
}

std::size_t Desktop::trustPromptRequests() const {
    Guard g(lock());
    return prompts_;
}

std::size_t Desktop::calls() const {
    Guard g(lock());
    return calls_.total();
}

std::size_t Desktop::calls(Call call, std::string_view name) const {
    Guard g(lock());
    return calls_.of(call, name);
}

void Desktop::resetCalls() {
    Guard g(lock());
    // Clears the desktop's own counts only; each node keeps its own.
    calls_.reset();
}

std::optional<float> Desktop::systemWideMessagingTimeout() const {
    Guard g(lock());
    return systemWideTimeout_;
}

std::int64_t Desktop::nextWindowNumber() {
    Guard g(lock());
    // Numbers aren't reused within a desktop, so a closed window's number never names a later one.
    // A fresh desktop starts the sequence again.
    return nextWindowNumber_++;
}

}  // namespace plat::ax
