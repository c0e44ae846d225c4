// Byte sources and sinks that stand between tloom's files and the
// converter's line reader and writer: reading a source without owning it,
// keeping what was read for a second reading, counting bytes for the
// progress bar.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "converter/text_file.h"

namespace tagloom::tloom {

// Reads another source without owning it; closing it leaves that source open.
class BorrowedSource : public ByteSource {
 public:
  explicit BorrowedSource(ByteSource& source) : source_(source) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override { return source_.Read(buffer, size); }
  bool Close() override { return true; }

 private:
  ByteSource& source_;
};

// Reads source and writes a copy of every byte to copy. A failing copy
// fails the read.
class TeeSource : public ByteSource {
 public:
  TeeSource(ByteSource& source, ByteSink& copy) : source_(source), copy_(copy) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  bool Close() override { return true; }
  bool CopyFailed() const { return copyFailed_; }

 private:
  ByteSource& source_;
  ByteSink& copy_;
  bool copyFailed_ = false;
};

// first to its end, then the rest of second (which it does not own).
class ChainSource : public ByteSource {
 public:
  ChainSource(std::unique_ptr<ByteSource> first, ByteSource& second) : first_(std::move(first)), second_(second) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  bool Close() override { return first_ ? first_->Close() : true; }

 private:
  std::unique_ptr<ByteSource> first_;
  ByteSource& second_;
  bool firstDone_ = false;
};

// Adds the bytes read to a counter that other threads may read.
class CountingSource : public ByteSource {
 public:
  CountingSource(ByteSource& source, std::atomic<std::uint64_t>& counter) : source_(source), counter_(counter) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  bool Close() override { return true; }

 private:
  ByteSource& source_;
  std::atomic<std::uint64_t>& counter_;
};

// Writes to another sink without owning it; closing closes that sink.
class BorrowedSink : public ByteSink {
 public:
  explicit BorrowedSink(ByteSink& sink) : sink_(sink) {}
  bool Write(const char* data, std::size_t size) override { return sink_.Write(data, size); }
  bool Close() override { return sink_.Close(); }

 private:
  ByteSink& sink_;
};

}  // namespace tagloom::tloom
