#pragma once
// What a request was made for: the sign-in session it was sent in and the subject (project, design,
// page) it was asked for. A reply lands only there: the request layer drops the reply of a session
// that has ended before any handler sees it, and an outcome whose subject is no longer shown is
// dropped before it reaches the page. Handlers do not test either themselves: they are bound to a
// scope (RequestScope::bind, RequestScope::onMain) and the scope decides, with one log line for
// each dropped outcome.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/URLSession.h"

namespace mirelo {

// The sign-in session of the whole program: a new number at every sign-in, log-out and expiry
// (a token refresh keeps it).
class SignInSession {
public:
    static std::uint64_t current();
    // Ends the current session: the requests tracked for it are cancelled (their replies are
    // dropped). Returns the new session.
    static std::uint64_t begin();
};

class SubjectSlot;

class RequestScope {
public:
    // Bound to the session it is made in only: a reply of the session as a whole (the user record,
    // the projects list, usage events).
    static RequestScope ofSession(std::string what);
    // The scope of the handler running on this thread (RequestScope::bind, Use), else one of the
    // current session: every request sent through the request layer records one.
    static RequestScope ambient(const std::string& what);
    // Whether a handler bound to a scope runs on this thread.
    static bool hasAmbient();

    // The same scope with the part of a user's action that needs no session: run once, on the main
    // queue, when the outcome is dropped (a link then opens without signing the browser in).
    RequestScope whenDropped(std::function<void()> fallback) const;

    // The same scope with the step that ends the request for what the page shows (a spinner
    // stopped, a button the request disabled enabled again): run once, on the main queue, when its
    // request ends, whether its handler ran or the request was dropped (not sent, cancelled, or its
    // outcome dropped), after what the handler queued there.
    RequestScope whenEnded(std::function<void()> ended) const;
    // Runs the ended step now if it has not run (the request layer does; a page whose request was
    // never made may too).
    void end() const;

    // The same session without the subject, under another name: for what belongs to the session
    // whatever page it came from (a usage event).
    RequestScope sessionOnly(std::string what) const;

    std::uint64_t session() const { return session_; }
    const std::string& what() const { return what_; }
    // The subject it was asked for; nothing for a session scope.
    const std::optional<std::string>& subject() const { return subject_; }

    // Made for that page's subject (by slot.scope).
    bool belongsTo(const SubjectSlot& slot) const;

    // Its session is the current one and, with a subject, the subject is still shown.
    bool isCurrent() const;
    // isCurrent(); else false, with one log line naming what is dropped and why.
    bool admits() const;

    // Keeps the task, so that leaving the subject or ending the session cancels it.
    void track(const std::shared_ptr<plat::URLSessionTask>& task) const;

    // Posts the work to the main queue, where it runs only if the scope still admits it then.
    void onMain(std::function<void()> work) const;
    // The same, waiting for it (inline when already on the main thread). False when dropped.
    bool onMainAndWait(const std::function<void()>& work) const;

    // A handler bound to this scope: called, it runs `handler` (with this scope as the ambient one,
    // so the requests it sends record it too) only if the scope admits it; either way the scope's
    // ended step follows.
    template <class Handler>
    auto bind(Handler handler) const {
        return [scope = *this, handler = std::move(handler)](auto&&... args) {
            struct End {
                const RequestScope& scope;
                ~End() { scope.end(); }
            } end{scope};
            if (!scope.admits()) return;
            Use use(scope);
            handler(std::forward<decltype(args)>(args)...);
        };
    }

    // Makes the scope the ambient one of this thread while it lives (it keeps a reference: the scope
    // must outlive it). Each block of the main queue starts without one, also a block a nested run
    // loop runs while a handler waits in it (an alert's).
    class Use {
    public:
        explicit Use(const RequestScope& scope);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        const RequestScope* previous_;
    };

private:
    friend class SubjectSlot;
    RequestScope() = default;

    std::string what_;
    std::uint64_t session_ = 0;
    std::optional<std::string> subject_;
    std::string kind_;
    std::weak_ptr<SubjectSlot> slot_;
    bool hasSlot_ = false;
    std::uint64_t shown_ = 0;
    struct Fallback;
    std::shared_ptr<Fallback> fallback_;
    std::shared_ptr<Fallback> ended_;
};

// What one page shows and asks for: the project of a design list, the design of a canvas. Each
// time it changes (or is shown anew by a reload) the requests made for the old one are cancelled
// and their outcomes dropped.
class SubjectSlot : public std::enable_shared_from_this<SubjectSlot> {
public:
    // Reads the subject a page shows now, from the page's own fields (main thread only).
    using Follow = std::function<std::optional<std::string>()>;

    // `kind` names the subject in the log: "project", "design", "page". A page that changes what it
    // shows through a field of its own gives `follow`: every check on the main thread first shows
    // what it reads, so a change of the field leaves the old subject there and then.
    static std::shared_ptr<SubjectSlot> make(std::string kind, Follow follow = {});

    // Shows that subject from now on (nothing: none). Another subject than the one shown leaves
    // the old one; the same one keeps its requests.
    void show(const std::optional<std::string>& id);
    // Shows that subject anew: the requests of what was shown are cancelled even when it is the
    // same (a reload asks for everything again).
    void renew(const std::optional<std::string>& id);
    // Leaves what is shown (a log-out): its requests are cancelled, nothing is shown.
    void leave();
    std::optional<std::string> shown() const;

    // A scope for the subject shown now, in the current session.
    RequestScope scope(std::string what);

private:
    friend class RequestScope;
    SubjectSlot(std::string kind, Follow follow) : kind_(std::move(kind)), follow_(std::move(follow)) {}
    void change(const std::optional<std::string>& id, bool always);
    bool shows(std::uint64_t generation);
    void track(std::uint64_t generation, const std::shared_ptr<plat::URLSessionTask>& task);

    const std::string kind_;
    const Follow follow_;
    mutable std::mutex mutex_;
    std::optional<std::string> id_;
    std::uint64_t generation_ = 0;
    std::vector<std::weak_ptr<plat::URLSessionTask>> tasks_;
};

// The one way the application's requests to the service are sent. A request that carries the
// session's token ("Authorization") records the ambient scope (RequestScope::ambient): its reply
// runs `done` (with that scope as the ambient one) only while the scope admits it, and the task is
// cancelled when its subject is left or its session ends. A request without a token belongs to no
// session and is answered as it comes. A request whose scope no longer admits it is not sent at
// all (nothing is called back): the token read for it may already be another session's. Returns
// the resumed task, or nothing when the request was not sent.
std::shared_ptr<plat::URLSessionDataTask> sendInScope(const std::shared_ptr<plat::URLSession>& session,
                                                      plat::URLRequest request, plat::DataCompletion done);

}  // namespace mirelo
