// Lines of any length by the notation's text-file rules (a line ends at CR,
// CR LF or LF; the input ends at its end or at the first Ctrl-Z), for the
// checks that must see a line whole. Stands in until the converter's line
// reader reads lines of any length.
#pragma once

#include <string>

#include "converter/text_file.h"

namespace tagloom::tloom {

class WholeLineReader {
 public:
  explicit WholeLineReader(ByteSource& source) : source_(source), buffer_(64 * 1024) {}
  LineReader::Result ReadLine(std::string& line);

 private:
  bool Fill();

  ByteSource& source_;
  ByteBuffer buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace tagloom::tloom
