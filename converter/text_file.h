// Text files by the program's conventions, over small byte-level interfaces
// that each platform implements. The converter itself never opens a file.
//
// Reading: a line ends at CR (with one LF right after it) or at an LF alone;
// a line keeps its first 255 characters and the rest up to its line end is
// skipped (read into a LongLine, it is kept whole); the input ends at the
// physical end or at the first Ctrl-Z; a last line without a line end is a
// line, and a line end at the very end opens no further empty line. Writing: every line ends with CR LF.
#pragma once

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
// they are read), so that making one costs nothing per byte.
class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t size) : data_(new char[size]), size_(size) {}
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) { return data_[i]; }
  char operator[](std::size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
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
  // none of the watched bytes and is not cut is not copied: inPlace views
  // it (until the next read or Close) and line is left empty. Any other
  // line goes into line, and inPlace is empty with a null data().
  Result ReadLine(TextLine& line, std::string_view& inPlace);
  Result ReadLine(LongLine& line, std::string_view& inPlace);
  // How long the line last read was in the file, before it was cut to what
  // a line holds.
  std::uint64_t LastLineLength() const { return lastLineLength_; }

  // From the next line on, notes where a line first holds one of bytes, in
  // the same search that finds where it ends (nullptr: notes nothing).
  // bytes must outlive the reading.
  void Watch(const ByteFinder* bytes) { watched_ = bytes; }
  // Where the last line read, whole as it was in the file, first held one
  // of the watched bytes: kNoneWatched when it held none, 0 when nothing is
  // watched.
  static constexpr std::uint64_t kNoneWatched = ~std::uint64_t{0};
  std::uint64_t LastLineFirstWatched() const { return lastLineFirstWatched_; }

  // Closes the file (once); returns false when closing failed.
  bool Close();

 private:
  // Makes at least one byte available; false at the physical end or on failure.
  bool Fill();
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  Result ReadWatching(TextLine& line);
  // Keeps the first kept characters; Watching: looks for the watched bytes.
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
  const ByteFinder* watched_ = nullptr;
  std::uint64_t lastLineFirstWatched_ = 0;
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
