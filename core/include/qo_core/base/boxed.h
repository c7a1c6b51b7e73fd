// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qo_core {

/// An optional value kept behind a pointer, so that it costs one word while empty. For members
/// that are seldom set in records kept by the thousand; copies are deep, as with std::optional.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    template <class U>
    requires std::convertible_to<U&&, T> &&(!std::same_as<std::remove_cvref_t<U>, Boxed>)&&(
        !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)Boxed(U&& value)
        : m_value(std::make_unique<T>(std::forward<U>(value))) {}
    Boxed(std::optional<T> value) {
        if (value) m_value = std::make_unique<T>(std::move(*value));
    }
    Boxed(const Boxed& o) : m_value(o.m_value ? std::make_unique<T>(*o.m_value) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) m_value = o.m_value ? std::make_unique<T>(*o.m_value) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    T* operator->() { return m_value.get(); }
    void reset() noexcept { m_value.reset(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<T> m_value;
};

}  // namespace qo_core
