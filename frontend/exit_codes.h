// The program's exit codes, the same in every build.
#pragma once

namespace tagloom {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // help text and every error
inline constexpr int kExitBreak = 255;  // a break key ended the program

}  // namespace tagloom
