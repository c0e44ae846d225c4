/*
 * Splits a byte source into lines: ReadLine scans the bytes between position_ and end_, and Fill
 * reads a new block only once those are used up.
 */
#include "tloom/whole_lines.h"

#include <algorithm>

namespace tagloom::tloom {

bool WholeLineReader::Fill() {
  if (position_ < end_) return true;
  if (atEnd_ || failed_) return false;
  const std::ptrdiff_t count = source_.Read(buffer_.data(), buffer_.size());
  if (count <= 0) {
    (count < 0 ? failed_ : atEnd_) = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  return true;
}

LineReader::Result WholeLineReader::ReadLine(std::string& line) {
  line.clear();
  if (!Fill()) return failed_ ? LineReader::Result::kFailed : LineReader::Result::kEnd;
  if (buffer_[position_] == kCtrlZ) {
    atEnd_ = true;
    // Fill looks at unread bytes before atEnd_, so without this the text after Ctrl-Z would be
    // read.
    position_ = end_;
    return LineReader::Result::kEnd;
  }
  while (Fill()) {
    const char* begin = buffer_.data() + position_;
    const char* limit = buffer_.data() + end_;
    const char* stop = std::find_if(begin, limit, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
    line.append(begin, stop);
    position_ = static_cast<std::size_t>(stop - buffer_.data());
    if (stop == limit) continue;
    if (*stop == kCtrlZ) {
      atEnd_ = true;  // the characters before it form the last line
      position_ = end_;
      return LineReader::Result::kLine;
    }
    ++position_;
    // Fill may load the next block here, so a CR ending one block and an LF starting the next
    // still count as one line end.
    if (*stop == '\r' && Fill() && buffer_[position_] == '\n') ++position_;
    return failed_ ? LineReader::Result::kFailed : LineReader::Result::kLine;
  }
  return failed_ ? LineReader::Result::kFailed : LineReader::Result::kLine;
}

}  // namespace tagloom::tloom
