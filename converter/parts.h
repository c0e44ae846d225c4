// Work on a long line split into parts that are done at once: part 0 on the
// calling thread, each other on a thread of its own. Where a thread cannot
// be made, its part is done on the calling thread, so the result is the
// same either way. Only for lines of many megabytes: a thread costs tens of
// microseconds to start.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tagloom {

inline constexpr std::size_t kMostParts = 4;

namespace parts_detail {
inline std::atomic<std::size_t> longWorkFrom{std::size_t{8} << 20};
inline std::atomic<std::size_t> longWorkParts{0};
}  // namespace parts_detail

// From how many bytes of a line on its work is split, and into how many
// parts (at most kMostParts): one per processor, up to three, unless tests
// set otherwise.
inline std::size_t LongWorkFrom() { return parts_detail::longWorkFrom.load(std::memory_order_relaxed); }
inline std::size_t LongWorkParts() {
  const std::size_t set = parts_detail::longWorkParts.load(std::memory_order_relaxed);
  if (set != 0) return set;
  static const std::size_t processors = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(processors, 1, 3);
}
// For tests: split work from bytes on into parts (0: the machine's choice).
inline void SetLongWork(std::size_t bytes, std::size_t parts) {
  parts_detail::longWorkFrom.store(bytes, std::memory_order_relaxed);
  parts_detail::longWorkParts.store(std::min(parts, kMostParts), std::memory_order_relaxed);
}

// Calls work(k) for every k below parts (at most kMostParts) at once, and
// returns when all are done. work must not throw.
template <typename Work>
void RunInParts(std::size_t parts, const Work& work) {
  parts = std::min(parts, kMostParts);
  std::array<std::thread, kMostParts> threads;
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      threads[k] = std::thread([&work, k] {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "tagloom-part");  // apart from the run in top and perf
#endif
        work(k);
      });
    } catch (const std::system_error&) {
      work(k);
    } catch (const std::bad_alloc&) {
      work(k);
    }
  }
  if (parts > 0) work(0);
  for (std::size_t k = 1; k < parts; ++k) {
    if (threads[k].joinable()) threads[k].join();
  }
}

}  // namespace tagloom
