#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Value.h"

namespace plat {

struct Notification {
    std::string name;
    ObjectPtr object;
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null sender observes every sender. With a queue the
    // handler is queued there; without one it runs on the poster's thread inside post().
    Token addObserver(std::string name, const Object* sender, std::shared_ptr<DispatchQueue> queue,
                      Handler handler);
    void removeObserver(Token token);

    // Delivers on the calling thread, in registration order.
    void post(const Notification& n);
    void post(std::string name, ObjectPtr object = nullptr, Dictionary userInfo = {});
    // Posts from the main queue, later.
    void postOnMain(Notification n);

    struct Posted {
        Notification notification;
        bool onMainThread;
    };
    // Every notification posted while a recorder lives is kept for tests to inspect.
    class Recorder {
    public:
        explicit Recorder(NotificationCenter& center = NotificationCenter::defaultCenter());
        ~Recorder();
        std::vector<Posted> all() const;
        std::vector<Posted> named(const std::string& name) const;
        std::size_t count(const std::string& name) const { return named(name).size(); }

        struct State;

    private:
        NotificationCenter& center_;
        Token token_;
        // Shared with the observer, so a post still running on another thread when the recorder
        // ends writes into live memory.
        std::shared_ptr<State> state_;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
