// The plain way's results kept by what they depend on. The harnesses check
// the matcher way against the plain way line by line; the plain way's result
// for a line depends only on the table, the options and the auto modes it
// starts from, and most inputs repeat lines of an input run shortly before.
// Keeping its results runs it once per line and state, and every line is
// still compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "converter/translator.h"

namespace tagloom::fuzzing {

inline std::uint8_t ModeBits(const AutoModes& modes) {
  return static_cast<std::uint8_t>((modes.unorderedList ? 1 : 0) | (modes.orderedList ? 2 : 0) |
                                   (modes.newLine ? 4 : 0));
}

inline void SetModes(AutoModes& modes, std::uint8_t bits) {
  modes.unorderedList = bits & 1;
  modes.orderedList = bits & 2;
  modes.newLine = bits & 4;
}

class PlainResults {
 public:
  struct Result {
    std::string text;
    std::uint8_t modesAfter = 0;
  };

  explicit PlainResults(std::size_t most) : most_(most) {}

  // The result kept for key, or the one make() gives, kept from then on
  // (all are dropped when most are kept).
  template <typename Make>
  const Result& For(const std::string& key, Make&& make) {
    auto found = known_.find(key);
    if (found == known_.end()) {
      Result result = make();
      if (known_.size() >= most_) known_.clear();
      found = known_.emplace(key, std::move(result)).first;
    }
    return found->second;
  }

 private:
  std::size_t most_;
  std::unordered_map<std::string, Result> known_;
};

}  // namespace tagloom::fuzzing
