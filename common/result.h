/*
 * Holds either a T or an error text in one std::variant (index 0 the value, 1 the text). Test ok()
 * before calling value() or error(), since std::get on the other alternative throws
 * std::bad_variant_access.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ruvo {

// A value or the text of what went wrong: errors cross our API boundaries as values.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}

    // Goes through the tagged constructor, so a failure stays distinct from a value even when T is
    // std::string.
    static Result failure(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(state_); }

private:
    template <std::size_t I>
    Result(std::in_place_index_t<I> index, auto&& arg) : state_(index, std::forward<decltype(arg)>(arg)) {}

    std::variant<T, std::string> state_;
};

}  // namespace ruvo
