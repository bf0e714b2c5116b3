#pragma once
// Waiting for several promises at once. The combined promise (main queue) resolves with every
// part's value in the parts' order, or rejects with the first failure that reaches it.
//
// The array form takes over the parts' done and failure callbacks: a part that has already
// settled tells them at once, and a callback stored on a part afterwards takes the part away again.
// The forms over two and three chain their parts instead (taking over their observers), and so
// also take parts that have already settled.
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "utilities/Promise.h"

namespace mirelo {

namespace detail {
template <class T>
T resolvedValue(const PromisePtr<T>& part) {
    auto state = part->state();
    if (auto value = state.valuePointer()) return *value;
    throw plat::Exception(detail::partWithoutValueError());
}
}  // namespace detail

template <class T>
PromisePtr<std::vector<T>> when(const std::vector<PromisePtr<T>>& parts) {
    auto combined = Promise<std::vector<T>>::pending(plat::DispatchQueue::main());
    if (parts.empty()) {
        combined->resolve({});
        return combined;
    }
    // Shared by every part's callbacks; freed once the last of them has fired.
    struct Bookkeeping {
        std::int64_t total;
        std::int64_t counter;
        std::vector<PromisePtr<T>> parts;
        PromisePtr<std::vector<T>> combined;
    };
    auto book = std::make_shared<Bookkeeping>(Bookkeeping{std::int64_t(parts.size()), 0, parts, combined});
    for (const auto& part : parts) {
        part->done([book](const T&) {
            barrierQueue()->syncBarrier([&] {
                if (++book->counter != book->total) return;
                std::vector<T> values;
                values.reserve(book->parts.size());
                for (const auto& p : book->parts) values.push_back(*p->state().valuePointer());
                book->combined->resolve(std::move(values));
            });
        });
        part->fail([book](const plat::Error& error) {
            barrierQueue()->syncBarrier([&] { book->combined->reject(error); });
        });
    }
    return combined;
}

template <class A, class B>
PromisePtr<std::tuple<A, B>> when(const PromisePtr<A>& p1, const PromisePtr<B>& p2) {
    auto all = when(std::vector<PromisePtr<Void>>{p1->toVoid(), p2->toVoid()});
    return all->then(instantQueue(), [p1, p2](const std::vector<Void>&) {
        return std::make_tuple(detail::resolvedValue(p1), detail::resolvedValue(p2));
    });
}

template <class A, class B, class C>
PromisePtr<std::tuple<A, B, C>> when(const PromisePtr<A>& p1, const PromisePtr<B>& p2,
                                     const PromisePtr<C>& p3) {
    auto all = when(std::vector<PromisePtr<Void>>{p1->toVoid(), p2->toVoid(), p3->toVoid()});
    return all->then(instantQueue(), [p1, p2, p3](const std::vector<Void>&) {
        return std::make_tuple(detail::resolvedValue(p1), detail::resolvedValue(p2),
                               detail::resolvedValue(p3));
    });
}

}  // namespace mirelo
