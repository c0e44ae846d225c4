#include "converter/text_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "converter/text_ops.h"
#include "converter/word_ops.h"

namespace tagloom {
namespace {

// CR, LF and Ctrl-Z end a line.
bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n' || byte == kCtrlZ; }

// Marks, one bit per byte of data (bit i % 64 of word i / 64), the bytes
// that test marks; the bits past size are clear. A buffer is marked once,
// in one pass, and each line's end and first watched byte are then found
// by counting bits rather than by a search that starts again at every line.
template <typename Test>
void MarkBytes(const unsigned char* data, std::size_t size, std::uint64_t* bits, const Test& test) {
  std::size_t at = 0;
#if defined(__GNUC__)
  for (; size - at >= 64; at += 64) {
    std::uint64_t word = 0;
    for (std::size_t block = 0; block < 4; ++block) {
      word |= static_cast<std::uint64_t>(word_ops::LaneBits(test.Block(word_ops::LoadBlock(data + at + 16 * block))))
              << (16 * block);
    }
    bits[at / 64] = word;
  }
#endif
  if (at == size) return;
  std::uint64_t word = 0;
  for (std::size_t i = 0; at + i < size; ++i) word |= static_cast<std::uint64_t>(test.Byte(data[at + i]) ? 1 : 0) << i;
  bits[at / 64] = word;
}

struct LineEnds {
#if defined(__GNUC__)
  auto Block(word_ops::Block block) const { return (block == '\r') | (block == '\n') | (block == kCtrlZ); }
#endif
  bool Byte(unsigned char byte) const { return IsLineEnd(byte); }
};

// The first marked byte at or after from and before to, or to.
std::size_t NextMarked(const std::uint64_t* bits, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  std::size_t word = from / 64;
  std::uint64_t marks = bits[word] & (~std::uint64_t{0} << (from % 64));
  while (marks == 0) {
    if (++word * 64 >= to) return to;
    marks = bits[word];
  }
  return std::min(to, word * 64 + static_cast<std::size_t>(std::countr_zero(marks)));
}

}  // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize)
    : source_(std::move(source)),
      buffer_(std::max<std::size_t>(bufferSize, 1)),
      endBits_(buffer_.size() / 64 + 1),
      watchedBits_(buffer_.size() / 64 + 6) {}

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
  // What a search may read past the bytes read is set (it leads nowhere).
  std::memset(buffer_.data() + end_, 0, ByteBuffer::kSlack);
  MarkBytes(reinterpret_cast<const unsigned char*>(buffer_.data()), end_, endBits_.data(), LineEnds{});
  watchedBitsOf_ = nullptr;
  return true;
}

void LineReader::MarkWatched() {
  watched_->Mark(reinterpret_cast<const unsigned char*>(buffer_.data()), end_, watchedBits_.data());
  watchedBitsOf_ = watched_;
}

void BytePlaces::Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const {
  bytes_->WithTest([&](const auto& test) { MarkBytes(data, size, bits, test); });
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
    const std::size_t stopAt = NextMarked(endBits_.data(), position_, end_);
    if (Watching && lastLineFirstWatched_ == kNoneWatched) {
      if (watchedBitsOf_ != watched_) MarkWatched();
      const std::size_t watchedAt = NextMarked(watchedBits_.data(), position_, stopAt);
      if (watchedAt != stopAt) lastLineFirstWatched_ = lastLineLength_ + (watchedAt - position_);
    }
    const char* stop = buffer_.data() + stopAt;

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

void LineReader::WatchedBitsOf(std::size_t at, std::size_t lineLength, std::uint64_t (&bits)[4]) const {
  const std::uint64_t* const words = watchedBits_.data() + at / 64;
  const unsigned shift = at % 64;
  for (std::size_t k = 0; k < 4; ++k) {
    bits[k] = shift == 0 ? words[k] : (words[k] >> shift) | (words[k + 1] << (64 - shift));
  }
  // Only the line's own bits.
  const std::size_t length = std::min<std::size_t>(lineLength, 256);
  for (std::size_t k = 0; k < 4; ++k) {
    if (length <= 64 * k) {
      bits[k] = 0;
    } else if (length < 64 * (k + 1)) {
      bits[k] &= (std::uint64_t{1} << (length - 64 * k)) - 1;
    }
  }
}

std::size_t LineReader::ReadKeptLines(std::size_t kept, bool keepBlank, char* out, std::size_t room,
                                      std::string_view lineEnd, std::size_t& written, bool keeps, LineTaker* taker,
                                      bool* declined) {
  if (watched_ == nullptr || failed_ || ended_ || !Fill()) return 0;
  if (watchedBitsOf_ != watched_) MarkWatched();
  const bool crLf = lineEnd == "\r\n";
  const char* const data = buffer_.data();
  std::size_t lines = 0;
  std::size_t at = position_;
  // Lines that end with CR LF, written with CR LF, lie in the buffer as
  // they are written: a run of them goes by one copy.
  std::size_t runFrom = at;
  char* into = out;
  auto flushRun = [&](std::size_t to) {
    if (to == runFrom) return;
    std::memcpy(into, data + runFrom, to - runFrom);
    into += to - runFrom;
    runFrom = to;
  };
  // The lines that end before the next watched byte hold none; their ends
  // are taken one after the other from the marks.
  std::size_t watchedAt = NextMarked(watchedBits_.data(), at, end_);
  const std::uint64_t* const ends = endBits_.data();
  std::size_t word = at / 64;
  std::uint64_t marks = ends[word] & (~std::uint64_t{0} << (at % 64));
  while (true) {
    while (marks == 0) {
      if (++word * 64 >= end_) goto done;
      marks = ends[word];
    }
    const std::size_t stop = word * 64 + static_cast<std::size_t>(std::countr_zero(marks));
    const std::size_t length = stop - at;
    if (end_ - stop < 2 || length > kept || data[stop] == kCtrlZ) break;
    const bool lineCrLf = data[stop] == '\r' && data[stop + 1] == '\n';
    const std::size_t next = stop + (lineCrLf ? 2 : 1);
    bool blank = false;
    if (length == 0 || static_cast<unsigned char>(data[at]) <= 0x20) {
      blank = Trim(std::string_view(data + at, length)).empty();
    }
    if (watchedAt < stop || (!keeps && !blank)) {
      // A line for the taker, in its place.
      if (taker == nullptr || length > 256 ||
          static_cast<std::size_t>(into - out) + (at - runFrom) + LineTaker::kMostWritten + lineEnd.size() > room) {
        break;
      }
      flushRun(at);
      std::uint64_t bits[4];
      WatchedBitsOf(at, length, bits);
      const std::size_t firstWatched = watchedAt < stop ? watchedAt - at : kNoneWatched;
      const std::size_t taken = taker->Take(std::string_view(data + at, length), firstWatched, bits, into);
      if (taken == LineTaker::kNotTaken) {
        if (declined != nullptr) *declined = true;
        break;
      }
      std::memcpy(into + taken, lineEnd.data(), lineEnd.size());
      into += taken + lineEnd.size();
      runFrom = next;
      keeps = taker->KeepsLines();
    } else {
      if (blank && !keepBlank) break;  // blank lines go through the step
      const std::size_t size = length + lineEnd.size();
      if (static_cast<std::size_t>(into - out) + (at - runFrom) + size > room) break;
      if (!(crLf && lineCrLf)) {
        flushRun(at);
        std::memcpy(into, data + at, length);
        std::memcpy(into + length, lineEnd.data(), lineEnd.size());
        into += size;
        runFrom = next;
      }
#if defined(TAGLOOM_CHECKS)
      if (taker != nullptr) taker->Kept(std::string_view(data + at, length));
#endif
    }
    lastLineLength_ = length;
    ++lines;
    at = next;
    // A watched line end byte (where watched bytes are not those of codes).
    if (watchedAt < next) watchedAt = NextMarked(watchedBits_.data(), next, end_);
    if (next / 64 == word) {
      marks &= ~std::uint64_t{0} << (next % 64);
    } else {
      word = next / 64;
      marks = word * 64 < end_ ? ends[word] & (~std::uint64_t{0} << (next % 64)) : 0;
    }
  }
done:
  flushRun(at);
  position_ = at;
  lastLineFirstWatched_ = kNoneWatched;
  written += static_cast<std::size_t>(into - out);
  return lines;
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
