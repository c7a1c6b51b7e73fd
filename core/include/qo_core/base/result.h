// SPDX-License-Identifier: MIT
// Base: may use no other area.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qo_core {

/// Tag that carries an error into a `Result`, so that `T` and `E` may be the same type.
template <class E>
struct Err {
    E value;
};

template <class E>
Err(E) -> Err<E>;

/// The outcome of an operation: a value or a typed error. There is no empty state. The error
/// is held apart, so that a result that holds a value is little more than the value.
template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : m_value(std::in_place, std::move(value)) {}
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Err<G> err) : m_error(std::make_unique<E>(std::move(err.value))) {}
    Result(const Result& o)
        : m_value(o.m_value), m_error(o.m_error ? std::make_unique<E>(*o.m_error) : nullptr) {}
    Result& operator=(const Result& o) {
        if (this != &o) {
            m_value = o.m_value;
            m_error = o.m_error ? std::make_unique<E>(*o.m_error) : nullptr;
        }
        return *this;
    }
    Result(Result&&) noexcept(std::is_nothrow_move_constructible_v<T>) = default;
    Result& operator=(Result&&) noexcept(std::is_nothrow_move_assignable_v<T>) = default;

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return *m_value;
    }
    const T& value() const& {
        assert(ok());
        return *m_value;
    }
    T&& value() && {
        assert(ok());
        return std::move(*m_value);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return *m_error;
    }
    const E& error() const& {
        assert(!ok());
        return *m_error;
    }
    E&& error() && {
        assert(!ok());
        return std::move(*m_error);
    }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::optional<T> m_value;  ///< empty when it failed
    std::unique_ptr<E> m_error;
};

/// A `Result` without a value: success or an error. The error is held apart, so that success,
/// by far the common outcome, is one null pointer to make and to return.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Err<G> err) : m_error(std::make_unique<E>(std::move(err.value))) {}
    Result(const Result& o) : m_error(o.m_error ? std::make_unique<E>(*o.m_error) : nullptr) {}
    Result& operator=(const Result& o) {
        if (this != &o) m_error = o.m_error ? std::make_unique<E>(*o.m_error) : nullptr;
        return *this;
    }
    Result(Result&&) noexcept = default;
    Result& operator=(Result&&) noexcept = default;

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const E& error() const& {
        assert(m_error);
        return *m_error;
    }
    E& error() & {
        assert(m_error);
        return *m_error;
    }
    E&& error() && {
        assert(m_error);
        return std::move(*m_error);
    }

private:
    std::unique_ptr<E> m_error;
};

template <class E>
using Status = Result<void, E>;

}  // namespace qo_core

/// Returns the error of `expr` from the enclosing function when it failed.
#define QO_TRY(expr)                                             \
    do {                                                         \
        if (auto qo_try_r_ = (expr); !qo_try_r_.ok())            \
            return ::qo_core::Err{std::move(qo_try_r_).error()}; \
    } while (0)

#define QO_CONCAT_INNER_(a, b) a##b
#define QO_CONCAT_(a, b) QO_CONCAT_INNER_(a, b)

/// Declares `decl` from the value of `expr`, or returns its error.
#define QO_TRY_ASSIGN(decl, expr) QO_TRY_ASSIGN_IMPL_(QO_CONCAT_(qo_tmp_r_, __LINE__), decl, expr)
#define QO_TRY_ASSIGN_IMPL_(tmp, decl, expr)                      \
    auto tmp = (expr);                                            \
    if (!tmp.ok()) return ::qo_core::Err{std::move(tmp).error()}; \
    decl = std::move(tmp).value()
