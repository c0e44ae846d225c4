// An allocator for scratch vectors that grow without setting their new
// slots. Resizing a vector of plain values otherwise writes every slot, so a
// line of 100 MB paid for hundreds of megabytes of zeros (and the pages
// behind them) that the code then overwrote or never read. Only for vectors
// whose every slot is written before it is read. They stay on the ordinary
// heap, not in huge pages (line_memory.h): where few slots are written, as
// in the removing pass's maps, small pages leave the rest untouched.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace tagloom {

template <typename T>
struct UnsetSlots : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetSlots<U>;
  };
  UnsetSlots() = default;
  template <typename U>
  explicit UnsetSlots(const UnsetSlots<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* slot) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(slot)) U;
  }
  template <typename U, typename... Args>
  void construct(U* slot, Args&&... args) {
    ::new (static_cast<void*>(slot)) U(std::forward<Args>(args)...);
  }
};

}  // namespace tagloom
