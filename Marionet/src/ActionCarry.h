#pragma once
// The calling thread's action, lent to a thread it waits for: a getter runs on its object's queue
// while the asking thread waits for it, and its requests are part of the asker's action (its
// deadline, the applications it gave up on) and count as made for the asker's thread. The asker
// keeps its action while it waits for the queue (that wait is charged to it too); a getter that
// runs on the asker's own thread (a sync onto an idle queue) simply goes on in it.
#include <memory>

namespace Marionet::detail {

class LentAction {
public:
    // Lends the calling thread's action; the calling thread must wait until the work ends.
    LentAction();
    ~LentAction();
    LentAction(const LentAction&) = delete;
    LentAction& operator=(const LentAction&) = delete;

    // On the thread that runs the work, while it runs there: the lent action is that thread's, and
    // what the work learns goes back to the lender.
    class Borrow {
    public:
        explicit Borrow(LentAction& lent);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        LentAction& lent_;
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace Marionet::detail
