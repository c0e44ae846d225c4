// Allocators for scratch vectors that grow without setting their new
// slots. Resizing a vector of plain values otherwise writes every slot, so a
// line of 100 MB paid for hundreds of megabytes of zeros (and the pages
// behind them) that the code then overwrote or never read. Only for vectors
// whose every slot is written before it is read.
//
// UnsetSlots stays on the ordinary heap, in small pages: where few slots
// are written, as in the removing pass's maps, the rest stays untouched.
// UnsetLineSlots is for vectors written from their start on, as lists are:
// their large sizes go to line memory's huge pages (line_memory.h), one
// page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "converter/line_memory.h"

namespace tagloom {

template <typename T, template <typename> class Memory>
struct UnsetSlotsOf : Memory<T> {
  template <typename U>
  struct rebind {
    using other = UnsetSlotsOf<U, Memory>;
  };
  UnsetSlotsOf() = default;
  template <typename U>
  explicit UnsetSlotsOf(const UnsetSlotsOf<U, Memory>& /*other*/) noexcept {}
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

template <typename T>
using UnsetSlots = UnsetSlotsOf<T, std::allocator>;
template <typename T>
using UnsetLineSlots = UnsetSlotsOf<T, LineAllocator>;

}  // namespace tagloom
