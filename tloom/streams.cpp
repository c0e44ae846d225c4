#include "tloom/streams.h"

#include <cstring>

#include "converter/word_ops.h"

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

std::ptrdiff_t LongLineWatch::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t count = source_.Read(buffer, size);
  if (count > 0 && !ended_) Watch(buffer, static_cast<std::size_t>(count));
  if (count == 0 && !ended_) {
    EndLine();  // a last line without a line end
    ended_ = true;
  }
  return count;
}

bool LongLineWatch::Close() { return true; }

void LongLineWatch::EndLine() {
  if (length_ > kLineLimit) report_(line_, length_);
  ++line_;
  length_ = 0;
}

void LongLineWatch::Watch(const char* bytes, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = p + size;
  if (afterCr_ && *p == '\n') ++p;  // the LF of a CR LF split between two reads
  afterCr_ = false;
  while (p < end) {
    // Line ends and Ctrl-Z are control characters, which text holds few of.
    const unsigned char* stop = FindByteBelow(p, end, 0x20);
    length_ += static_cast<std::uint64_t>(stop - p);
    if (stop == end) return;
    const unsigned char c = *stop;
    p = stop + 1;
    if (c == '\r' || c == '\n') {
      EndLine();
      if (c == '\r' && p < end && *p == '\n') ++p;
      afterCr_ = c == '\r' && p == end;
    } else if (c == kCtrlZ) {
      if (length_ > 0) EndLine();  // the characters before it form the last line
      ended_ = true;
      return;
    } else {
      ++length_;
    }
  }
}

bool LfSink::Write(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t used = 0;
    std::size_t taken = 0;
    while (taken < size && used < buffer_.size()) {
      const char* cr = static_cast<const char*>(std::memchr(data + taken, '\r', size - taken));
      const std::size_t stop = cr == nullptr ? size : static_cast<std::size_t>(cr - data);
      const std::size_t chunk = std::min(stop - taken, buffer_.size() - used);
      std::memcpy(buffer_.data() + used, data + taken, chunk);
      used += chunk;
      taken += chunk;
      if (taken == stop && cr != nullptr) ++taken;  // the CR itself
    }
    if (!sink_.Write(buffer_.data(), used)) return false;
    data += taken;
    size -= taken;
  }
  return true;
}

}  // namespace tagloom::tloom
