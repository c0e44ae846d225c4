// A property check for the fuzzing harnesses: a broken property ends the
// run like a crash, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace tagloom::fuzzing {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace tagloom::fuzzing
