#include "converter/line_memory.h"

#include <algorithm>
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

bool Mapped(std::size_t size) { return size >= kMappedFrom; }
std::size_t Blocks(std::size_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// size bytes, a whole number of blocks, at a block boundary, or nullptr.
void* MapBlocks(std::size_t size) {
  // Mapped one block too long, then trimmed at both ends to an aligned
  // run of blocks: only aligned blocks can be huge pages.
  if (size + kBlock < size) return nullptr;
  void* mapped = mmap(nullptr, size + kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kBlock - 1) / kBlock * kBlock;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t tail = start + size + kBlock - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only a hint: without huge pages the memory works all the same.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

void* AllocateLineMemory(std::size_t size) {
#if defined(__linux__)
  if (Mapped(size)) {
    const std::size_t wanted = Blocks(size);
    void* memory = wanted < size ? nullptr : MapBlocks(wanted);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
#endif
  return ::operator new(size);
}

void FreeLineMemory(void* memory, [[maybe_unused]] std::size_t size) noexcept {
#if defined(__linux__)
  if (Mapped(size)) {
    munmap(memory, Blocks(size));
    return;
  }
#endif
  ::operator delete(memory);
}

std::size_t LineMemoryRoom(std::size_t size) noexcept {
#if defined(__linux__)
  if (Mapped(size) && Blocks(size) >= size) return Blocks(size);
#endif
  return size;
}

void* ResizeLineMemory(void* memory, std::size_t size, std::size_t newSize, std::size_t kept) {
  kept = std::min({kept, size, newSize});
#if defined(__linux__)
  if (Mapped(size) && Mapped(newSize)) {
    const std::size_t from = Blocks(size);
    const std::size_t to = Blocks(newSize);
    if (to < newSize) throw std::bad_alloc();
    if (to == from) return memory;
    if (to < from) {
      munmap(static_cast<char*>(memory) + to, from - to);
      return memory;
    }
    // The pages move to an aligned place of the new size, and so stay huge
    // pages; the kernel moves their tables, not their bytes.
    void* target = MapBlocks(to);
    if (target == nullptr) throw std::bad_alloc();
    void* moved = mremap(memory, from, to, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved != MAP_FAILED) return moved;
    // Where the kernel refuses the move, the bytes are copied; a refused
    // move may already have taken the target away, so it is mapped again.
    munmap(target, to);
    target = MapBlocks(to);
    if (target == nullptr) throw std::bad_alloc();
    std::memcpy(target, memory, kept);
    munmap(memory, from);
    return target;
  }
#endif
  void* grown = AllocateLineMemory(newSize);
  if (kept > 0) std::memcpy(grown, memory, kept);
  FreeLineMemory(memory, size);
  return grown;
}

void LineString::Grow(std::size_t needed, std::size_t wanted) {
  if (needed >= static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  const std::size_t bytes = LineMemoryRoom(std::max({needed, wanted, kLeastCapacity}) + 1);
  char* grown = static_cast<char*>(data_ == nullptr ? AllocateLineMemory(bytes)
                                                    : ResizeLineMemory(data_, capacity_ + 1, bytes, size_));
  data_ = grown;
  capacity_ = bytes - 1;
  data_[size_] = '\0';
}

}  // namespace tagloom
