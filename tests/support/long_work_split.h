// Makes the work on long lines split from a few bytes on while it lives, so
// that tests run the split ways on short lines; the machine's choice again
// after.
#pragma once

#include <cstddef>

#include "converter/parts.h"

namespace tagloom::testing_support {

class LongWorkSplit {
 public:
  LongWorkSplit(std::size_t from, std::size_t parts) : from_(LongWorkFrom()) { SetLongWork(from, parts); }
  ~LongWorkSplit() { SetLongWork(from_, 0); }
  LongWorkSplit(const LongWorkSplit&) = delete;
  LongWorkSplit& operator=(const LongWorkSplit&) = delete;

 private:
  std::size_t from_;
};

}  // namespace tagloom::testing_support
