#include "converter/text_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "converter/word_ops.h"

namespace tagloom {
namespace {

// CR, LF and Ctrl-Z end a line.
bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n' || byte == kCtrlZ; }

// The first CR, LF or Ctrl-Z in [p, end), or end. All three are control
// characters, which text holds few of: look for those, then check.
const char* FindLineEnd(const char* p, const char* end) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  const auto* limit = reinterpret_cast<const unsigned char*>(end);
  while (true) {
    bytes = FindByteBelow(bytes, limit, 0x20);
    if (bytes == limit || IsLineEnd(*bytes)) break;
    ++bytes;
  }
  return reinterpret_cast<const char*>(bytes);
}

// A byte below 32 or one that test marks, in one search.
template <typename Test>
struct ControlOr {
  static constexpr bool kBlocks = true;
  const Test& test;
#if defined(__GNUC__)
  auto Block(word_ops::Block block) const { return (block < 0x20) | test.Block(block); }
#endif
  std::uint64_t Word(std::uint64_t word) const { return word_ops::BytesBelow(word, 0x20) | test.Word(word); }
  bool Byte(unsigned char byte) const { return byte < 0x20 || test.Byte(byte); }
};

// The same as FindLineEnd, setting watchedAt to the first of watched's
// bytes in [p, the end found) if there is one.
const char* FindLineEndWatching(const char* p, const char* end, const ByteFinder& watched, const char*& watchedAt) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  const auto* limit = reinterpret_cast<const unsigned char*>(end);
#if defined(__SSE2__)
  if (limit - bytes >= 16) {
    // The search runs to the line end only, noting the first watched byte
    // on the way without a branch: a line with one costs no second search.
    const unsigned char* const start = bytes;
    std::uint64_t first = ~std::uint64_t{0};  // its offset from start; all ones for none yet
    const bool found = watched.WithTest([&](const auto& test) {
      std::uint32_t fresh = ~std::uint32_t{0};  // the lanes not tested before
      while (true) {
        const word_ops::Block block = word_ops::LoadBlock(bytes);
        const std::uint32_t control = word_ops::LaneBits(block < 0x20) & fresh;
        const std::uint32_t wanted = word_ops::LaneBits(test.Block(block)) & fresh & ((control - 1) & ~control);
        // Blocks come in order, so the first is the least; a block without
        // one offers all ones.
        const std::uint64_t offered = (static_cast<std::uint64_t>(bytes - start) + std::countr_zero(wanted | 0x10000u)) |
                                      (std::uint64_t{0} - static_cast<std::uint64_t>(wanted == 0));
        first = std::min(first, offered);
        if (control != 0) {
          bytes += std::countr_zero(control);
          if (IsLineEnd(*bytes)) return true;
          ++bytes;  // another control byte: on after it
        } else {
          bytes += 16;
        }
        if (limit - bytes >= 16) {
          fresh = ~std::uint32_t{0};
        } else {
          if (bytes == limit) return false;
          fresh = ~std::uint32_t{0} << (16 - (limit - bytes));
          bytes = limit - 16;
        }
      }
    });
    if (first != ~std::uint64_t{0}) watchedAt = p + first;
    return found ? reinterpret_cast<const char*>(bytes) : end;
  }
#endif
  const bool seen = watched.WithTest([&](const auto& test) {
    const ControlOr<std::remove_cvref_t<decltype(test)>> either{test};
    while (true) {
      bytes = word_ops::FindFirst(bytes, limit, either);
      if (bytes == limit) return false;
      if (test.Byte(*bytes)) return true;
      if (IsLineEnd(*bytes)) return false;
      ++bytes;
    }
  });
  if (!seen) return reinterpret_cast<const char*>(bytes);
  watchedAt = reinterpret_cast<const char*>(bytes);
  return FindLineEnd(watchedAt, end);
}

}  // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(bufferSize, 1)) {}

LineReader::~LineReader() { Close(); }

bool LineReader::Fill() {
  if (position_ < end_) return true;
  if (atPhysicalEnd_ || failed_ || !source_) return false;
  const std::ptrdiff_t count = source_->Read(buffer_.data(), buffer_.size());
  if (count < 0) {
    failed_ = true;
    return false;
  }
  if (count == 0) {
    atPhysicalEnd_ = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  return true;
}

LineReader::Result LineReader::ReadLine(TextLine& line) {
  if (watched_ != nullptr) return ReadWatching(line);
  return ReadInto<false>(line, TextLine::kLimit);
}

// Apart from the plain reading, which stays as lean as it was.
LineReader::Result LineReader::ReadWatching(TextLine& line) { return ReadInto<true>(line, TextLine::kLimit); }

LineReader::Result LineReader::ReadLine(LongLine& line) {
  line.SetLimit(std::numeric_limits<std::size_t>::max());
  return watched_ != nullptr ? ReadInto<true>(line, std::numeric_limits<std::size_t>::max())
                              : ReadInto<false>(line, std::numeric_limits<std::size_t>::max());
}

LineReader::Result LineReader::ReadLine(TextLine& line, std::string_view& inPlace) {
  inPlace = {};
  if (watched_ == nullptr) return ReadInto<false>(line, TextLine::kLimit);
  return ReadInto<true>(line, TextLine::kLimit, &inPlace);
}

LineReader::Result LineReader::ReadLine(LongLine& line, std::string_view& inPlace) {
  inPlace = {};
  line.SetLimit(std::numeric_limits<std::size_t>::max());
  if (watched_ == nullptr) return ReadInto<false>(line, std::numeric_limits<std::size_t>::max());
  return ReadInto<true>(line, std::numeric_limits<std::size_t>::max(), &inPlace);
}

template <bool Watching, typename Line>
LineReader::Result LineReader::ReadInto(Line& line, std::size_t kept, std::string_view* inPlace) {
  line.Clear();
  lastLineLength_ = 0;
  lastLineFirstWatched_ = Watching ? kNoneWatched : 0;
  if (failed_) return Result::kFailed;
  if (ended_) return Result::kEnd;
  if (!Fill()) return failed_ ? Result::kFailed : Result::kEnd;
  if (buffer_[position_] == kCtrlZ) {
    ended_ = true;
    return Result::kEnd;
  }

  while (true) {
    if (!Fill()) return failed_ ? Result::kFailed : Result::kLine;  // last line without a line end
    const char* begin = buffer_.data() + position_;
    const char* limit = buffer_.data() + end_;
    const char* stop;
    if (!Watching || lastLineFirstWatched_ != kNoneWatched) {
      stop = FindLineEnd(begin, limit);
    } else {
      const char* watchedAt = nullptr;
      stop = FindLineEndWatching(begin, limit, *watched_, watchedAt);
      if (watchedAt != nullptr) lastLineFirstWatched_ = lastLineLength_ + static_cast<std::uint64_t>(watchedAt - begin);
    }

    const auto length = static_cast<std::size_t>(stop - begin);
    // In place only when the line end and the byte after it are in the
    // buffer too: a CR last in the buffer would refill it under the view.
    if (Watching && inPlace != nullptr && lastLineFirstWatched_ == kNoneWatched && lastLineLength_ == 0 &&
        limit - stop >= 2 && length <= kept) {
      *inPlace = std::string_view(begin, length);
    } else {
      line.Append(std::string_view(begin, std::min(length, kept - line.size())));
    }
    lastLineLength_ += length;
    position_ += static_cast<std::size_t>(stop - begin);
    if (stop == limit) continue;

    const char terminator = *stop;
    if (terminator == kCtrlZ) {
      ended_ = true;  // the characters before it form the last line
      return Result::kLine;
    }
    ++position_;
    if (terminator == '\r') {
      if (Fill()) {
        if (buffer_[position_] == '\n') ++position_;
      } else if (failed_) {
        return Result::kFailed;
      }
    }
    return Result::kLine;
  }
}

bool LineReader::Close() {
  if (!source_) return true;
  const bool closed = source_->Close();
  source_.reset();
  return closed;
}

LineWriter::LineWriter(std::unique_ptr<ByteSink> sink, std::size_t bufferSize)
    : sink_(std::move(sink)), buffer_(std::max<std::size_t>(bufferSize, 1)) {}

LineWriter::LineWriter(std::unique_ptr<ByteSink> sink, ByteBuffer buffer)
    : sink_(std::move(sink)), buffer_(std::move(buffer)) {}

LineWriter::~LineWriter() { Close(); }

void LineWriter::Put(std::string_view bytes) {
  if (failed_ || !sink_) {
    failed_ = true;
    return;
  }
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) {
      Flush();
      if (failed_) return;
    }
    const std::size_t chunk = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), chunk);
    used_ += chunk;
    bytes.remove_prefix(chunk);
  }
}

void LineWriter::WriteLine(std::string_view text) {
  if (sink_ && !failed_ && buffer_.size() - used_ >= text.size() + lineEnd_.size()) {
    // The usual case: line and line end fit into the buffer as they are.
    char* out = buffer_.data() + used_;
    CopyShort(out, text.data(), text.size());
    CopyShort(out + text.size(), lineEnd_.data(), lineEnd_.size());
    used_ += text.size() + lineEnd_.size();
    return;
  }
  Put(text);
  Put(lineEnd_);
}

void LineWriter::Flush() {
  if (used_ == 0 || failed_ || !sink_) return;
  if (!sink_->Write(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

bool LineWriter::Close() {
  if (!sink_) return !failed_;
  Flush();
  if (!sink_->Close()) failed_ = true;
  sink_.reset();
  return !failed_;
}

}  // namespace tagloom
