// Memory for buffers that grow with a whole line: a line of 100 MB and the
// scratch space of the steps that go over it. Small requests go to the
// ordinary heap. Large ones are mapped on their own where the platform
// allows it, in whole 2 MiB blocks aligned to 2 MiB and marked for huge
// pages, so that touching them costs one page fault per 2 MiB instead of
// one per 4 KiB, and freeing them gives the memory back at once. A mapped
// buffer grows by moving its pages to a larger place, without copying them
// and without touching fresh memory for what it already holds. Elsewhere
// (Windows) they go to the ordinary heap as well.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace tagloom {

// size bytes (at least 1), or std::bad_alloc.
void* AllocateLineMemory(std::size_t size);
// Frees what AllocateLineMemory(size) gave, with the same size.
void FreeLineMemory(void* memory, std::size_t size) noexcept;
// How many bytes AllocateLineMemory(size) gives room for (whole blocks
// where it maps); that many may be asked for at no further cost.
std::size_t LineMemoryRoom(std::size_t size) noexcept;
// What AllocateLineMemory(size) gave, made newSize bytes long with its first
// kept bytes (at most both sizes) as they were; the rest is unset. The old
// memory is no longer valid, even where the new starts at the same place.
// std::bad_alloc leaves the old memory as it was.
void* ResizeLineMemory(void* memory, std::size_t size, std::size_t newSize, std::size_t kept);

// Line memory for a container of scratch values as many as a line's characters.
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

// The characters of a long line, and scratch text as long as one: the
// std::string operations that the steps use, on line memory. It keeps a NUL
// after its characters, as std::string does. Unlike std::string, resize
// leaves the characters it adds unset: every caller writes them.
class LineString {
 public:
  LineString() noexcept = default;
  explicit LineString(std::string_view text) { assign(text); }
  LineString(const LineString& other) { assign(other.view()); }
  LineString(LineString&& other) noexcept { swap(other); }
  LineString& operator=(const LineString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  LineString& operator=(LineString&& other) noexcept {
    swap(other);
    return *this;
  }
  ~LineString() {
    if (data_ != nullptr) FreeLineMemory(data_, capacity_ + 1);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  char* data() { return data_ != nullptr ? data_ : empty_; }
  const char* data() const { return data_ != nullptr ? data_ : empty_; }
  char& operator[](std::size_t i) { return data()[i]; }
  char operator[](std::size_t i) const { return data()[i]; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: read like a std::string

  void clear() { SetSize(0); }
  void reserve(std::size_t size) {
    if (size > capacity_) Grow(size, size);
  }
  // Characters past the old size are unset.
  void resize(std::size_t size) {
    if (size > capacity_) Grow(size, size);
    SetSize(size);
  }
  void swap(LineString& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // text may lie inside this string.
  void assign(std::string_view text) {
    if (Holds(text.data())) {
      std::memmove(data_, text.data(), text.size());
    } else {
      if (text.size() > capacity_) {
        SetSize(0);  // nothing to keep
        Grow(text.size(), text.size());
      }
      if (!text.empty()) std::memcpy(data_, text.data(), text.size());
    }
    SetSize(text.size());
  }
  void assign(const char* text, std::size_t size) { assign(std::string_view(text, size)); }
  // text may lie inside this string.
  void append(std::string_view text) {
    if (text.empty()) return;
    if (size_ + text.size() > capacity_) {
      if (Holds(text.data())) {
        const std::size_t at = static_cast<std::size_t>(text.data() - data_);
        Grow(size_ + text.size(), 2 * capacity_);
        text = std::string_view(data_ + at, text.size());
      } else {
        Grow(size_ + text.size(), 2 * capacity_);
      }
    }
    std::memmove(data_ + size_, text.data(), text.size());
    SetSize(size_ + text.size());
  }
  void append(const char* text, std::size_t size) { append(std::string_view(text, size)); }
  // Erases count characters at index (index at most size()) and puts text
  // there; text must not lie inside this string.
  void replace(std::size_t index, std::size_t count, const char* text, std::size_t size) {
    const std::size_t after = size_ - index - count;
    const std::size_t newSize = size_ - count + size;
    if (newSize > capacity_) Grow(newSize, 2 * capacity_);
    std::memmove(data_ + index + size, data_ + index + count, after);
    if (size > 0) std::memcpy(data_ + index, text, size);
    SetSize(newSize);
  }

  friend bool operator==(const LineString& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr std::size_t kLeastCapacity = 15;

  bool Holds(const char* p) const { return data_ != nullptr && p >= data_ && p <= data_ + capacity_; }
  void SetSize(std::size_t size) {
    size_ = size;
    if (data_ != nullptr) data_[size] = '\0';
  }
  // Room for at least needed characters, as much as wanted where that is
  // more; the characters held are kept.
  void Grow(std::size_t needed, std::size_t wanted);

  inline static char empty_[1] = {};  // what an empty string without memory shows
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // characters, without the NUL
};

}  // namespace tagloom
