// Text files by the program's conventions, over small byte-level interfaces
// that each platform implements. The converter itself never opens a file.
//
// Reading: a line ends at CR (with one LF right after it) or at an LF alone;
// a line keeps its first 255 characters and the rest up to its line end is
// skipped (read into a LongLine, it is kept whole); the input ends at the
// physical end or at the first Ctrl-Z; a last line without a line end is a
// line, and a line end at the very end opens no further empty line. Writing: every line ends with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "converter/text_line.h"
#include "converter/word_ops.h"

namespace tagloom {

// Raw bytes of an open file, as the platform delivers them.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes; returns the count, 0 at the physical end, -1 on failure.
  virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
  // Returns false when closing fails.
  virtual bool Close() = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all size bytes; returns false on failure.
  virtual bool Write(const char* data, std::size_t size) = 0;
  // Returns false when closing fails (data not safely written).
  virtual bool Close() = 0;
};

// A heap buffer whose bytes start out unset (they are always written before
// they are read), so that making one costs nothing per byte. kSlack more
// bytes follow its size, so that a search may read a block past a line at
// its end and a fixed-size copy may write past what it copies.
class ByteBuffer {
 public:
  static constexpr std::size_t kSlack = 64;
  explicit ByteBuffer(std::size_t size) : data_(new char[size + kSlack]), size_(size) {}
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) { return data_[i]; }
  char operator[](std::size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Marks the places of some bytes where something (a code) may begin, one
// bit per byte: bit i % 64 of bits[i / 64] for data[i]. data may be read
// up to 17 bytes past size. Every place where it begins is marked; others
// may be too.
//
// A marker may also do ahead, on another thread, the part of a line's work
// that depends on the line alone (see LineReader::PrepareAhead): Prepare
// writes it into space (room bytes, at least 4096, aligned for any scalar)
// and returns the bytes used, 0 where it does nothing for the line; bits
// are the line's marks as a LineTaker gets them. It may only read the
// line, bits and what does not change while lines are read.
class PlaceMarker {
 public:
  virtual ~PlaceMarker() = default;
  virtual void Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const = 0;
  virtual bool Prepares() const { return false; }
  virtual std::size_t Prepare(std::string_view line, const std::uint64_t* bits, void* space, std::size_t room) const {
    static_cast<void>(line);
    static_cast<void>(bits);
    static_cast<void>(space);
    static_cast<void>(room);
    return 0;
  }
};

// The places that hold one of a ByteFinder's bytes; lines are prepared by
// another marker, where one is set, whose work takes these marks.
class BytePlaces : public PlaceMarker {
 public:
  explicit BytePlaces(const ByteFinder* bytes = nullptr) : bytes_(bytes) {}
  void Set(const ByteFinder* bytes) { bytes_ = bytes; }
  void SetPreparer(const PlaceMarker* preparer) { preparer_ = preparer; }
  const ByteFinder* bytes() const { return bytes_; }
  void Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const override;
  bool Prepares() const override { return preparer_ != nullptr && preparer_->Prepares(); }
  std::size_t Prepare(std::string_view line, const std::uint64_t* bits, void* space, std::size_t room) const override {
    return preparer_ != nullptr ? preparer_->Prepare(line, bits, space, room) : 0;
  }

 private:
  const ByteFinder* bytes_;
  const PlaceMarker* preparer_ = nullptr;
};

// Takes the lines that a reader does not keep as they are, where they lie
// (see LineReader::ReadKeptLines).
class LineTaker {
 public:
  static constexpr std::size_t kNotTaken = ~std::size_t{0};
  static constexpr std::size_t kMostWritten = 255;
  // For lines kept whole, which nothing cuts at 255 characters.
  static constexpr std::size_t kMostWrittenWhole = 1024;
  virtual ~LineTaker() = default;
  // The most Take writes of a line: kMostWritten or kMostWrittenWhole.
  virtual std::size_t MostWritten() const { return kMostWritten; }
  // What line becomes, written into out (MostWritten bytes, and
  // ByteBuffer::kSlack more that are not kept), and its length; kNotTaken
  // where it does not take the line. firstWatched and watchedBits: where
  // the line holds watched places (bit i of watchedBits[i / 64] for its
  // byte i). prepared: what the watched places' marker prepared for the
  // line (see PlaceMarker), or nullptr.
  virtual std::size_t Take(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits,
                           char* out, const void* prepared) = 0;
  // Whether, now, a line without watched places that is not blank stays as
  // it is.
  virtual bool KeepsLines() = 0;
  // Debug builds show it each line kept as it is, to check that it does.
  virtual void Kept(std::string_view line) { static_cast<void>(line); }

  // Taking ahead: where the taker's state between lines fits into a few
  // bits, another thread may take the lines of a stretch further on from
  // the state the reader guesses for it there, while this one takes those
  // before it; the reading uses that work where the taker is in the same
  // state when it gets there (see LineReader::PrepareAhead). TakesAhead: whether it
  // may now.
  virtual bool TakesAhead() const { return false; }
  // 0 is the state a taker starts in.
  virtual std::uint32_t State() const { return 0; }
  virtual void SetState(std::uint32_t state) { static_cast<void>(state); }
  // Take in the state given, which it follows, changing nothing of the
  // taker's own: it runs on the other thread while this one goes on.
  virtual std::size_t TakeAhead(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits,
                                char* out, std::uint32_t& state) const {
    static_cast<void>(line);
    static_cast<void>(firstWatched);
    static_cast<void>(watchedBits);
    static_cast<void>(out);
    static_cast<void>(state);
    return kNotTaken;
  }
  // KeepsLines in that state.
  virtual bool KeepsLinesIn(std::uint32_t state) const {
    static_cast<void>(state);
    return false;
  }
};

inline constexpr char kCtrlZ = 26;
inline constexpr std::string_view kLineEnd = "\r\n";

class LineReader {
 public:
  enum class Result { kLine, kEnd, kFailed };

  explicit LineReader(std::unique_ptr<ByteSource> source, std::size_t bufferSize = 256 * 1024);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Reads the next line into line. kEnd when the input has ended, kFailed on a read failure.
  Result ReadLine(TextLine& line);
  // The same with the line whole, however long: its limit is lifted, and
  // memory grows with the longest line only.
  Result ReadLine(LongLine& line);
  // The same, but a line that lies whole in the reader's buffer, holds
  // none of the watched places and is not cut is not copied: inPlace views
  // it (until the next read or Close) and line is left empty. Any other
  // line goes into line, and inPlace is empty with a null data().
  Result ReadLine(TextLine& line, std::string_view& inPlace);
  Result ReadLine(LongLine& line, std::string_view& inPlace);
  // How long the line last read was in the file, before it was cut to what
  // a line holds.
  std::uint64_t LastLineLength() const { return lastLineLength_; }

  // From the next line on, notes where a line first holds one of the
  // places that places marks, marked once per buffer like the line ends
  // (nullptr: notes nothing). places must outlive the reading.
  void Watch(const PlaceMarker* places) {
    StopPreparer();
    watched_ = places;
    watchedBitsOf_ = nullptr;
  }
  // The places of bytes (which must outlive the reading).
  void Watch(const ByteFinder* bytes) {
    ownPlaces_.Set(bytes);
    Watch(bytes != nullptr ? &ownPlaces_ : nullptr);
  }
  // Where the last line read, whole as it was in the file, first held one
  // of the watched places: kNoneWatched when it held none, 0 when nothing
  // is watched.
  static constexpr std::uint64_t kNoneWatched = ~std::uint64_t{0};
  std::uint64_t LastLineFirstWatched() const { return lastLineFirstWatched_; }

  // Reads on the lines that lie whole in the buffer with their line end
  // (CR or LF) and the byte after it, are at most kept long and hold no
  // watched place (while keeps) and, unless keepBlank, are not blank (some
  // byte above 32), writing each into out followed by lineEnd, as many as
  // fit into room bytes: returns how many, and adds the bytes written to
  // written. With a taker, the other such lines of at most 256 characters
  // (but blank ones without a watched place) go to it, in their place
  // among the others, and keeps follows its KeepsLines after each; where it
  // does not take one, declined is set and that line is left unread. Only
  // while something is watched. Where the taker takes ahead, the reader's
  // other thread may use it until the next Watch or Close.
  std::size_t ReadKeptLines(std::size_t kept, bool keepBlank, char* out, std::size_t room, std::string_view lineEnd,
                            std::size_t& written, bool keeps = true, LineTaker* taker = nullptr,
                            bool* declined = nullptr);

  // Whether ReadKeptLines works ahead on threads of its own: where its
  // taker takes ahead, a thread takes the lines from a split of each
  // buffer on, and a second (where the machine has a third processor) the
  // second half of those (see LineTaker::TakeAhead); else one thread has
  // the watched places' marker prepare the lines for the taker (see
  // PlaceMarker). kOff; kOn, from
  // the second buffer of a file on, where the machine has more than one
  // processor, and resting for a while where the work is seldom of use;
  // kEveryLine (for tests): lines prepared from the first buffer on, the
  // taker waiting for each line's work; kEveryStretch (for tests): a
  // stretch taken ahead in every buffer, which the reading waits to see
  // ended.
  enum class Ahead { kOff, kOn, kEveryLine, kEveryStretch };
  void PrepareAhead(Ahead ahead) { ahead_ = ahead; }
  // How many of the lines read so far were taken ahead (for tests).
  std::uint64_t LinesTakenAhead() const { return linesTakenAhead_; }

  // Closes the file (once); returns false when closing failed.
  bool Close();

 private:
  class Preparer;
  // Starts the preparer on the buffer from position_ on, where it may: a
  // stretch for taker to take ahead, or lines to prepare.
  void StartPreparer(const LineTaker& taker, std::size_t kept, bool keepBlank, std::string_view lineEnd);
  // Where the reading is at at, at or past aheadAt_: copies into into the
  // lines from at on that the stretch holds, taken from the state the
  // taker is in, as many as room holds, and moves at past them.
  enum class AheadCopy { kNone, kCopied, kFull };
  AheadCopy CopyTakenAhead(std::size_t& at, char*& into, std::size_t room, LineTaker& taker, std::string_view lineEnd,
                           std::size_t& lines);
  // The reading takes no more from the stretch, and the thread stops it;
  // the reading looks at the next stretch, if any.
  void EndTakingAhead();
  // Makes the thread of preparers_[index] where it is not made yet; false
  // where it cannot be made.
  bool MakePreparer(std::size_t index);
#if defined(TAGLOOM_CHECKS)
  void CheckTakenAhead(std::size_t at, std::size_t to, std::string_view text, LineTaker& taker,
                       std::string_view lineEnd);
#endif
  // Waits until the preparer leaves the buffer and its marks alone.
  void StopPreparer();
  // Makes at least one byte available; false at the physical end or on
  // failure. Marks the line ends of the bytes it reads.
  bool Fill();
  // Marks the watched places of the buffer.
  void MarkWatched();
  // The watched places of the length bytes at at, at most 256: bit i of
  // bits[i / 64] set where byte at + i is a watched one.
  void WatchedBitsOf(std::size_t at, std::size_t length, std::uint64_t (&bits)[4]) const;
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  Result ReadWatching(TextLine& line);
  // Keeps the first kept characters; Watching: looks for the watched places.
  // inPlace: see ReadLine; only while watching.
  template <bool Watching, typename Line>
  Result ReadInto(Line& line, std::size_t kept, std::string_view* inPlace = nullptr);

  std::unique_ptr<ByteSource> source_;
  ByteBuffer buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool atPhysicalEnd_ = false;
  bool ended_ = false;   // a Ctrl-Z was met
  bool failed_ = false;  // the first failure stays
  std::uint64_t lastLineLength_ = 0;
  const PlaceMarker* watched_ = nullptr;
  BytePlaces ownPlaces_;  // for a watch on bytes
  std::uint64_t lastLineFirstWatched_ = 0;
  // One bit per byte of the buffer: where a line may end (CR, LF, Ctrl-Z),
  // and where the buffer holds a watched byte, once MarkWatched has marked
  // them for the bytes watched now (watchedBitsOf_).
  std::vector<std::uint64_t> endBits_;
  std::vector<std::uint64_t> watchedBits_;
  const PlaceMarker* watchedBitsOf_ = nullptr;
  Ahead ahead_ = Ahead::kOn;
  std::uint64_t fills_ = 0;                   // buffers read
  std::uint64_t preparedFill_ = 0;            // the buffer the preparer works on (0: none)
  std::uint64_t restUntilFill_ = 0;           // the preparer rests before this buffer
  std::uint64_t stretchesRestUntilFill_ = 0;  // stretches rest before this buffer
  // Where in what is left of a buffer the stretch begins, in kSplitParts.
  static constexpr std::size_t kSplitParts = 32;
  static constexpr std::size_t kFewestSplitParts = 4;
  static constexpr std::size_t kMostSplitParts = 26;
  std::size_t aheadSplit_ = kSplitParts / 2;
  std::uint32_t lastStartState_ = 0;  // the taker's state when the last stretch began
  // A stretch's marks hold places in 32 bits.
  static constexpr std::size_t kMostStretchBuffer = std::size_t{1} << 31;
  // This buffer's stretch, if its round is one: whether the reading has
  // come to it, where the reading looks at it next (kNoAhead: no more),
  // its first mark and gap not passed, and how many lines the reading took
  // from it and took itself for a state that differed.
  static constexpr std::size_t kNoAhead = ~std::size_t{0};
  static constexpr std::size_t kMostStretches = 2;
  bool takingAhead_ = false;
  bool aheadArrived_ = false;
  std::array<std::size_t, kMostStretches> stretchFrom_{};  // where each stretch begins
  std::size_t stretch_ = 0;                                // the one the reading looks at
  std::size_t aheadAt_ = kNoAhead;
  std::size_t aheadMark_ = 0;
  std::size_t aheadGap_ = 0;
  std::size_t aheadTaken_ = 0;
  std::size_t aheadMismatches_ = 0;
  std::uint64_t linesTakenAhead_ = 0;
  static constexpr std::uint64_t kRestFills = 16;
  bool preparerFailed_ = false;  // no thread could be made
  // The threads working ahead: the first prepares lines or takes a
  // stretch; the second takes a second stretch, after the first's. Last,
  // so that they end before the buffer goes.
  std::size_t started_ = 0;  // of them, at work on this buffer
  std::array<std::unique_ptr<Preparer>, kMostStretches> preparers_;
};

class LineWriter {
 public:
  static constexpr std::size_t kWriteBufferSize = 256 * 1024;

  explicit LineWriter(std::unique_ptr<ByteSink> sink, std::size_t bufferSize = kWriteBufferSize);
  // With a buffer made beforehand, so that a target need not be created
  // before all that its run needs has been allocated.
  LineWriter(std::unique_ptr<ByteSink> sink, ByteBuffer buffer);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter();

  // Writes text and the line end (CR LF unless UseLineEnd chose another).
  // Failures stick: see Good().
  void WriteLine(std::string_view text);
  // lineEnd must outlive the writer (a literal).
  void UseLineEnd(std::string_view lineEnd) { lineEnd_ = lineEnd; }
  // Room for size bytes written straight into the buffer (ByteBuffer::kSlack
  // more may be written past them and are not kept), when the buffer has
  // it without a flush and nothing failed; else nullptr. Commit keeps what
  // was written there.
  char* Room(std::size_t size) {
    if (failed_ || !sink_ || buffer_.size() - used_ < size) return nullptr;
    return buffer_.data() + used_;
  }
  void Commit(std::size_t size) { used_ += size; }
  // How much Room may give now.
  std::size_t RoomLeft() const { return failed_ || !sink_ ? 0 : buffer_.size() - used_; }
  std::string_view lineEnd() const { return lineEnd_; }
  // Writes out what the buffer holds.
  void Flush();
  // False once any write, flush or close has failed.
  bool Good() const { return !failed_; }
  // Flushes and closes (once); returns Good() afterwards.
  bool Close();

 private:
  void Put(std::string_view bytes);

  std::unique_ptr<ByteSink> sink_;
  ByteBuffer buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  std::string_view lineEnd_ = kLineEnd;
};

}  // namespace tagloom
