// The program's console output: standard output in the console program, the
// text window in the windowed program. Every line ends with CR LF.
#pragma once

#include <cstddef>
#include <string_view>

#include "converter/text_file.h"

namespace tagloom {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
  // One progress mark: a "." made visible soon. The runs write one per line;
  // an implementation decides how often making it visible costs a flush.
  virtual void ProgressMark() { Write("."); }
  // count marks, one after the other.
  virtual void ProgressMarks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ProgressMark();
  }

  void WriteLine(std::string_view text) {
    Write(text);
    Write(kLineEnd);
  }
};

}  // namespace tagloom
