// Checked invariants of the fast paths: positions and lengths that must hold
// if the code is right. TAGLOOM_CHECK is on in Debug builds, the sanitizer
// build and the fuzzers (TAGLOOM_CHECKS defined), where a broken one stops
// the program at once, so that a fuzzer keeps the input and a debugger or
// the sanitizer's report shows where; in a release build it is compiled out.
#pragma once

#if defined(TAGLOOM_CHECKS)
#include <cstdlib>
#define TAGLOOM_CHECK(condition) ((condition) ? static_cast<void>(0) : std::abort())
#else
#define TAGLOOM_CHECK(condition) static_cast<void>(0)
#endif
