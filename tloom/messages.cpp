/*
 * Puts what several job threads say, and what the bar's thread draws, onto standard error under
 * one mutex. Messages of the first unfinished job pass straight through, while those of later jobs
 * wait in kept_ until Done moves current_ up to them. The board remembers how wide the bar on
 * screen is, so a message can blank it first; ProgressBar then redraws when its text next changes.
 */
#include "tloom/messages.h"

#include <algorithm>

namespace tagloom::tloom {

MessageBoard::MessageBoard(System& system, std::size_t jobs) : system_(system), kept_(jobs), done_(jobs, false) {}

// The caller holds mutex_, which is not recursive, so locking it here again would hang. Blanking
// and message go out in one write.
void MessageBoard::WriteLocked(const std::string& line) {
  std::string text;
  if (barWidth_ > 0) {
    text = "\r" + std::string(barWidth_, ' ') + "\r";
    barWidth_ = 0;
  }
  text += line;
  text += '\n';
  system_.WriteStandardError(text);
}

void MessageBoard::Say(std::size_t job, std::string line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (job == current_) {
    WriteLocked(line);
  } else {
    kept_[job].push_back(std::move(line));
  }
}

void MessageBoard::Done(std::size_t job) {
  const std::lock_guard<std::mutex> lock(mutex_);
  done_[job] = true;
  // With three jobs, job 1 ending first moves nothing; when job 0 ends, current_ steps to 1,
  // writes its messages, and steps on to 2 at once because done_[1] is already set.
  while (current_ < done_.size() && done_[current_]) {
    ++current_;
    if (current_ == done_.size()) break;
    // The next job's messages so far; the rest it says goes out at once.
    for (const std::string& line : kept_[current_]) WriteLocked(line);
    kept_[current_].clear();
    kept_[current_].shrink_to_fit();
  }
}

void MessageBoard::SayNow(const std::string& line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(line);
}

void MessageBoard::DrawBar(const std::string& bar) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (bar.empty() && barWidth_ == 0) return;
  // A shorter bar also blanks what is left of the longer one.
  std::string text = "\r" + bar;
  if (bar.size() < barWidth_) text += std::string(barWidth_ - bar.size(), ' ') + "\r" + bar;
  system_.WriteStandardError(text);
  barWidth_ = bar.size();
}

// thread_ is declared last, so the mutex and stopping_ exist before Draw starts using them.
ProgressBar::ProgressBar(MessageBoard& board, const Progress& progress)
    : board_(board), progress_(progress), thread_([this] { Draw(); }) {}

ProgressBar::~ProgressBar() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void ProgressBar::Draw() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string shown;
  // The wait gives up the lock while it sleeps and ends as soon as stopping_ is set, so
  // destruction need not sit out the 200 ms.
  while (!stop_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) {
    std::string text = Text(progress_);
    if (text != shown) board_.DrawBar(text);
    shown = std::move(text);
  }
  if (!shown.empty()) board_.DrawBar("");
}

std::string ProgressBar::Text(const Progress& progress) {
  constexpr std::size_t kWidth = 30;
  const std::size_t files = progress.filesDone.load();
  double done = 0;
  if (progress.totalBytes > 0) {
    done = static_cast<double>(progress.bytesRead.load()) / static_cast<double>(progress.totalBytes);
  } else if (progress.totalFiles > 0) {
    done = static_cast<double>(files) / static_cast<double>(progress.totalFiles);
  }
  // Inputs may grow while they are read; without the clamp, filled could exceed kWidth and the
  // unsigned subtraction below would wrap.
  done = std::clamp(done, 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(done * kWidth);
  const auto percent = static_cast<int>(done * 100);
  return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + std::to_string(percent) + "%  " +
         std::to_string(files) + "/" + std::to_string(progress.totalFiles) + " files";
}

}  // namespace tagloom::tloom
