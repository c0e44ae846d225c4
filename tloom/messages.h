// Standard error while jobs run at once: every message comes out whole, on
// a line of its own, and the messages of the files come out in the order
// the files were named, each file's in its own order. A progress bar may
// share the terminal; it is cleared before a message and drawn again after.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace tagloom::tloom {

class MessageBoard {
 public:
  MessageBoard(System& system, std::size_t jobs);

  // A message of job: written at once when every earlier job is done, kept
  // until then otherwise.
  void Say(std::size_t job, std::string line);
  // The job has said all it will; the messages kept for later jobs follow.
  void Done(std::size_t job);
  // A message that belongs to no job.
  void SayNow(const std::string& line);

  // The progress bar's line: drawn over the previous one (empty clears it).
  void DrawBar(const std::string& bar);

 private:
  void WriteLocked(const std::string& line);

  System& system_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> kept_;
  std::vector<bool> done_;
  std::size_t current_ = 0;  // the first job not done: its messages go out at once
  std::size_t barWidth_ = 0;  // characters of the bar now on the terminal
};

// What the jobs have done so far, for the progress bar.
struct Progress {
  std::uint64_t totalBytes = 0;  // of the inputs whose size is known
  std::size_t totalFiles = 0;
  std::atomic<std::uint64_t> bytesRead{0};
  std::atomic<std::size_t> filesDone{0};
};

// Draws the bar on its own thread about five times a second until it is destroyed.
class ProgressBar {
 public:
  ProgressBar(MessageBoard& board, const Progress& progress);
  ~ProgressBar();

  // The bar's text for what has been done.
  static std::string Text(const Progress& progress);

 private:
  void Draw();

  MessageBoard& board_;
  const Progress& progress_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tagloom::tloom
