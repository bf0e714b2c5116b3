#pragma once
// An optional value kept on the heap: one pointer wide when absent. For members most layers of a
// design lack, so that a file of many small layers costs memory in proportion to what it holds.
// Reads as std::optional does (test, *, ->, value_or, comparisons); copies copy the value.
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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
    Sparse(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    Sparse(const Sparse& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    Sparse(Sparse&&) noexcept = default;
    Sparse& operator=(const Sparse& other) {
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

// A list kept on the heap: one pointer wide while empty. For lists that only a few layers of a
// design have. Reads as a std::vector does (size, [], range for, push_back); `items` gives the
// list as a vector.
template <class T>
class SparseList {
public:
    SparseList() = default;
    SparseList(std::vector<T> items) { *this = std::move(items); }
    SparseList(std::initializer_list<T> items) : SparseList(std::vector<T>(items)) {}
    SparseList(const SparseList& other) { *this = other; }
    SparseList(SparseList&&) noexcept = default;
    SparseList& operator=(const SparseList& other) {
        if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
        return *this;
    }
    SparseList& operator=(SparseList&&) noexcept = default;
    SparseList& operator=(std::vector<T> items) {
        items_ = items.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(items));
        return *this;
    }
    SparseList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

    bool empty() const { return !items_ || items_->empty(); }
    std::size_t size() const { return items_ ? items_->size() : 0; }
    const T& operator[](std::size_t i) const { return (*items_)[i]; }
    T& operator[](std::size_t i) { return (*items_)[i]; }
    const T* begin() const { return items_ ? items_->data() : nullptr; }
    const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
    T* begin() { return items_ ? items_->data() : nullptr; }
    T* end() { return items_ ? items_->data() + items_->size() : nullptr; }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }

    void push_back(T item) { made().push_back(std::move(item)); }
    void reserve(std::size_t n) {
        if (n) made().reserve(n);
    }
    void pop_back() {
        items_->pop_back();
        if (items_->empty()) items_.reset();
    }
    void clear() { items_.reset(); }

    const std::vector<T>& items() const {
        static const std::vector<T> none;
        return items_ ? *items_ : none;
    }
    operator const std::vector<T>&() const { return items(); }

    friend bool operator==(const SparseList& a, const SparseList& b) { return a.items() == b.items(); }

private:
    std::vector<T>& made() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }

    std::unique_ptr<std::vector<T>> items_;
};

// A shared pointer kept on the heap: one pointer wide while null. For records that only a few
// layers of a design have. Reads as a std::shared_ptr does (test, ->, *, get, comparisons) and gives
// itself as one where one is asked for.
template <class T>
class SparsePtr {
public:
    SparsePtr() = default;
    SparsePtr(std::nullptr_t) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    SparsePtr(std::shared_ptr<U> pointer) {
        if (pointer) pointer_ = std::make_unique<std::shared_ptr<T>>(std::move(pointer));
    }
    SparsePtr(const SparsePtr& other) : SparsePtr(other.shared()) {}
    SparsePtr(SparsePtr&&) noexcept = default;
    SparsePtr& operator=(const SparsePtr& other) {
        if (this != &other) *this = SparsePtr(other);
        return *this;
    }
    SparsePtr& operator=(SparsePtr&&) noexcept = default;

    const std::shared_ptr<T>& shared() const {
        static const std::shared_ptr<T> none;
        return pointer_ ? *pointer_ : none;
    }
    operator const std::shared_ptr<T>&() const { return shared(); }
    T* get() const { return pointer_ ? pointer_->get() : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { pointer_.reset(); }

    friend bool operator==(const SparsePtr& a, std::nullptr_t) { return !a; }
    friend bool operator==(const SparsePtr& a, const SparsePtr& b) { return a.get() == b.get(); }
    template <class U>
    friend bool operator==(const SparsePtr& a, const std::shared_ptr<U>& b) {
        return a.get() == b.get();
    }

private:
    std::unique_ptr<std::shared_ptr<T>> pointer_;
};

}  // namespace mirelo
