#pragma once
// Waiting for several promises at once. The combined promise (main queue) resolves with every
// part's value in the parts' order, or rejects with the first failure that reaches it.
//
// The array form takes over the parts' done and failure callbacks: a part that has already
// settled tells them at once, and a callback stored on a part afterwards takes the part away again.
// The forms over two and three chain their parts instead (taking over their observers), and so
// also take parts that have already settled.
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "utilities/Promise.h"

namespace mirelo {

template <class T>
PromisePtr<std::vector<T>> when(const std::vector<PromisePtr<T>>& parts) {
    auto combined = Promise<std::vector<T>>::pending(plat::DispatchQueue::main());
    if (parts.empty()) {
        combined->resolve({});
        return combined;
    }
    // Shared by every part's callbacks; freed once the last of them has gone. The parts own their
    // callbacks, so this does not own the parts: each done callback keeps its part's value here
    // (the value of the part's stored state, with which the callback fires). Otherwise a part that
    // never settles would keep itself, its callbacks and every other part alive for ever.
    // A few values are kept in place: most calls wait for a handful of parts.
    struct Bookkeeping {
        std::int64_t total;
        std::int64_t counter;
        boost::container::small_vector<std::optional<T>, 8> values;
        PromisePtr<std::vector<T>> combined;
    };
    auto book = std::make_shared<Bookkeeping>(Bookkeeping{std::int64_t(parts.size()), 0, {}, combined});
    book->values.resize(parts.size());
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& part = parts[index];
        part->done([book, index](const T& value) {
            barrierQueue()->syncBarrier([&] {
                book->values[index] = value;
                if (++book->counter != book->total) return;
                std::vector<T> values;
                values.reserve(book->values.size());
                for (auto& kept : book->values) values.push_back(std::move(*kept));
                book->combined->resolve(std::move(values));
            });
        });
        part->fail([book](const plat::Error& error) {
            barrierQueue()->syncBarrier([&] { book->combined->reject(error); });
        });
    }
    return combined;
}

namespace detail {
// A part of the forms over two and three, chained as toVoid would chain it, and where its value is
// kept as it resolves. The combined promise's body holds only the kept value: holding the chained
// promise, whose callbacks hold the combined promise, would be a cycle again.
template <class T>
using KeptValue = std::shared_ptr<std::optional<T>>;
template <class T>
PromisePtr<Void> keepValue(const PromisePtr<T>& part, const KeptValue<T>& kept) {
    return part->then(instantQueue(), [kept](const T& value) { *kept = value; });
}
template <class T>
T keptValue(const KeptValue<T>& kept) {
    if (*kept) return **kept;
    throw plat::Exception(detail::partWithoutValueError());
}
}  // namespace detail

// The forms over two and three take each part's value on the way to the array form.
template <class A, class B>
PromisePtr<std::tuple<A, B>> when(const PromisePtr<A>& p1, const PromisePtr<B>& p2) {
    auto v1 = std::make_shared<std::optional<A>>();
    auto v2 = std::make_shared<std::optional<B>>();
    auto all = when(std::vector<PromisePtr<Void>>{detail::keepValue(p1, v1), detail::keepValue(p2, v2)});
    return all->then(instantQueue(), [v1, v2](const std::vector<Void>&) {
        return std::make_tuple(detail::keptValue(v1), detail::keptValue(v2));
    });
}

template <class A, class B, class C>
PromisePtr<std::tuple<A, B, C>> when(const PromisePtr<A>& p1, const PromisePtr<B>& p2,
                                     const PromisePtr<C>& p3) {
    auto v1 = std::make_shared<std::optional<A>>();
    auto v2 = std::make_shared<std::optional<B>>();
    auto v3 = std::make_shared<std::optional<C>>();
    auto all = when(std::vector<PromisePtr<Void>>{detail::keepValue(p1, v1), detail::keepValue(p2, v2),
                                                  detail::keepValue(p3, v3)});
    return all->then(instantQueue(), [v1, v2, v3](const std::vector<Void>&) {
        return std::make_tuple(detail::keptValue(v1), detail::keptValue(v2), detail::keptValue(v3));
    });
}

}  // namespace mirelo
