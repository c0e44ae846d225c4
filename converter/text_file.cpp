#include "converter/text_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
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

// Where the next line begins after the line end at stop, which the buffer
// holds with the byte after it: past a CR LF, or past the one byte.
std::size_t AfterLineEnd(const char* data, std::size_t stop) {
  return stop + (data[stop] == '\r' && data[stop + 1] == '\n' ? 2 : 1);
}

// The marks of the length bytes at at, at most 256: bit i of bits[i / 64]
// for byte at + i.
void LineBits(const std::uint64_t* marks, std::size_t at, std::size_t lineLength, std::uint64_t (&bits)[4]) {
  const std::uint64_t* const words = marks + at / 64;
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

}  // namespace

// Lines prepared ahead of ReadKeptLines by a thread of its own, one buffer
// at a time. The thread walks the buffer's lines as ReadKeptLines does and
// has the marker prepare each that holds a watched place and may go to a
// taker; the reading thread finds a line's work by its place once the
// thread has published it, and leaves the line to its taker alone where
// not. The thread keeps a lead on the reading: it begins a stretch past
// where the reading is, and where the reading overtakes it, it goes on a
// stretch past that, so that the two do not work on the same lines. The
// buffer and its marks stay as they are while the thread works on them:
// Stop waits until it no longer reads them. The work of a buffer has a
// fixed room; the lines past it go without.
class LineReader::Preparer {
 public:
  struct Buffer {
    const PlaceMarker* marker;
    const char* data;
    std::size_t from;
    std::size_t end;
    const std::uint64_t* endBits;
    const std::uint64_t* watchedBits;
  };

  // The room is left unset: only what the work uses of it is ever touched.
  Preparer() : space_(new std::uint64_t[kSpaceWords]), lines_(new Line[kMostLines]), thread_([this] { Run(); }) {}
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;
  ~Preparer() {
    shared_.stop.store(true, std::memory_order_relaxed);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Only while the thread is idle (after Stop). waits: every line, from
  // the first, is prepared, and For waits for it.
  void Start(const Buffer& buffer, bool waits) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      buffer_ = buffer;
      waits_ = waits;
      published_.count.store(0, std::memory_order_relaxed);
      published_.finished.store(false, std::memory_order_relaxed);
      reading_.at.store(buffer.from, std::memory_order_relaxed);
      shared_.stop.store(false, std::memory_order_relaxed);
      next_ = 0;
      known_ = 0;
      toldAt_ = buffer.from;
      asked_ = 0;
      found_ = 0;
      working_ = true;
      pending_ = true;
    }
    changed_.notify_one();
  }

  // Returns whether the round's work was of use: the reading found it for
  // a good part of the lines it asked for.
  bool Stop() {
    shared_.stop.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex_);
    if (pending_) {
      // The thread has not woken for the round yet: it never begins.
      pending_ = false;
      working_ = false;
    }
    idle_.wait(lock, [this] { return !working_; });
    // The first round waits for the thread to begin: it does not count.
    return ++rounds_ == 1 || found_ * kOfUse >= asked_;
  }

  // The work prepared for the line of length bytes at at, or nullptr; at
  // grows from call to call.
  const void* For(std::size_t at, std::size_t length) {
    // Where the reading is, told now and then: each time the other
    // thread looks, the next telling waits on its processor.
    if (waits_ || at >= toldAt_ + kTellEvery) {
      toldAt_ = at;
      reading_.at.store(at, std::memory_order_relaxed);
    }
    while (true) {
      while (next_ < known_ && lines_[next_].at < at) ++next_;
      if (next_ < known_) {
        const Line& line = lines_[next_];
        ++asked_;
        if (line.at != at || line.length != length) return nullptr;
        ++found_;
        return space_.get() + line.offset;
      }
      // Past what was known to be published: looked at again.
      const bool finished = published_.finished.load(std::memory_order_acquire);
      const std::size_t published = published_.count.load(std::memory_order_acquire);
      if (published != known_) {
        known_ = published;
        continue;
      }
      if (!waits_ || finished) {
        ++asked_;
        return nullptr;
      }
      std::this_thread::yield();
    }
  }

 private:
  static constexpr std::size_t kSpaceWords = 64 * 1024;  // of prepared work per buffer, 512 KB
  static constexpr std::size_t kMostLines = 16 * 1024;
  static constexpr std::size_t kLineRoom = 4096;   // the most a line's work may take
  static constexpr std::size_t kLead = 16 * 1024;  // bytes from the reading to where the work goes on
  static constexpr std::size_t kNear = 4 * 1024;   // closer, and it goes on there
  static constexpr std::size_t kOfUse = 8;         // found for one in this many lines asked for, at least
  static constexpr std::size_t kPublishEvery = 8;  // lines
  static constexpr std::size_t kLookEvery = 32;    // lines between looks at where the reading is
  static constexpr std::size_t kTellEvery = 1024;  // bytes the reading goes between tellings
  struct Line {
    std::size_t at;
    std::uint32_t length;
    std::uint32_t offset;  // of its work in space_, in words
  };

  void Run() {
    while (true) {
      Buffer buffer;
      bool waits;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || pending_; });
        if (quit_) return;
        pending_ = false;
        buffer = buffer_;
        waits = waits_;
      }
      Work(buffer, waits);
      published_.finished.store(true, std::memory_order_release);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        working_ = false;
      }
      idle_.notify_all();
    }
  }

  // Where the line after the one that holds byte at begins (end where
  // none does in the buffer).
  static std::size_t LineAfter(const Buffer& buffer, std::size_t at) {
    const std::size_t stop = NextMarked(buffer.endBits, at, buffer.end);
    return buffer.end - stop < 2 ? buffer.end : AfterLineEnd(buffer.data, stop);
  }

  void Work(const Buffer& buffer, bool waits) {
    std::size_t at = waits ? buffer.from : LineAfter(buffer, reading_.at.load(std::memory_order_relaxed) + kLead);
    std::size_t used = 0;  // words of space_
    std::size_t count = 0;
    std::size_t sinceLook = 0;
    while (!shared_.stop.load(std::memory_order_relaxed) && count < kMostLines && at < buffer.end) {
      if (!waits && ++sinceLook == kLookEvery) {
        sinceLook = 0;
        const std::size_t reading = reading_.at.load(std::memory_order_relaxed);
        if (at < reading + kNear) {
          at = LineAfter(buffer, reading + kLead);
          continue;
        }
      }
      const std::size_t stop = NextMarked(buffer.endBits, at, buffer.end);
      if (buffer.end - stop < 2 || buffer.data[stop] == kCtrlZ) break;
      const std::size_t length = stop - at;
      const std::size_t next = AfterLineEnd(buffer.data, stop);
      if (length <= 256 && NextMarked(buffer.watchedBits, at, stop) < stop) {
        const std::size_t room = (kSpaceWords - used) * sizeof(std::uint64_t);
        if (room < kLineRoom) break;
        std::uint64_t bits[4];
        LineBits(buffer.watchedBits, at, length, bits);
        const std::size_t bytes =
            buffer.marker->Prepare(std::string_view(buffer.data + at, length), bits, space_.get() + used, room);
        if (bytes != 0) {
          lines_[count] = {at, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(used)};
          used += (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
          ++count;
          if (waits || count % kPublishEvery == 0) published_.count.store(count, std::memory_order_release);
        }
      }
      at = next;
    }
    published_.count.store(count, std::memory_order_release);
  }

  std::unique_ptr<std::uint64_t[]> space_;
  std::unique_ptr<Line[]> lines_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a round to work on, or the end
  std::condition_variable idle_;     // the thread has left its round
  Buffer buffer_{};
  bool waits_ = false;
  bool working_ = false;
  bool quit_ = false;
  bool pending_ = false;  // a round started that the thread has not taken up
  // What one thread writes and the other reads, each on a cache line of
  // its own.
  struct alignas(64) Published {
    std::atomic<std::size_t> count{0};
    std::atomic<bool> finished{false};
  } published_;
  struct alignas(64) Reading {
    std::atomic<std::size_t> at{0};
  } reading_;
  struct alignas(64) Shared {
    std::atomic<bool> stop{false};
  } shared_;
  // The reading thread's own: its first line not passed, and how many
  // lines it knows to be published.
  alignas(64) std::size_t next_ = 0;
  std::size_t known_ = 0;
  std::size_t toldAt_ = 0;  // where it last told the other thread it was
  std::size_t asked_ = 0;   // lines asked for this round
  std::size_t found_ = 0;   // of them, prepared
  std::size_t rounds_ = 0;  // ended
  std::thread thread_;      // last: it starts once the rest is made
};

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize)
    : source_(std::move(source)),
      buffer_(std::max<std::size_t>(bufferSize, 1)),
      endBits_(buffer_.size() / 64 + 1),
      watchedBits_(buffer_.size() / 64 + 6) {}

LineReader::~LineReader() { Close(); }

void LineReader::StartPreparer() {
  if (ahead_ == Ahead::kOff || preparerFailed_ || preparedFill_ == fills_ || !watched_->Prepares()) return;
  if (ahead_ == Ahead::kOn) {
    static const bool several = std::thread::hardware_concurrency() > 1;
    if (!several || fills_ < 2 || fills_ < restUntilFill_) return;
  }
  if (!preparer_) {
    try {
      preparer_ = std::make_unique<Preparer>();
    } catch (const std::system_error&) {
      preparerFailed_ = true;  // the lines go without
      return;
    }
  }
  preparer_->Start({watched_, buffer_.data(), position_, end_, endBits_.data(), watchedBits_.data()},
                   ahead_ == Ahead::kEveryLine);
  preparedFill_ = fills_;
}

void LineReader::StopPreparer() {
  if (preparedFill_ == 0) return;
  // Where the marker finds little to prepare, the thread costs more than it
  // saves: it rests for a few buffers.
  if (!preparer_->Stop() && ahead_ == Ahead::kOn) restUntilFill_ = fills_ + kRestFills;
  preparedFill_ = 0;
}

bool LineReader::Fill() {
  if (position_ < end_) return true;
  if (atPhysicalEnd_ || failed_ || !source_) return false;
  StopPreparer();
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
  ++fills_;
  // What a search may read past the bytes read is set (it leads nowhere).
  std::memset(buffer_.data() + end_, 0, ByteBuffer::kSlack);
  MarkBytes(reinterpret_cast<const unsigned char*>(buffer_.data()), end_, endBits_.data(), LineEnds{});
  watchedBitsOf_ = nullptr;
  return true;
}

void LineReader::MarkWatched() {
  StopPreparer();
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
  LineBits(watchedBits_.data(), at, lineLength, bits);
}

std::size_t LineReader::ReadKeptLines(std::size_t kept, bool keepBlank, char* out, std::size_t room,
                                      std::string_view lineEnd, std::size_t& written, bool keeps, LineTaker* taker,
                                      bool* declined) {
  if (watched_ == nullptr || failed_ || ended_ || !Fill()) return 0;
  if (watchedBitsOf_ != watched_) MarkWatched();
  if (taker != nullptr) StartPreparer();
  Preparer* const preparer = preparedFill_ != 0 ? preparer_.get() : nullptr;
  const std::size_t mostWritten = taker != nullptr ? taker->MostWritten() : 0;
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
    const std::size_t next = AfterLineEnd(data, stop);
    const bool lineCrLf = next - stop == 2;
    bool blank = false;
    if (length == 0 || static_cast<unsigned char>(data[at]) <= 0x20) {
      blank = Trim(std::string_view(data + at, length)).empty();
    }
    if (watchedAt < stop || (!keeps && !blank)) {
      // A line for the taker, in its place.
      if (taker == nullptr || length > 256 ||
          static_cast<std::size_t>(into - out) + (at - runFrom) + mostWritten + lineEnd.size() > room) {
        break;
      }
      flushRun(at);
      std::uint64_t bits[4];
      WatchedBitsOf(at, length, bits);
      const std::size_t firstWatched = watchedAt < stop ? watchedAt - at : kNoneWatched;
      const void* const prepared = preparer != nullptr ? preparer->For(at, length) : nullptr;
      const std::size_t taken = taker->Take(std::string_view(data + at, length), firstWatched, bits, into, prepared);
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
  StopPreparer();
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
