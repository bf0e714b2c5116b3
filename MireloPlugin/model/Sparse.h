/*
 * Wraps a nullable unique_ptr in the interface of a value. Building from a present T or optional
 * allocates one T, an absent source leaves the pointer null, and moving hands the pointer over.
 * The converting templates shut out Sparse, nullopt and std::optional so that those arguments
 * reach their own overloads, which test for presence before they read a value.
 */
#pragma once
// An optional value kept on the heap: one pointer wide when absent. For a member of a layer that
// many designs give every layer and many others none (see LayerExtras for those most layers lack).
// Reads as std::optional does (test, *, ->, value_or, comparisons); copies copy the value.
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirelo {

template <class T>
class Sparse {
public:
    Sparse() = default;
    Sparse(std::nullopt_t) {}
    template <class U = T>
        requires std::constructible_from<T, U&&> && (!std::same_as<std::remove_cvref_t<U>, Sparse>) &&
                 (!std::same_as<std::remove_cvref_t<U>, std::nullopt_t>) &&
                 (!std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
    Sparse(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
    Sparse(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    // Only the T inside is moved; the source optional stays engaged around its moved-from value.
    Sparse(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    Sparse(const Sparse& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    // A moved-from Sparse is absent, whereas a moved-from std::optional still holds a value.
    Sparse(Sparse&&) noexcept = default;
    Sparse& operator=(const Sparse& other) {
        // The new T is complete before the old one is freed, so a copy that throws leaves the old
        // value in place.
        if (this != &other) value_ = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    Sparse& operator=(Sparse&&) noexcept = default;
    Sparse& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    template <class U = T>
        requires std::constructible_from<T, U&&> && (!std::same_as<std::remove_cvref_t<U>, Sparse>) &&
                 (!std::same_as<std::remove_cvref_t<U>, std::nullopt_t>) &&
                 (!std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
    Sparse& operator=(U&& value) {
        // A present T is assigned in place, so pointers to it stay valid; the other assignments
        // replace the object. The temporary is finished first, so the argument may refer into the
        // present T.
        if (value_)
            *value_ = T(std::forward<U>(value));
        else
            value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }
    Sparse& operator=(const std::optional<T>& value) { return *this = Sparse(value); }
    Sparse& operator=(std::optional<T>&& value) { return *this = Sparse(std::move(value)); }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return value_ != nullptr; }
    // Needs a present value, as do the arrow operators, which return null when absent.
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { value_.reset(); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const Sparse& a, std::nullopt_t) { return !a; }
    friend bool operator==(const Sparse& a, const Sparse& b) { return a && b ? *a == *b : !a && !b; }
    friend bool operator==(const Sparse& a, const std::optional<T>& b) { return a && b ? *a == *b : !a && !b; }
    // An absent Sparse equals no bare value. The excluded types go to the overloads above, where
    // absent equals absent.
    template <class U>
        requires(!std::same_as<U, Sparse> && !std::same_as<U, std::nullopt_t> &&
                 !std::same_as<U, std::optional<T>> && requires(const T& t, const U& u) {
                     { t == u } -> std::convertible_to<bool>;
                 })
    friend bool operator==(const Sparse& a, const U& b) {
        return a && *a == b;
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace mirelo
