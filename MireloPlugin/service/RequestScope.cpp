/*
 * Ties each reply of the service to the sign-in session and page subject it was asked for, and
 * drops it when either has moved on. A scope is a snapshot of two counters, the session number and
 * a slot's generation, and admitting it compares them with the live ones. sendInScope checks the
 * scope, wraps the handler, records the task with the slot and the session, and only then resumes
 * it. Handlers find their scope through a thread-local pointer. Slot and session list each have a
 * mutex, and tasks are cancelled after it is released.
 */
#include "service/RequestScope.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"

namespace mirelo {

namespace {

// Starts at 1, so a scope still holding its default session 0 matches no session.
std::atomic<std::uint64_t> gSession{1};

// The tasks sent in each session, cancelled when it ends.
struct SessionTasks {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::weak_ptr<plat::URLSessionTask>>> tasks;
};

SessionTasks& sessionTasks() {
    // Allocated once and never freed, so a reply that arrives while the program shuts down can
    // still lock the mutex.
    static auto* tasks = new SessionTasks;
    return *tasks;
}

// Points at a scope that someone else owns, so it is valid only while the Use that set it lives.
thread_local const RequestScope* gAmbient = nullptr;

// Each block of the main queue starts without the ambient scope of the block it runs within.
[[maybe_unused]] const bool gAmbientSetAside = [] {
    plat::addMainBlockHook([]() -> std::function<void()> {
        const RequestScope* saved = std::exchange(gAmbient, nullptr);
        if (!saved) return {};
        return [saved] { gAmbient = saved; };
    });
    return true;
}();

// A task that nobody holds any longer counts as over, just like a completed one.
bool isOver(const std::weak_ptr<plat::URLSessionTask>& weak) {
    auto task = weak.lock();
    return !task || task->state() == plat::URLSessionTask::State::completed;
}

void cancelAll(const std::vector<std::shared_ptr<plat::URLSessionTask>>& tasks) {
    for (const auto& task : tasks) task->cancel();
}

}  // namespace

// ---- the session -----------------------------------------------------------------------------

std::uint64_t SignInSession::current() { return gSession.load(); }

std::uint64_t SignInSession::begin() {
    // The number moves before the lock is taken. A concurrent RequestScope::track either stores
    // its task first, and the sweep below finds it, or gets the lock later, sees the new number
    // and cancels the task itself.
    const auto now = ++gSession;
    std::vector<std::shared_ptr<plat::URLSessionTask>> ended;
    {
        auto& all = sessionTasks();
        std::lock_guard lock(all.mutex);
        // With now = 3, tasks of sessions 1 and 2 are collected, while one of a session 4 begun
        // meanwhile stays. The strong references keep them alive until they are cancelled.
        for (auto& [session, weak] : all.tasks)
            if (session < now)
                if (auto task = weak.lock()) ended.push_back(std::move(task));
        std::erase_if(all.tasks, [now](const auto& entry) { return entry.first < now; });
    }
    cancelAll(ended);
    return now;
}

// ---- a request's scope -----------------------------------------------------------------------

RequestScope RequestScope::ofSession(std::string what) {
    RequestScope scope;
    scope.what_ = std::move(what);
    scope.session_ = SignInSession::current();
    return scope;
}

RequestScope RequestScope::ambient(const std::string& what) {
    // The running handler's scope is copied whole, with its name and its dropped and ended steps;
    // `what` counts only when there is none.
    if (gAmbient) return *gAmbient;
    return ofSession(what);
}

struct RequestScope::Fallback {
    // Copies of a scope share this flag, so the step runs once however many copies reach it.
    std::atomic<bool> ran{false};
    std::function<void()> work;
};

RequestScope RequestScope::whenDropped(std::function<void()> fallback) const {
    RequestScope scope = *this;
    scope.fallback_ = std::make_shared<Fallback>();
    scope.fallback_->work = std::move(fallback);
    return scope;
}

RequestScope RequestScope::whenEnded(std::function<void()> ended) const {
    RequestScope scope = *this;
    scope.ended_ = std::make_shared<Fallback>();
    scope.ended_->work = std::move(ended);
    return scope;
}

void RequestScope::end() const {
    if (ended_ && ended_->work && !ended_->ran.exchange(true))
        plat::DispatchQueue::main()->async([ended = ended_] { ended->work(); });
}

RequestScope RequestScope::sessionOnly(std::string what) const {
    RequestScope scope;
    scope.what_ = std::move(what);
    scope.session_ = session_;
    return scope;
}

bool RequestScope::hasAmbient() { return gAmbient != nullptr; }

bool RequestScope::belongsTo(const SubjectSlot& slot) const { return hasSlot_ && slot_.lock().get() == &slot; }

bool RequestScope::isCurrent() const {
    if (session_ != SignInSession::current()) return false;
    // hasSlot_ tells a session scope from one whose slot has been destroyed: the first is still
    // current, the second is not.
    if (!hasSlot_) return true;
    auto slot = slot_.lock();
    return slot && slot->shows(shown_);
}

// Unlike isCurrent, a refusal has effects: it writes to the log and queues the fallback, so it is
// no mere query.
bool RequestScope::admits() const {
    std::string why;
    if (session_ != SignInSession::current()) {
        why = "its sign-in session has ended";
    } else if (hasSlot_) {
        auto slot = slot_.lock();
        if (!slot || !slot->shows(shown_)) why = kind_ + " " + subject_.value_or("(none)") + " is no longer shown";
    }
    if (why.empty()) return true;
    plat::log("Dropped " + what_ + ": " + why);
    if (fallback_ && fallback_->work && !fallback_->ran.exchange(true))
        plat::DispatchQueue::main()->async([fallback = fallback_] { fallback->work(); });
    return false;
}

void RequestScope::track(const std::shared_ptr<plat::URLSessionTask>& task) const {
    if (!task) return;
    if (hasSlot_) {
        if (auto slot = slot_.lock()) slot->track(shown_, task);
    }
    bool ended = false;
    {
        auto& all = sessionTasks();
        std::lock_guard lock(all.mutex);
        // Compared under the lock, because a task stored after begin has swept the list would
        // never be cancelled with its session.
        if (session_ != SignInSession::current()) {
            ended = true;
        } else {
            std::erase_if(all.tasks, [](const auto& entry) { return isOver(entry.second); });
            all.tasks.emplace_back(session_, task);
        }
    }
    if (ended) task->cancel();
}

void RequestScope::onMain(std::function<void()> work) const {
    plat::DispatchQueue::main()->async([scope = *this, work = std::move(work)] {
        if (!scope.admits()) return;
        Use use(scope);
        work();
    });
}

bool RequestScope::onMainAndWait(const std::function<void()>& work) const {
    bool ran = false;
    plat::DispatchQueue::main()->sync([&] {
        if (!admits()) return;
        Use use(*this);
        work();
        ran = true;
    });
    return ran;
}

RequestScope::Use::Use(const RequestScope& scope) : previous_(gAmbient) { gAmbient = &scope; }

RequestScope::Use::~Use() { gAmbient = previous_; }

// ---- the subject shown -----------------------------------------------------------------------

std::shared_ptr<SubjectSlot> SubjectSlot::make(std::string kind, Follow follow) {
    return std::shared_ptr<SubjectSlot>(new SubjectSlot(std::move(kind), std::move(follow)));
}

void SubjectSlot::show(const std::optional<std::string>& id) { change(id, false); }

void SubjectSlot::renew(const std::optional<std::string>& id) { change(id, true); }

void SubjectSlot::leave() { change(std::nullopt, true); }

// Counts generations instead of comparing ids later. Showing A, B and A again gives generations 1,
// 2 and 3, so a request of the first A stays dropped although A is shown once more.
void SubjectSlot::change(const std::optional<std::string>& id, bool always) {
    std::vector<std::shared_ptr<plat::URLSessionTask>> left;
    {
        std::lock_guard lock(mutex_);
        if (!always && id == id_) return;
        id_ = id;
        ++generation_;
        for (const auto& weak : tasks_)
            if (auto task = weak.lock()) left.push_back(std::move(task));
        tasks_.clear();
    }
    cancelAll(left);
}

std::optional<std::string> SubjectSlot::shown() const {
    std::lock_guard lock(mutex_);
    return id_;
}

RequestScope SubjectSlot::scope(std::string what) {
    // Must run before the lock below: show takes the same mutex.
    if (follow_ && plat::isMainThread()) show(follow_());
    RequestScope scope;
    scope.what_ = std::move(what);
    scope.session_ = SignInSession::current();
    scope.kind_ = kind_;
    scope.slot_ = weak_from_this();
    scope.hasSlot_ = true;
    // Id and generation are read under one lock, so they describe the same subject.
    std::lock_guard lock(mutex_);
    scope.subject_ = id_;
    scope.shown_ = generation_;
    return scope;
}

bool SubjectSlot::shows(std::uint64_t generation) {
    if (follow_ && plat::isMainThread()) show(follow_());
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

void SubjectSlot::track(std::uint64_t generation, const std::shared_ptr<plat::URLSessionTask>& task) {
    {
        std::lock_guard lock(mutex_);
        if (generation == generation_) {
            std::erase_if(tasks_, isOver);
            tasks_.push_back(task);
            return;
        }
    }
    // The subject was left between making the scope and creating the task, so the task is
    // cancelled instead of stored.
    task->cancel();
}

// ---- the request layer ------------------------------------------------------------------------

std::shared_ptr<plat::URLSessionDataTask> sendInScope(const std::shared_ptr<plat::URLSession>& session,
                                                      plat::URLRequest request, plat::DataCompletion done) {
    if (!request.value("Authorization")) {
        auto task = session->dataTask(std::move(request), std::move(done));
        task->resume();
        return task;
    }
    auto scope = RequestScope::ambient("the reply of " + request.httpMethod() + " " + request.url().path());
    if (!scope.admits()) {
        // `done` will not be called, so this is what still stops a spinner or enables a button.
        scope.end();
        return nullptr;
    }
    auto task = session->dataTask(std::move(request), scope.bind(std::move(done)));
    // Tracked before it is resumed, so a running task is already known to its slot and session.
    scope.track(task);
    task->resume();
    return task;
}

}  // namespace mirelo
