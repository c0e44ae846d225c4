#include "converter/line_memory.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace tagloom {
namespace {

#if defined(__linux__)
// From this size on a request is mapped on its own; below it the heap's
// own reuse is worth more than huge pages.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;
constexpr std::size_t kBlock = std::size_t{2} << 20;  // a huge page

std::size_t Blocks(std::size_t size) { return (size + kBlock - 1) / kBlock * kBlock; }
#endif

}  // namespace

void* AllocateLineMemory(std::size_t size) {
#if defined(__linux__)
  if (size >= kMappedFrom) {
    // Mapped one block too long, then trimmed at both ends to an aligned
    // run of blocks: only aligned blocks can be huge pages.
    const std::size_t wanted = Blocks(size);
    if (wanted < size || wanted + kBlock < wanted) throw std::bad_alloc();
    void* mapped = mmap(nullptr, wanted + kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kBlock - 1) / kBlock * kBlock;
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t tail = start + wanted + kBlock - (aligned + wanted);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + wanted), tail);
    // Only a hint: without huge pages the memory works all the same.
    madvise(reinterpret_cast<void*>(aligned), wanted, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  return ::operator new(size);
}

void FreeLineMemory(void* memory, [[maybe_unused]] std::size_t size) noexcept {
#if defined(__linux__)
  if (size >= kMappedFrom) {
    munmap(memory, Blocks(size));
    return;
  }
#endif
  ::operator delete(memory);
}

}  // namespace tagloom
