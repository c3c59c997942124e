#pragma once

// A borrowed function object: calls one that outlives the call, without
// copying or allocating, so a lambda can cross a virtual interface on the
// audio thread (a lock held only for the call's length, say).

#include <memory>
#include <type_traits>
#include <utility>

namespace Playback
{
template <typename Signature>
class CallbackRef;

template <typename R, typename... Args>
class CallbackRef<R (Args...)>
{
public:
    template <typename Fn, typename = std::enable_if_t<! std::is_same_v<std::decay_t<Fn>, CallbackRef>>>
    CallbackRef (Fn&& fn) noexcept // NOLINT: converts from any callable, as std::function does
        : target (const_cast<void*> (static_cast<const void*> (std::addressof (fn)))),
          invoke ([] (void* t, Args... args) -> R
                  { return (*static_cast<std::remove_reference_t<Fn>*> (t)) (std::forward<Args> (args)...); })
    {
    }

    R operator() (Args... args) const { return invoke (target, std::forward<Args> (args)...); }

private:
    void* target;
    R (*invoke) (void*, Args...);
};
} // namespace Playback
