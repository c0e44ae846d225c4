// Memory for buffers that grow with a whole line: a line of 100 MB and the
// scratch space of the steps that go over it. Small requests go to the
// ordinary heap. Large ones are mapped on their own where the platform
// allows it, in whole 2 MiB blocks aligned to 2 MiB and marked for huge
// pages, so that touching them costs one page fault per 2 MiB instead of
// one per 4 KiB, and freeing them gives the memory back at once. Elsewhere
// (Windows) they go to the ordinary heap as well.
#pragma once

#include <cstddef>
#include <string>

namespace tagloom {

// size bytes (at least 1), or std::bad_alloc.
void* AllocateLineMemory(std::size_t size);
// Frees what AllocateLineMemory(size) gave, with the same size.
void FreeLineMemory(void* memory, std::size_t size) noexcept;

template <typename T>
struct LineAllocator {
  using value_type = T;

  LineAllocator() = default;
  template <typename U>
  LineAllocator(const LineAllocator<U>& /*other*/) noexcept {}  // NOLINT: allocators convert

  T* allocate(std::size_t count) { return static_cast<T*>(AllocateLineMemory(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) noexcept { FreeLineMemory(memory, count * sizeof(T)); }

  template <typename U>
  friend bool operator==(const LineAllocator& /*a*/, const LineAllocator<U>& /*b*/) noexcept {
    return true;  // stateless: any one frees what another gave
  }
};

// The characters of a long line, and scratch text as long as one.
using LineString = std::basic_string<char, std::char_traits<char>, LineAllocator<char>>;

}  // namespace tagloom
