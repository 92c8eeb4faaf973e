#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace ruvo {

template <typename Signature>
class UniqueFunction;

// A callable that may own what cannot be copied, such as a command's resolver: moved, never
// copied. Calling an empty one is a fault of the caller.
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, UniqueFunction> && std::invocable<std::decay_t<F>&, Args...>)
        UniqueFunction(F&& f)
        : callable_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f))) {}

    R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }
    explicit operator bool() const { return callable_ != nullptr; }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Holder final : Callable {
        template <typename G>
        explicit Holder(G&& g) : f(std::forward<G>(g)) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Callable> callable_;
};

}  // namespace ruvo
