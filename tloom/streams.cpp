/*
 * Reads that forward to another source and add one step: copying the bytes, moving on to a second
 * source, or counting them.
 */
#include "tloom/streams.h"

namespace tagloom::tloom {

std::ptrdiff_t TeeSource::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t count = source_.Read(buffer, size);
  if (count > 0 && !copy_.Write(buffer, static_cast<std::size_t>(count))) {
    copyFailed_ = true;
    return -1;
  }
  return count;
}

std::ptrdiff_t ChainSource::Read(char* buffer, std::size_t size) {
  if (!firstDone_) {
    const std::ptrdiff_t count = first_->Read(buffer, size);
    // A negative count returns too, so a failed first source is not taken for a finished one.
    if (count != 0) return count;
    firstDone_ = true;
  }
  return second_.Read(buffer, size);
}

std::ptrdiff_t CountingSource::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t count = source_.Read(buffer, size);
  if (count > 0) counter_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
  return count;
}

}  // namespace tagloom::tloom
