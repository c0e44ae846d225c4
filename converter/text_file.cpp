#include "converter/text_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "converter/text_ops.h"
#include "converter/word_ops.h"

#if defined(__linux__)
#include <pthread.h>
#endif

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

// Where the first line begins that begins past at in the end bytes of data
// marked in endBits, or end where none does with its line end there.
std::size_t LineAfter(const char* data, const std::uint64_t* endBits, std::size_t at, std::size_t end) {
  const std::size_t stop = NextMarked(endBits, at, end);
  return end - stop < 2 ? end : AfterLineEnd(data, stop);
}

// A pause within a loop that waits for the other thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Whether the length bytes at line are blank (only bytes 0 to 32).
bool IsBlank(const char* line, std::size_t length) {
  return length == 0 || (static_cast<unsigned char>(line[0]) <= 0x20 && Trim(std::string_view(line, length)).empty());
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
// Where the taker takes ahead, a round is a stretch instead: the thread
// takes the lines from a split of the buffer on, up to where the next
// thread's stretch begins, as ReadKeptLines would, into a text of its
// own, and marks where each line ends and what the taker's state is there.
class LineReader::Preparer {
 public:
  struct Buffer {
    const PlaceMarker* marker;
    const char* data;
    std::size_t from;
    std::size_t end;
    const std::uint64_t* endBits;
    const std::uint64_t* watchedBits;
    // A stretch's: its taker (nullptr: the round prepares lines), the
    // taker's state at from, and ReadKeptLines's arguments.
    const LineTaker* taker = nullptr;
    std::size_t to = 0;  // where the next stretch begins, or end
    std::uint32_t state = 0;
    std::size_t kept = 0;
    bool keepBlank = false;
    std::string_view lineEnd;
  };
  // Where a stretch's line begins, how much of the text the lines before
  // it took, the length of the line before it and the taker's state there
  // (a buffer of stretches is below 4 GB).
  struct Mark {
    std::uint32_t at;
    std::uint32_t out;
    std::uint32_t lastLength;
    std::uint32_t state;
  };

  // The room is left unset: only what the work uses of it is ever touched.
  Preparer()
      : space_(new std::uint64_t[kSpaceWords]),
        lines_(new Line[kMostLines]),
        text_(new char[kTextRoom + ByteBuffer::kSlack]),
        marks_(new Mark[kMostMarks]),
        gaps_(new std::uint32_t[kMostMarks]),
        thread_([this] { Run(); }) {}
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;
  ~Preparer() {
    shared_.stop.store(true, std::memory_order_relaxed);
    quit_.store(true, std::memory_order_seq_cst);
    { const std::lock_guard<std::mutex> lock(mutex_); }  // past its last look, if it is going to sleep
    changed_.notify_all();
    thread_.join();
  }

  // Only while the thread is idle (after Stop). waits: every line, from
  // the first, is prepared, and For waits for it.
  void Start(const Buffer& buffer, bool waits) {
    buffer_ = buffer;
    waits_ = waits;
    published_.count.store(0, std::memory_order_relaxed);
    published_.gaps.store(0, std::memory_order_relaxed);
    published_.finished.store(false, std::memory_order_relaxed);
    reading_.at.store(buffer.from, std::memory_order_relaxed);
    shared_.stop.store(false, std::memory_order_relaxed);
    next_ = 0;
    known_ = 0;
    toldAt_ = buffer.from;
    asked_ = 0;
    found_ = 0;
    round_.store(kPosted, std::memory_order_seq_cst);
    // Only a thread gone to sleep needs waking (which costs this one more).
    if (sleeping_.load(std::memory_order_seq_cst)) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      changed_.notify_one();
    }
  }

  // Returns whether the round's work was of use: the reading found it for
  // a good part of the lines it asked for.
  bool Stop() {
    shared_.stop.store(true, std::memory_order_relaxed);
    int posted = kPosted;
    if (!round_.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) {
      // At work: it stops within a line.
      for (unsigned spins = 0; round_.load(std::memory_order_acquire) != kIdle; ++spins) {
        if (spins < kStopSpins) {
          CpuRelax();
        } else {
          std::this_thread::yield();
        }
      }
    }  // else the thread has not taken the round up: it never begins
    // The first round waits for the thread to begin: it does not count.
    return ++rounds_ == 1 || found_ * kOfUse >= asked_;
  }

  // A stretch's marks published so far (mark 0 is its start, mark i is
  // after its line i), at least as many of its gaps, and whether the round
  // has ended; where the round waits, only once it has.
  std::size_t Marks(bool& finished, std::size_t& gaps) const {
    while (true) {
      finished = published_.finished.load(std::memory_order_acquire);
      if (finished || !waits_) break;
      std::this_thread::yield();
    }
    const std::size_t count = published_.count.load(std::memory_order_acquire);
    gaps = published_.gaps.load(std::memory_order_acquire);
    return count;
  }
  const Mark& MarkAt(std::size_t index) const { return marks_[index]; }
  // The marks whose line before them the text does not hold, in order.
  std::size_t GapAt(std::size_t index) const { return gaps_[index]; }
  const char* Text() const { return text_.get(); }
  // The stretch is left: the thread ends it.
  void EndStretch() { shared_.stop.store(true, std::memory_order_relaxed); }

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
  static constexpr std::size_t kLineRoom = 4096;        // the most a line's work may take
  static constexpr std::size_t kLead = 16 * 1024;       // bytes from the reading to where the work goes on
  static constexpr std::size_t kNear = 4 * 1024;        // closer, and it goes on there
  static constexpr std::size_t kOfUse = 8;              // found for one in this many lines asked for, at least
  static constexpr std::size_t kPublishEvery = 8;       // lines
  static constexpr std::size_t kLookEvery = 32;         // lines between looks at where the reading is
  static constexpr std::size_t kTellEvery = 1024;       // bytes the reading goes between tellings
  static constexpr std::size_t kTextRoom = 512 * 1024;  // of a stretch's text
  static constexpr std::size_t kMostMarks = 16 * 1024;
  static constexpr std::chrono::microseconds kLookFor{200};
  static constexpr unsigned kStopSpins = 1u << 16;
  struct Line {
    std::size_t at;
    std::uint32_t length;
    std::uint32_t offset;  // of its work in space_, in words
  };

  void Run() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "tagloom-ahead");  // apart from the reading in top and perf
#endif
    bool stretched = false;
    while (TakeRound(stretched)) {
      const Buffer buffer = buffer_;
      stretched = buffer.taker != nullptr;
      if (stretched) {
        TakeStretch(buffer);
      } else {
        Work(buffer, waits_);
      }
      published_.finished.store(true, std::memory_order_release);
      round_.store(kIdle, std::memory_order_release);
    }
  }

  // Waits for the next round and takes it up; false at the end. After a
  // stretch it looks for a while before it goes to sleep: the next round
  // is usually near, and waking a sleeping thread costs the reading's
  // thread much more than the looking costs this one. Lines prepared ahead
  // save the reading less, and would not pay for the looking.
  bool TakeRound(bool looks) {
    auto take = [this] {
      int posted = kPosted;
      return round_.load(std::memory_order_acquire) == kPosted &&
             round_.compare_exchange_strong(posted, kWorking, std::memory_order_acq_rel);
    };
    const auto until = std::chrono::steady_clock::now() + (looks ? kLookFor : std::chrono::microseconds{0});
    for (unsigned spins = 1;; ++spins) {
      if (quit_.load(std::memory_order_relaxed)) return false;
      if (take()) return true;
      if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      CpuRelax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.store(true, std::memory_order_seq_cst);
    while (true) {
      int posted = kPosted;
      if (quit_.load(std::memory_order_seq_cst) ||
          round_.compare_exchange_strong(posted, kWorking, std::memory_order_seq_cst)) {
        sleeping_.store(false, std::memory_order_relaxed);
        return !quit_.load(std::memory_order_relaxed);
      }
      changed_.wait(lock);
    }
  }

  void Work(const Buffer& buffer, bool waits) {
    std::size_t at =
        waits ? buffer.from
              : LineAfter(buffer.data, buffer.endBits, reading_.at.load(std::memory_order_relaxed) + kLead, buffer.end);
    std::size_t used = 0;  // words of space_
    std::size_t count = 0;
    std::size_t sinceLook = 0;
    while (!shared_.stop.load(std::memory_order_relaxed) && count < kMostLines && at < buffer.end) {
      if (!waits && ++sinceLook == kLookEvery) {
        sinceLook = 0;
        const std::size_t reading = reading_.at.load(std::memory_order_relaxed);
        if (at < reading + kNear) {
          at = LineAfter(buffer.data, buffer.endBits, reading + kLead, buffer.end);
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

  // The lines from buffer.from on, as ReadKeptLines takes them, until one
  // it would not take or the end of the room. Each line's mark is
  // published as soon as the line is done.
  void TakeStretch(const Buffer& buffer) {
    const LineTaker& taker = *buffer.taker;
    const std::size_t mostWritten = taker.MostWritten();
    const std::string_view lineEnd = buffer.lineEnd;
    std::size_t at = buffer.from;
    std::size_t out = 0;
    std::uint64_t lastLength = 0;
    std::uint32_t state = buffer.state;
    bool keeps = taker.KeepsLinesIn(state);
    std::size_t count = 0;
    std::size_t gaps = 0;
    auto mark = [&](bool took) {
      if (!took) {
        gaps_[gaps++] = static_cast<std::uint32_t>(count);
        published_.gaps.store(gaps, std::memory_order_release);
      }
      marks_[count++] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(out),
                         static_cast<std::uint32_t>(lastLength), state};
      published_.count.store(count, std::memory_order_release);
    };
    mark(true);
    while (!shared_.stop.load(std::memory_order_relaxed) && count < kMostMarks && at < buffer.to) {
      const std::size_t stop = NextMarked(buffer.endBits, at, buffer.end);
      const std::size_t length = stop - at;
      if (buffer.end - stop < 2 || buffer.data[stop] == kCtrlZ) break;
      if (std::max(length, mostWritten) + lineEnd.size() > kTextRoom - out) break;
      const char* const line = buffer.data + at;
      const bool blank = IsBlank(line, length);
      const std::size_t watchedAt = NextMarked(buffer.watchedBits, at, stop);
      // A line that ReadKeptLines leaves to the reading's own way is left
      // out, and the lines after it are taken as if it changed no state.
      bool took = false;
      if (length > buffer.kept) {
        // Cut on reading: the reading's own way.
      } else if (watchedAt < stop || (!keeps && !blank)) {
        std::size_t taken = LineTaker::kNotTaken;
        if (length <= 256) {
          std::uint64_t bits[4];
          LineBits(buffer.watchedBits, at, length, bits);
          taken = taker.TakeAhead(std::string_view(line, length), watchedAt < stop ? watchedAt - at : kNoneWatched,
                                  bits, text_.get() + out, state);
        }
        if (taken != LineTaker::kNotTaken) {
          std::memcpy(text_.get() + out + taken, lineEnd.data(), lineEnd.size());
          out += taken + lineEnd.size();
          keeps = taker.KeepsLinesIn(state);
          took = true;
        }
      } else if (!blank || buffer.keepBlank) {
        std::memcpy(text_.get() + out, line, length);
        std::memcpy(text_.get() + out + length, lineEnd.data(), lineEnd.size());
        out += length + lineEnd.size();
        took = true;
      }  // else a blank line that goes through the step
      lastLength = length;
      at = AfterLineEnd(buffer.data, stop);
      mark(took);
    }
  }

  std::unique_ptr<std::uint64_t[]> space_;
  std::unique_ptr<Line[]> lines_;
  std::unique_ptr<char[]> text_;
  std::unique_ptr<Mark[]> marks_;
  std::unique_ptr<std::uint32_t[]> gaps_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a round to work on, or the end, for a thread asleep
  Buffer buffer_{};
  bool waits_ = false;
  // The round: none (or ended), started and not taken up, at work.
  enum Round : int { kIdle, kPosted, kWorking };
  alignas(64) std::atomic<int> round_{kIdle};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> quit_{false};
  // What one thread writes and the other reads, each on a cache line of
  // its own.
  struct alignas(64) Published {
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> gaps{0};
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

void LineReader::StartPreparer(const LineTaker& taker, std::size_t kept, bool keepBlank, std::string_view lineEnd) {
  if (ahead_ == Ahead::kOff || preparerFailed_ || preparedFill_ == fills_) return;
  const bool stretch = ahead_ != Ahead::kEveryLine && end_ <= kMostStretchBuffer && taker.TakesAhead() &&
                       (ahead_ == Ahead::kEveryStretch || fills_ >= stretchesRestUntilFill_);
  if (!stretch && !watched_->Prepares()) return;
  if (ahead_ == Ahead::kOn) {
    static const bool several = std::thread::hardware_concurrency() > 1;
    if (!several || fills_ < 2 || (!stretch && fills_ < restUntilFill_)) return;
  }
  Preparer::Buffer buffer{watched_, buffer_.data(), position_, end_, endBits_.data(), watchedBits_.data(),
                          nullptr,  end_,           0,         0,    false,           {}};
  auto lineAfter = [this](std::size_t at) { return LineAfter(buffer_.data(), endBits_.data(), at, end_); };
  std::size_t secondFrom = end_;
  if (stretch) {
    // From the first line that begins past the split of what is left; a
    // second thread, where the machine has a third processor, from the
    // middle of the rest.
    buffer.from = lineAfter(position_ + (end_ - position_) * aheadSplit_ / kSplitParts);
    if (buffer.from == end_) return;
    static const bool more = std::thread::hardware_concurrency() > 2;
    if (more || ahead_ != Ahead::kOn) secondFrom = lineAfter(buffer.from + (end_ - buffer.from) / 2);
    buffer.to = secondFrom;
    buffer.taker = &taker;
    // The state at the split is not known yet: the taker's state now where
    // it was in it at the previous buffer's start too, else the state it
    // starts in (a mode that lasts goes on; one switched on for a few
    // lines, as a list's, is mostly over by the split).
    const std::uint32_t now = taker.State();
    buffer.state = now == lastStartState_ ? now : 0;
    lastStartState_ = now;
    buffer.kept = kept;
    buffer.keepBlank = keepBlank;
    buffer.lineEnd = lineEnd;
  }
  if (!MakePreparer(0)) {
    preparerFailed_ = true;  // no thread or no room for it: the lines go without
    return;
  }
  preparers_[0]->Start(buffer, ahead_ != Ahead::kOn);
  started_ = 1;
  preparedFill_ = fills_;
  if (stretch) {
    takingAhead_ = true;
    aheadArrived_ = false;
    stretchFrom_[0] = buffer.from;
    if (secondFrom < end_ && MakePreparer(1)) {
      buffer.from = secondFrom;
      buffer.to = end_;
      preparers_[1]->Start(buffer, ahead_ != Ahead::kOn);
      stretchFrom_[1] = secondFrom;
      started_ = 2;
    }
    stretch_ = 0;
    aheadAt_ = stretchFrom_[0];
    aheadMark_ = 0;
    aheadGap_ = 0;
    aheadTaken_ = 0;
    aheadMismatches_ = 0;
  }
}

bool LineReader::MakePreparer(std::size_t index) {
  if (preparers_[index]) return true;
  try {
    preparers_[index] = std::make_unique<Preparer>();
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

LineReader::AheadCopy LineReader::CopyTakenAhead(std::size_t& at, char*& into, std::size_t room, LineTaker& taker,
                                                 std::string_view lineEnd, std::size_t& lines) {
  const Preparer& preparer = *preparers_[stretch_];
  bool finished = false;
  std::size_t gaps = 0;
  const std::size_t published = preparer.Marks(finished, gaps);
  if (!aheadArrived_ && stretch_ == 0) {
    // Where the thread has ended its stretch before the reading gets there,
    // the next begins earlier; where the reading overtakes it, later.
    aheadArrived_ = true;
    if (finished && aheadSplit_ > kFewestSplitParts) --aheadSplit_;
    if (!finished && aheadSplit_ < kMostSplitParts) ++aheadSplit_;
  }
  while (aheadMark_ < published && preparer.MarkAt(aheadMark_).at < at) ++aheadMark_;
  if (aheadMark_ == published) {
    // The thread has not come as far as the reading, or stopped before:
    // the reading goes on alone.
    EndTakingAhead();
    return AheadCopy::kNone;
  }
  const Preparer::Mark& first = preparer.MarkAt(aheadMark_);
  if (first.at != at || first.state != taker.State()) {
    // Taken from another state, or not a line of the reading's: the
    // reading takes this line itself and looks again at the next.
    aheadAt_ = first.at != at ? first.at : at + 1;
    ++aheadMismatches_;
    return AheadCopy::kNone;
  }
  // The lines up to the next gap, as many as room holds.
  while (aheadGap_ < gaps && preparer.GapAt(aheadGap_) <= aheadMark_) ++aheadGap_;
  const std::size_t limit = aheadGap_ < gaps ? std::min(published, preparer.GapAt(aheadGap_)) - 1 : published - 1;
  std::size_t last = aheadMark_;
  for (std::size_t high = limit; last < high;) {
    const std::size_t middle = (last + high + 1) / 2;
    if (preparer.MarkAt(middle).out - first.out <= room) {
      last = middle;
    } else {
      high = middle - 1;
    }
  }
  if (last == aheadMark_) {
    if (last + 1 == published) {
      EndTakingAhead();
      return AheadCopy::kNone;
    }
    if (limit > last) return AheadCopy::kFull;
    // A line the stretch left out: the reading takes it its own way.
    aheadAt_ = at + 1;
    return AheadCopy::kNone;
  }
  const Preparer::Mark& mark = preparer.MarkAt(last);
  const std::size_t size = mark.out - first.out;
#if defined(TAGLOOM_CHECKS)
  CheckTakenAhead(at, mark.at, std::string_view(preparer.Text() + first.out, size), taker, lineEnd);
  TAGLOOM_CHECK(taker.State() == mark.state);
#else
  static_cast<void>(lineEnd);
#endif
  std::memcpy(into, preparer.Text() + first.out, size);
  into += size;
  lines += last - aheadMark_;
  aheadTaken_ += last - aheadMark_;
  linesTakenAhead_ += last - aheadMark_;
  lastLineLength_ = mark.lastLength;
  taker.SetState(mark.state);
  at = mark.at;
  aheadMark_ = last;
  aheadAt_ = at;
  // At the thread's last line so far: it stops there, for the reading
  // would soon overtake it.
  if (last + 1 == published) EndTakingAhead();
  return AheadCopy::kCopied;
}

void LineReader::EndTakingAhead() {
  if (aheadAt_ == kNoAhead) return;
  preparers_[stretch_]->EndStretch();
  aheadAt_ = kNoAhead;
  if (stretch_ + 1 < started_) {
    // On to the next thread's stretch.
    ++stretch_;
    aheadAt_ = stretchFrom_[stretch_];
    aheadMark_ = 0;
    aheadGap_ = 0;
  }
}

#if defined(TAGLOOM_CHECKS)
// The lines from at to to, through the taker here, give text.
void LineReader::CheckTakenAhead(std::size_t at, std::size_t to, std::string_view text, LineTaker& taker,
                                 std::string_view lineEnd) {
  const char* const data = buffer_.data();
  std::string expected;
  std::vector<char> taken(taker.MostWritten() + ByteBuffer::kSlack);
  while (at < to) {
    const std::size_t stop = NextMarked(endBits_.data(), at, end_);
    const std::size_t length = stop - at;
    const std::string_view line(data + at, length);
    const std::size_t watchedAt = NextMarked(watchedBits_.data(), at, stop);
    if (watchedAt < stop || (!taker.KeepsLines() && !IsBlank(line.data(), length))) {
      std::uint64_t bits[4];
      WatchedBitsOf(at, length, bits);
      const std::size_t size =
          taker.Take(line, watchedAt < stop ? watchedAt - at : kNoneWatched, bits, taken.data(), nullptr);
      TAGLOOM_CHECK(size != LineTaker::kNotTaken);
      expected.append(taken.data(), size);
    } else {
      taker.Kept(line);
      expected.append(line);
    }
    expected.append(lineEnd);
    at = AfterLineEnd(data, stop);
  }
  TAGLOOM_CHECK(at == to && expected == text);
}
#endif

void LineReader::StopPreparer() {
  if (preparedFill_ == 0) return;
  if (takingAhead_) {
    // Where the reading was seldom in the state a stretch was taken from,
    // the stretches rest for a few buffers.
    if (ahead_ == Ahead::kOn && aheadTaken_ < aheadMismatches_) stretchesRestUntilFill_ = fills_ + kRestFills;
    takingAhead_ = false;
    aheadAt_ = kNoAhead;
  }
  // Where the marker finds little to prepare, the thread costs more than it
  // saves: it rests for a few buffers.
  if (!preparers_[0]->Stop() && ahead_ == Ahead::kOn) restUntilFill_ = fills_ + kRestFills;
  for (std::size_t i = 1; i < started_; ++i) preparers_[i]->Stop();
  started_ = 0;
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
  if (taker != nullptr) StartPreparer(*taker, kept, keepBlank, lineEnd);
  Preparer* const preparer = preparedFill_ != 0 && !takingAhead_ ? preparers_[0].get() : nullptr;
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
    if (at >= aheadAt_ && taker != nullptr) {
      // Where the other thread has taken the lines already.
      flushRun(at);
      const AheadCopy copied =
          CopyTakenAhead(at, into, room - static_cast<std::size_t>(into - out), *taker, lineEnd, lines);
      if (copied == AheadCopy::kFull) break;
      if (copied == AheadCopy::kCopied) {
        runFrom = at;
        keeps = taker->KeepsLines();
        if (watchedAt < at) watchedAt = NextMarked(watchedBits_.data(), at, end_);
        word = at / 64;
        marks = word * 64 < end_ ? ends[word] & (~std::uint64_t{0} << (at % 64)) : 0;
        continue;
      }
    }
    while (marks == 0) {
      if (++word * 64 >= end_) goto done;
      marks = ends[word];
    }
    const std::size_t stop = word * 64 + static_cast<std::size_t>(std::countr_zero(marks));
    const std::size_t length = stop - at;
    if (end_ - stop < 2 || length > kept || data[stop] == kCtrlZ) break;
    const std::size_t next = AfterLineEnd(data, stop);
    const bool lineCrLf = next - stop == 2;
    const bool blank = IsBlank(data + at, length);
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

// The result is lost here; a caller that must know whether the data was written calls Close
// itself.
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
  // Otherwise Put splits the line across flushes: with 4 bytes free, "abcd" and CR LF need 6, so
  // the text fills the buffer and the line end follows after a flush.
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
  // The bytes are dropped even when the write failed; failed_ then keeps anything more from being
  // written.
  used_ = 0;
}

bool LineWriter::Close() {
  if (!sink_) return !failed_;
  Flush();
  // The sink is closed even after a failed flush, and a failure of either one shows in the result.
  if (!sink_->Close()) failed_ = true;
  sink_.reset();
  return !failed_;
}

}  // namespace tagloom
