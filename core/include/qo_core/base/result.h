// SPDX-License-Identifier: MIT
#pragma once

#include <cassert>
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

/// The outcome of an operation: a value or a typed error. There is no empty state.
template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Err<G> err) : m_v(std::in_place_index<1>, E(std::move(err.value))) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(m_v); }
    const T& value() const& { assert(ok()); return std::get<0>(m_v); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!ok()); return std::get<1>(m_v); }
    const E& error() const& { assert(!ok()); return std::get<1>(m_v); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(m_v)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> m_v;
};

/// A `Result` without a value: success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Err<G> err) : m_failed(true), m_error(E(std::move(err.value))) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { assert(m_failed); return m_error; }
    E& error() & { assert(m_failed); return m_error; }
    E&& error() && { assert(m_failed); return std::move(m_error); }

private:
    bool m_failed = false;
    E m_error{};
};

template <class E>
using Status = Result<void, E>;

}  // namespace qo_core

/// Returns the error of `expr` from the enclosing function when it failed.
#define QO_TRY(expr)                                            \
    do {                                                        \
        if (auto qo_try_r_ = (expr); !qo_try_r_.ok())           \
            return ::qo_core::Err{std::move(qo_try_r_).error()}; \
    } while (0)

#define QO_CONCAT_INNER_(a, b) a##b
#define QO_CONCAT_(a, b) QO_CONCAT_INNER_(a, b)

/// Declares `decl` from the value of `expr`, or returns its error.
#define QO_TRY_ASSIGN(decl, expr) QO_TRY_ASSIGN_IMPL_(QO_CONCAT_(qo_tmp_r_, __LINE__), decl, expr)
#define QO_TRY_ASSIGN_IMPL_(tmp, decl, expr)          \
    auto tmp = (expr);                                \
    if (!tmp.ok()) return ::qo_core::Err{std::move(tmp).error()}; \
    decl = std::move(tmp).value()
