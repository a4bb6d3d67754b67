// A value or an error, for operations whose failures are texts the caller passes on.
// (std::expected arrives with C++23; this is the part of it the project uses.)
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace support {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

// An error text; the usual E of Result.
inline Unexpected<std::string> fail(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
    Result(Unexpected<U> e) : state_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    template <class U>
    Result(Unexpected<U> e) : error_(E(std::move(e.error))), ok_(false) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_{};
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace support
