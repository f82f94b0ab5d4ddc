// A callable held by value in a few bytes, for what the app hands its parts to call back (a
// lambda capturing `this` and a value, or a plain function): one pointer to a call made for
// each kind of callable and the callable's own bytes. Each kind held in a std::function brought
// its copy, move, destroy and call into the web module; this brings only the call. What it
// holds must be trivially copyable and fit in kRoom bytes (checked when it is made).
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace story {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  static constexpr std::size_t kRoom = 16;

  Callback() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback> &&
                                              std::is_invocable_r_v<R, const F&, Args...>>>
  Callback(F f) : call_(&callAs<F>) {  // NOLINT: made from a lambda where a callable is asked for
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                  "a callback holds only what copies as bytes");
    static_assert(sizeof(F) <= kRoom && alignof(F) <= 8, "a callback holds a few bytes");
    ::new (static_cast<void*>(room_)) F(f);
  }

  explicit operator bool() const { return call_ != nullptr; }
  R operator()(Args... args) const { return call_(room_, std::forward<Args>(args)...); }

 private:
  template <class F>
  static R callAs(const void* room, Args... args) {
    return (*static_cast<const F*>(room))(std::forward<Args>(args)...);
  }

  alignas(8) unsigned char room_[kRoom] = {};
  R (*call_)(const void*, Args...) = nullptr;
};

}  // namespace story
