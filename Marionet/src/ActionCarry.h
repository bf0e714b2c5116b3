#pragma once
// The calling thread's action, lent to a thread it waits for: a getter runs on its object's queue
// while the asking thread waits for it, and its requests are part of the asker's action (its
// deadline, the applications it gave up on) and count as made for the asker's thread.
#include <memory>

namespace Marionet::detail {

class LentAction {
public:
    // Takes the calling thread's action; the calling thread then has none until the end.
    LentAction();
    // Gives the action, with what the borrower learnt, back to the calling thread.
    ~LentAction();
    LentAction(const LentAction&) = delete;
    LentAction& operator=(const LentAction&) = delete;

    // On the other thread, while the work runs there: the lent action is that thread's.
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
